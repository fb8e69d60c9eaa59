#pragma once

// Tag changes on every selected line of the working list, as the tag editor makes them in its multi mode.
// Each runs in its own savepoint and under the busy display; a cancel keeps what was changed so far.

#include <string>

namespace hx {

class TWorkList;

// Adds the tag to the cache of each selected line (a waypoint line's parent cache).
void TagsMultiAdd(TWorkList& list, const std::string& category, const std::string& value);
// Removes the tag (with anyValue, every value of the category) from the cache of each selected cache line;
// waypoint lines are skipped.
void TagsMultiDel(TWorkList& list, const std::string& category, const std::string& value, bool anyValue);

}  // namespace hx
