#pragma once

// What the main window's Geocaching API actions share with their tests: the codes of the selection and the
// log page's address.

#include <string>
#include <vector>

namespace hx {

class TWorkList;

// The codes of the selected cache lines (not waypoint or empty lines) that begin with "GC" (case counts), in
// list order. Progress runs over the selected lines; a cancel ends the walk with what was collected.
std::vector<std::string> SelectedGcCodes(TWorkList& list);

// The service's log page of a valid GC code; empty for anything else.
std::string GcLogPageUrl(const std::string& code);

}  // namespace hx
