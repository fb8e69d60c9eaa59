#pragma once

// A pause a call makes on purpose (the API's counted retry in an unattended run): the default sleeps, tests
// register one that notes the pause and returns at once.

#include "core/base/services.h"

namespace hx {

class IWait {
 public:
  virtual ~IWait() = default;
  virtual void WaitSeconds(int seconds) = 0;
};

// Sleeps the calling thread.
template <>
IWait& DefaultService<IWait>();

}  // namespace hx
