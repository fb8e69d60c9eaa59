#pragma once

// The named reference points of the settings (TConfigRec::home, kept in geohome.ini): one line each,
// "latitude longitude name", numbers with '.', the name everything after the second blank. Names compare
// exactly (case counts).

#include <string>
#include <string_view>
#include <vector>

#include "core/base/configrec.h"

namespace hx {

struct TRefLine {
  std::string lat, lon, name;
};

// Latitude text, longitude text and name of a stored line.
TRefLine SplitRefLine(std::string_view line);
// The stored line of a position: numbers in their shortest form with '.'.
std::string RefPointLine(const std::string& name, double x, double y);

std::vector<std::string> RefPointNames(const TConfigRec& cfg);
// Replaces the named point's line or appends a new one; true when a point was replaced.
bool RefPointSet(TConfigRec& cfg, const std::string& name, double x, double y);
// False, x and y untouched, when no point has the name; a number that does not read counts 0.
bool RefPointGet(const TConfigRec& cfg, const std::string& name, double& x, double& y);
// Removes the named point; false when there was none.
bool RefPointDel(TConfigRec& cfg, const std::string& name);
// The named point's line, empty when there is none.
std::string RefPointFind(const TConfigRec& cfg, const std::string& name);

}  // namespace hx
