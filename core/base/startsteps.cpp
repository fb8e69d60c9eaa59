#include "core/base/startsteps.h"

namespace hx {

// The modules of the after-start steps: nothing to do until they are built in.
template <>
IClipboardMonitor& DefaultService<IClipboardMonitor>() {
  static IClipboardMonitor instance;
  return instance;
}

template <>
IInstanceMessages& DefaultService<IInstanceMessages>() {
  static IInstanceMessages instance;
  return instance;
}

template <>
IMainPlugins& DefaultService<IMainPlugins>() {
  static IMainPlugins instance;
  return instance;
}

template <>
ILocalServer& DefaultService<ILocalServer>() {
  static ILocalServer instance;
  return instance;
}

template <>
IVersionCheck& DefaultService<IVersionCheck>() {
  static IVersionCheck instance;
  return instance;
}

}  // namespace hx
