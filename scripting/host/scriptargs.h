#pragma once

// Small helpers of the host's binding modules: script strings as UTF-8, object arguments that must not be
// nil, and file names as scripts write them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/streams.h"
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
    throw pse::NativeException("Exception",
                               "Access violation: parameter " + std::to_string(index + 1) + " is nil");
  return *p;
}

// A file name from a script: a backslash is a separator on every system.
inline std::string scriptFilePath(std::string name) {
#ifndef _WIN32
  std::replace(name.begin(), name.end(), '\\', '/');
#endif
  return name;
}

// Replaces the list's lines by the items.
inline void fillStrings(pse::TStrings& strings, const std::vector<std::string>& items) {
  strings.BeginUpdate();
  strings.Clear();
  for (const auto& s : items)
    strings.Add(pse::utf8ToUtf16(s));
  strings.EndUpdate();
}

// The bytes from the stream's position to its end (the stream is then at its end).
inline std::string streamRest(pse::TStream& stream) {
  const std::int64_t count = std::max<std::int64_t>(0, stream.GetSize() - stream.GetPosition());
  std::string bytes(static_cast<size_t>(count), '\0');
  if (count > 0)
    stream.ReadBuffer(bytes.data(), count);
  return bytes;
}

// Writes the bytes at the stream's position and puts the position back (how binary values are read).
inline void writeBack(pse::TStream& stream, const std::string& bytes) {
  const std::int64_t pos = stream.GetPosition();
  if (!bytes.empty())
    stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  stream.SetPosition(pos);
}

}  // namespace hx
