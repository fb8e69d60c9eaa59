#pragma once

// Small helpers of the host's binding modules: script strings as UTF-8, object arguments that must not be
// nil, and file names as scripts write them.

#include <algorithm>
#include <string>

#include "scripting/engine/exec.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"

namespace hx {

inline std::string argText(const pse::Slot& s) {
  return pse::utf16ToUtf8(pse::str16(s));
}
inline void retText(pse::Slot& s, const std::string& utf8) {
  pse::setStr16(s, pse::utf8ToUtf16(utf8));
}

// The object argument at index as a T&; a nil one is a run-time error, not a crash.
template <class T>
T& argRef(pse::NativeCall& c, int index) {
  T* p = pse::argObject<T>(c.exec, c.args[index]);
  if (!p)
    throw pse::NativeException("Exception", "Access violation: parameter " + std::to_string(index + 1) +
                                                " is nil");
  return *p;
}

// A file name from a script: a backslash is a separator on every system.
inline std::string scriptFilePath(std::string name) {
#ifndef _WIN32
  std::replace(name.begin(), name.end(), '\\', '/');
#endif
  return name;
}

}  // namespace hx
