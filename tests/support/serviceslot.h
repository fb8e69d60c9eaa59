#pragma once

#include "core/base/services.h"

namespace hx::test {

// Puts back whatever was registered for I when the test began, for code under test that registers for good
// (SetService) rather than for a scope.
template <class I>
struct RestoreServiceSlot {
  I* saved = ServiceSlot<I>::current;
  ~RestoreServiceSlot() { ServiceSlot<I>::current = saved; }
};

}  // namespace hx::test
