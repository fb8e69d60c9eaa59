/*
 * Supplies the fallback file opener, a local class whose two calls both go through refuse, so they
 * give the same translated reason.
 */
#include "core/base/fileopener.h"

#include "core/util/i18n.h"

namespace hx {

template <>
IFileOpener& DefaultService<IFileOpener>() {
  class NoOpener : public IFileOpener {
   public:
    bool OpenFile(const std::string&, std::string& error) override { return refuse(error); }
    bool RunProgram(const std::string&, std::string& error) override { return refuse(error); }

   private:
    static bool refuse(std::string& error) {
      // Translated on each call, not once when the static is built.
      error = _("Starting files is not available in this run.");
      return false;
    }
  };
  static NoOpener instance;
  return instance;
}

}  // namespace hx
