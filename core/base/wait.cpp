/*
 * Supplies the fallback pause as a real sleep; a count of zero or less asks for no wait.
 */
#include "core/base/wait.h"

#include <chrono>
#include <thread>

namespace hx {

template <>
IWait& DefaultService<IWait>() {
  class Sleep : public IWait {
   public:
    void WaitSeconds(int seconds) override { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }
  };
  static Sleep instance;
  return instance;
}

}  // namespace hx
