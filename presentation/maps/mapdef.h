#pragma once

// Map profiles: one XYZ tile source each, an INI file of the data folder's "mapdef" folder, listed in the
// order of its "order.txt"; and the layer scripts the map pages load, generated from them.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hx {

struct TConfigRec;

struct TMapDef {
  std::string ID;
  std::string Name;
  std::string GoogleID;
  std::string ImgType;
  std::string UrlMask;
  std::string Subdomain;
  int SubIndex = 0;
  std::string Copyright;
  uint8_t MinZoom = 0;
  uint8_t MaxZoom = 18;
  bool IsLocal = false;
  std::string WmsLayers;
  bool Overlay = false;
  bool proxy = false;
};

// The tile address of a profile without "url" key; and the domain of the tile portal whose tiles browsers
// fetch through the local server.
extern const char* const kDefaultTileUrl;
extern const char* const kTiloraDomain;

// The profile that stands in for a missing file.
TMapDef DummyMapDef();

// The profile ids in their order: those of order.txt whose file exists, then the other files.
void GetMapFiles(std::vector<std::string>& list);
// Writes order.txt (the folder is created when missing); false when it could not be written.
bool SetMapFiles(const std::vector<std::string>& list);
// Reads the profile, or gives the dummy profile when its file does not exist.
void GetMapDef(const std::string& id, TMapDef& def);
// Writes the profile's own keys into its file (other keys of the file stay); false on a write failure.
bool MapFileSave(const TMapDef& def);
// Deletes the profile's file (nothing when it does not exist); raises EFileError when it stays.
void MapFileDel(const std::string& id);
// The tile address: "{s}" by the subdomain letter SubIndex, then "{x}", "{y}", "{z}" by the numbers.
std::string GetMapDefUrl(const TMapDef& def, int64_t x, int64_t y, int64_t z);

// What the profile dialog's OK does with the profile it opened as oldId: the profile is written under its
// (file-name-safe) ID first, and only then the old file is removed when the name changed. False, with
// nothing removed, when the name is empty or the write failed; EFileError when the old file stays.
bool MapFileCommit(const std::string& oldId, TMapDef def);

// The layer scripts for the Leaflet and the Google Maps libraries: appended lines, or the whole text.
void GenLF(std::vector<std::string>& lines);
void GenGM(std::vector<std::string>& lines);
std::string GenLFDefText();
std::string GenGMDefText();
// Writes the Leaflet script to a file; false when it could not be written.
bool GenLFDef(const std::string& fileName);

// The address the map editor's Google page loads the Google Maps library from ([google] MapsUrl of
// harlixboot.ini, Google's by default); empty for an address that is neither https nor on this machine.
std::string GoogleMapsLibraryUrl();
// What the Google page needs before it loads the library: the run key (hxkey), the library's address
// (gmLibrary, empty when refused), the key of [keys] GoogleKey (gmKey), and the profiles that stand for one
// of the library's own map types, id to GoogleID (gmNative).
std::string GenGMLibText();

// A JavaScript string-literal body: backslash, quotes, line breaks and "</" escaped.
std::string JsString(const std::string& value);
// "LAYER_" and the id with every character that may not stand in a script name replaced by "_".
std::string LayerName(const std::string& id);

// The profiles shipped with the program: "mapdef" beside it (the build tree), else "../share/harlix/mapdef"
// from it (an installed program); empty when neither exists.
std::filesystem::path ShippedMapDefs(const std::filesystem::path& progDir);

// A data folder without any profile gets the shipped ones, and the two listing maps (map1type, map2type of
// cfg) that name no profile file are pointed at the first shipped profile, so that a new data folder draws
// maps at once. Answers the files that could not be written.
std::vector<std::string> InstallDefaultMapDefs(const std::filesystem::path& progDir, TConfigRec& cfg);

}  // namespace hx
