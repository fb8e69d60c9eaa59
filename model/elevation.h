#pragma once

// Terrain heights from SRTM tiles (HGT: n x n big-endian 16-bit samples, rows north to south, one file per
// 1° cell named after its south-west corner), read without downloading.

#include <string>

namespace hx {

inline constexpr int kNoElevation = -32768;
inline constexpr int kNullPositionElevation = -9000;

// The tile's file name for a position, e.g. N50E014.hgt, S01W001.hgt.
std::string srtmTileName(long double lat, long double lon);
// The height in metres at the nearest sample; kNoElevation without a usable tile, kNullPositionElevation for
// 0, 0. An empty folder means the common data folder's srtm folder.
int srtmElevation(const std::string& folder, long double lat, long double lon);

}  // namespace hx
