/*
 * Supplies the fallback browser: one shared object that ignores the address and returns false.
 */
#include "core/base/browser.h"

namespace hx {

template <>
IBrowser& DefaultService<IBrowser>() {
  class NoBrowser : public IBrowser {
   public:
    bool BrowseURL(const std::string&) override { return false; }
  };
  static NoBrowser instance;
  return instance;
}

}  // namespace hx
