#include "core/base/startupscript.h"

#include "core/base/messages.h"
#include "core/util/i18n.h"

namespace hx {

template <>
IStartupScript& DefaultService<IStartupScript>() {
  // Without the script host the start-up script cannot run: say so and let the program go on.
  class NoScriptHost : public IStartupScript {
   public:
    bool StartupRun(const std::string& fileName) override {
      MyErrorMessage(_("The start-up script cannot run yet: ") + fileName);
      return false;
    }
  };
  static NoScriptHost instance;
  return instance;
}

}  // namespace hx
