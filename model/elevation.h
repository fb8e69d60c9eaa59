#pragma once

// Terrain heights from SRTM tiles (HGT: n x n big-endian 16-bit samples, rows north to south, one file per
// 1° cell named after its south-west corner). A missing tile may be fetched from the two tile servers of
// harlixboot.ini ([srtm] Server1Url, Server2Url); the first takes the credentials of [keys] SrtmUser and
// SrtmPassword, sent to it alone and only over https.

#include <string>

namespace hx {

inline constexpr int kNoElevation = -32768;
inline constexpr int kNullPositionElevation = -9000;

// The tile's file name for a position, e.g. N50E014.hgt, S01W001.hgt.
std::string srtmTileName(long double lat, long double lon);
// The height in metres at the nearest sample; kNoElevation without a usable tile, kNullPositionElevation for
// 0, 0. An empty folder means the common data folder's srtm folder. With download a missing tile is fetched
// first (SrtmDownload).
int srtmElevationEx(const std::string& folder, bool download, long double lat, long double lon);
// Without download (the coordinate frame).
int srtmElevation(const std::string& folder, long double lat, long double lon);
// With download (scripts).
int srtmElevationDown(const std::string& folder, long double lat, long double lon);

// Fetches the archive of a tile (name without extension, such as N50E014) and puts its tile into the folder
// (a tile already there stays). True when a server answered, whether or not the archive held the tile; false
// offline, with the SRTM offer switched off, for a name not of the tile form, or when no server answered.
bool SrtmDownload(const std::string& name, const std::string& folder);

// The servers' bases (without "/SRTM3/") as harlixboot.ini sets them, else the defaults.
std::string SrtmServer1Url();
std::string SrtmServer2Url();

}  // namespace hx
