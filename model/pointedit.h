#pragma once

// The checks and small rules of the point, waypoint and found dialogs, apart from their widgets.

#include <cstdint>
#include <string>

#include "core/util/dates.h"

namespace hx {

class TSQLiteDatabase;

// The point dialog's OK check. id is trimmed and, for GC and WM codes, upper-cased. A point that keeps its
// code passes unchecked; a new point is always checked, so its proposed "GC" (no valid code) is refused and
// never lands on a stored code. The answer is the error text to show, empty when the code passes.
std::string CheckPointID(TSQLiteDatabase& db, std::string& id, const std::string& origId, bool isNew);

// The waypoint dialog's prefix check: the prefix is padded to two characters; a blank first character is
// refused, and so is a prefix another waypoint of the parent uses (editKey: the edited waypoint, 0 for a new
// one). The error text, empty when it passes.
std::string CheckWptPrefix(TSQLiteDatabase& db, const std::string& parentId, std::string& prefix,
                           int64_t editKey);

// 0-9 then A-Z and round again; anything else starts at 1.
char IncChar(char c);
// "Increase Prefix and Name": the prefix's second character steps on; the name follows it.
void IncPrefixName(std::string& prefix, std::string& name);

// The found dialog's state line: "Not found", or "Found at" and the day and time.
std::string FoundStateText(TDateTime dtfound, TDateTime dtfoundtime);

}  // namespace hx
