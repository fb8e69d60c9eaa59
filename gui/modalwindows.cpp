/*
 * Supplies the default window service: one shared instance, built on first use.
 */
#include "gui/modalwindows.h"

namespace hx {

template <>
IModalWindows& DefaultService<IModalWindows>() {
  static IModalWindows instance;
  return instance;
}

}  // namespace hx
