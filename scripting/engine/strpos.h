#pragma once

// Pos, PosEx, Copy, Delete and Insert over either string type: positions count the string's own units
// (UTF-16 units of a string, bytes of an AnsiString), 1-based, with Pascal's rules for positions and counts
// outside the text.

#include <cstdint>
#include <string>
#include <string_view>

namespace pse {

// Where sub starts in s at or after `from`; 0 when nowhere, for an empty sub and for `from` outside s.
template <class C>
std::int64_t PosFrom(std::basic_string_view<C> sub, std::basic_string_view<C> s, std::int64_t from) {
  if (sub.empty() || from < 1 || from > static_cast<std::int64_t>(s.size()))
    return 0;
  const size_t p = s.find(sub, static_cast<size_t>(from - 1));
  return p == std::basic_string_view<C>::npos ? 0 : static_cast<std::int64_t>(p) + 1;
}

// Copy: an index below 1 counts from 1, the count is cut at the end.
template <class C>
std::basic_string_view<C> CopyOf(std::basic_string_view<C> s, std::int64_t index, std::int64_t count) {
  if (index < 1)
    index = 1;
  if (index > static_cast<std::int64_t>(s.size()) || count <= 0)
    return {};
  return s.substr(static_cast<size_t>(index - 1), static_cast<size_t>(count));
}

// Delete: nothing for an index outside the text or a count below 1; false when nothing changes.
template <class C>
bool DeleteIn(std::basic_string<C>& s, std::int64_t index, std::int64_t count) {
  const auto len = static_cast<std::int64_t>(s.size());
  if (index < 1 || index > len || count <= 0)
    return false;
  if (count > len - index + 1)
    count = len - index + 1;
  s.erase(static_cast<size_t>(index - 1), static_cast<size_t>(count));
  return true;
}

// Insert: an index before the text inserts at its start, one past it appends.
template <class C>
void InsertInto(std::basic_string_view<C> source, std::basic_string<C>& s, std::int64_t index) {
  if (index < 1)
    index = 1;
  if (index > static_cast<std::int64_t>(s.size()) + 1)
    index = static_cast<std::int64_t>(s.size()) + 1;
  s.insert(static_cast<size_t>(index - 1), source);
}

}  // namespace pse
