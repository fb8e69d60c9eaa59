#pragma once

// The API kind of the data-download profiles: the user's pocket queries fetched as zip files into the data
// folder's pq folder, remembered per profile so that "Download new only" asks only for changed ones.

#include <string>
#include <vector>

#include "core/base/importservices.h"

namespace hx {

class TInfoStats;

// Runs one profile of kind 2, its warnings into info. Nothing happens unless the API version is 1.
void gcliveDown(TInfoStats& info, const TPqDownConfig& profile);

// The profile's filter as file masks: items separated by commas or blanks, an item with blanks in double
// quotes; "*" when nothing is left.
std::vector<std::string> PqFilterMasks(const std::string& filter);

}  // namespace hx
