// The filter-set file (.hxf): an INI file with every criterion, and the conversion of older keys.

#include <charconv>
#include <cmath>
#include <filesystem>

#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/geo/vocabulary.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "model/geofilter.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// A double as either decimal separator wrote it; the default for anything that is not a finite number, so
// no "inf" or "nan" reaches a distance or the SQL.
double readFloat(const TMemIniFile& ini, const char* section, const char* key, double def) {
  if (!ini.ValueExists(section, key))
    return def;
  std::string s = Trim(ini.ReadString(section, key, ""));
  for (char& c : s)
    if (c == ',')
      c = '.';
  if (!s.empty() && s[0] == '+')
    s.erase(0, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    return def;
  return v;
}

TDateTime readDate(const TMemIniFile& ini, const char* section, const char* key, TDateTime def) {
  return ini.ReadInteger(section, key, static_cast<int>(std::trunc(def)));
}

void writeDate(TMemIniFile& ini, const char* section, const char* key, TDateTime value) {
  ini.WriteInteger(section, key, static_cast<int64_t>(std::trunc(value)));
}

// The grade list of an older level criterion: "up to the level" (1) keeps the grades below level + 1,
// "above the level" (0) those from level + 1; any other criterion keeps every grade.
std::string olderGrades(int criterion, int level) {
  std::vector<std::string> all;
  GetGradeValues(all);
  if (criterion != 0 && criterion != 1)
    return ToCommaText(all);
  std::vector<std::string> kept;
  for (const std::string& g : all) {
    double grade = std::stod(g);
    bool below = grade < level + 1;
    if ((criterion == 1) == below)
      kept.push_back(g);
  }
  return ToCommaText(kept);
}

// Keys of a section whose integer value (default 1) is below the limit, in file order.
void namesBelow(const TMemIniFile& ini, const char* section, int limit, TFilterStrings& list) {
  std::vector<std::string> keys;
  ini.ReadSection(section, keys);
  for (const std::string& k : keys)
    if (ini.ReadInteger(section, k, 1) < limit)
      list.Add(k);
}

}  // namespace

void TGeoFilter::LoadFromFile(const std::string& value) {
  std::string path = NativePath(value);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    LoadDefault();
    return;
  }
  ffilterfile = value;
  ffiltername = fs::path(path).stem().string();
  TMemIniFile ini(path);
  readFile(ini);
  LoadShapes();
}

void TGeoFilter::readFile(const TMemIniFile& ini) {
  TDateTime y = std::trunc(TodayLocal()) - 1;
  // 1. State.
  farchived = ini.ReadInteger(fstate, "archived", 0);
  fown = ini.ReadInteger(fstate, "own", 2);
  fwaypoint = ini.ReadInteger(fstate, "waypoint", 2);
  fdisabled = ini.ReadInteger(fstate, "disabled", 2);
  ffound = ini.ReadInteger(fstate, "found", 2);
  fhavelisting = ini.ReadInteger(fstate, "havelisting", 2);
  fhavecomment = ini.ReadInteger(fstate, "havecomment", 2);
  fhaveattach = ini.ReadInteger(fstate, "haveattach", 2);
  fhavefinal = ini.ReadInteger(fstate, "havefinal", 2);
  int olderFinal = ini.ReadInteger(fstate, "final", 2);
  FFamilyIndex = ini.ReadInteger(fstate, "familyindex", 0);
  FFamilyPrefix = ini.ReadString(fstate, "familyprefix", "GC");
  // 2. Types: the older keys first, then the current section.
  FTypeNames.Clear();
  bool olderTypes = false;
  static const struct {
    const char* key;
    std::vector<std::string> names;
  } kOlderTypes[] = {
      {"multi", {"Multi-cache"}},
      {"mystery", {"Unknown Cache"}},
      {"traditional", {"Traditional Cache"}},
      {"event", {"Event Cache", "Mega-Event Cache", "Giga-Event Cache", "Cache In Trash Out Event"}},
  };
  for (const auto& t : kOlderTypes)
    if (ini.ReadInteger(ftype, t.key, 2) == 1) {
      for (const std::string& n : t.names)
        FTypeNames.Add(n);
      olderTypes = true;
    }
  std::vector<std::string> typeKeys;
  ini.ReadSection(ftypes, typeKeys);
  namesBelow(ini, ftypes, 2, FTypeNames);
  int typekindDefault = (olderTypes || !typeKeys.empty()) ? 1 : 2;
  // 3. Dates.
  fcreated = ini.ReadInteger(ftime, "created", 2);
  fcreateddate = readDate(ini, ftime, "createddate", y);
  fupdated = ini.ReadInteger(ftime, "updated", 2);
  fupdateddate = readDate(ini, ftime, "updateddate", y);
  flastfound = ini.ReadInteger(ftime, "lastfound", 2);
  flastfounddate = readDate(ini, ftime, "lastfounddate", y);
  ffoundd = ini.ReadInteger(ftime, "found", 2);
  ffoundddate = readDate(ini, ftime, "founddate", y);
  fdcreated = ini.ReadInteger(ftime, "dcreated", 2);
  fdcreateddays = ini.ReadInteger(ftime, "dcreateddays", 7);
  fdupdated = ini.ReadInteger(ftime, "dupdated", 2);
  fdupdateddays = ini.ReadInteger(ftime, "dupdateddays", 7);
  fdlastfound = ini.ReadInteger(ftime, "dlastfound", 2);
  fdlastfounddays = ini.ReadInteger(ftime, "dlastfounddays", 7);
  fdfound = ini.ReadInteger(ftime, "dfound", 2);
  fdfounddays = ini.ReadInteger(ftime, "dfounddays", 7);
  // 4. Attributes.
  ftypekind = ini.ReadInteger(fattr, "typekind", typekindDefault);
  std::vector<std::string> sizes;
  if (CacheDB)
    GetCacheSizes(sizes);
  else
    sizes = DefaultCacheSizes();
  FContainer.SetCommaText(ini.ReadString(fattr, "container", ToCommaText(sizes)));
  std::string terr =
      olderGrades(ini.ReadInteger(fattr, "terrain", 2), ini.ReadInteger(fattr, "terrainvalue", 5));
  FTerrain.SetCommaText(ini.ReadString(fattr, "terr", terr));
  std::string diff =
      olderGrades(ini.ReadInteger(fattr, "difficulty", 2), ini.ReadInteger(fattr, "difficultyvalue", 5));
  FDifficulty.SetCommaText(ini.ReadString(fattr, "diff", diff));
  fdistance = ini.ReadInteger(fattr, "distance", 2);
  fdistancevalue = readFloat(ini, fattr, "distancevalue", 50.0);
  femptycoord = ini.ReadInteger(fattr, "emptycoord", 0);
  fincountry = ini.ReadInteger(fattr, "incountry", 2);
  fcountry = ini.ReadString(fattr, "country", "");
  finstate = ini.ReadInteger(fattr, "instate", 2);
  fcountrystate = ini.ReadString(fattr, "state", "");
  // 5. Shown waypoints.
  fwimported = ini.ReadInteger(ftype, "waypoint", ini.ReadInteger(fway, "waypoint", 2));
  FWaypointHandling = ini.ReadInteger(fway, "waypointhandle", 0);
  fwemptycoord = ini.ReadInteger(fway, "emptycoord", 2);
  fwpolycoord = ini.ReadBool(fway, "polycoord", true);
  fwupdated = ini.ReadInteger(fway, "updated", 2);
  fwupdateddate = readDate(ini, fway, "updateddate", y);
  fwdupdated = ini.ReadInteger(fway, "dupdated", 2);
  fwdupdateddays = ini.ReadInteger(fway, "dupdateddays", 7);
  // 6. Waypoint types never shown.
  FWIgnoreNames.Clear();
  static const struct {
    const char* key;
    const char* name;
  } kOlderIgnore[] = {
      {"final", "Final Location"},         {"reference", "Reference Point"},
      {"stage", "Stages of a Multicache"}, {"question", "Question to Answer"},
      {"parking", "Parking Area"},         {"trailhead", "Trailhead"},
  };
  for (const auto& o : kOlderIgnore)
    if (ini.ReadInteger(fway, o.key, 2) < 1)
      FWIgnoreNames.Add(o.name);
  namesBelow(ini, fwayi, 1, FWIgnoreNames);
  // 7. The waypoint sought.
  Fwptkind = ini.ReadInteger(fway, "wptkind", 2);
  FWptNames.Clear();
  namesBelow(ini, fwayt, 2, FWptNames);
  if (Fwptkind == 2 && olderFinal != 2) {
    FWptNames.Assign({"Final Location"});
    Fwptkind = olderFinal;
  }
  // 8. The rest.
  fwptimported = ini.ReadInteger(fway, "wptimported", 2);
  fwptemptycoord = ini.ReadInteger(fway, "wptempty", 2);
  finpoly = ini.ReadInteger(fpoly, "inpoly", 2);
  IniLoadStrings(ini, fpolyname, fpoly, "name");
  fpolycorrected = ini.ReadBool(fpoly, "corrected", true);
  finroute = ini.ReadInteger(froute, "inroute", 2);
  IniLoadStrings(ini, froutename, froute, "name");
  froutedistance = readFloat(ini, froute, "distance", 10.0);
  froutecorrected = ini.ReadBool(froute, "corrected", true);
  finpoints = ini.ReadInteger(fpoints, "inpoints", 2);
  IniLoadStrings(ini, fpointsname, fpoints, "name");
  fpointsdistance = readFloat(ini, fpoints, "distance", 10.0);
  fpointscorrected = ini.ReadBool(fpoints, "corrected", true);
  IniLoadStrings(ini, ftaghave, ftags, "have");
  IniLoadStrings(ini, ftagnothave, ftags, "nothave");
}

void TGeoFilter::SaveToFile(const std::string& value) {
  std::string path = NativePath(value);
  ffilterfile = value;
  ffiltername = fs::path(path).stem().string();
  // Written anew, as if the file had been deleted first; the old file stays until the new one is written.
  TMemIniFile ini(path);
  ini.Clear();
  writeFile(ini);
  if (!ini.UpdateFile())
    throw EFileError("Cannot create file \"" + path + "\"");
}

void TGeoFilter::writeFile(TMemIniFile& ini) const {
  ini.WriteInteger(fstate, "archived", farchived);
  ini.WriteInteger(fstate, "own", fown);
  ini.WriteInteger(fstate, "waypoint", fwaypoint);
  ini.WriteInteger(fstate, "disabled", fdisabled);
  ini.WriteInteger(fstate, "found", ffound);
  ini.WriteInteger(fstate, "havelisting", fhavelisting);
  ini.WriteInteger(fstate, "havecomment", fhavecomment);
  ini.WriteInteger(fstate, "haveattach", fhaveattach);
  ini.WriteInteger(fstate, "havefinal", fhavefinal);
  ini.WriteInteger(fstate, "familyindex", FFamilyIndex);
  ini.WriteString(fstate, "familyprefix", FFamilyPrefix);
  for (int i = 0; i < FTypeNames.Count(); ++i)
    ini.WriteInteger(ftypes, FTypeNames[i], ftypekind);
  ini.WriteInteger(ftime, "created", fcreated);
  writeDate(ini, ftime, "createddate", fcreateddate);
  ini.WriteInteger(ftime, "updated", fupdated);
  writeDate(ini, ftime, "updateddate", fupdateddate);
  ini.WriteInteger(ftime, "lastfound", flastfound);
  writeDate(ini, ftime, "lastfounddate", flastfounddate);
  ini.WriteInteger(ftime, "found", ffoundd);
  writeDate(ini, ftime, "founddate", ffoundddate);
  ini.WriteInteger(ftime, "dcreated", fdcreated);
  ini.WriteInteger(ftime, "dcreateddays", fdcreateddays);
  ini.WriteInteger(ftime, "dupdated", fdupdated);
  ini.WriteInteger(ftime, "dupdateddays", fdupdateddays);
  ini.WriteInteger(ftime, "dlastfound", fdlastfound);
  ini.WriteInteger(ftime, "dlastfounddays", fdlastfounddays);
  ini.WriteInteger(ftime, "dfound", fdfound);
  ini.WriteInteger(ftime, "dfounddays", fdfounddays);
  ini.WriteInteger(fattr, "typekind", ftypekind);
  ini.WriteString(fattr, "container", FContainer.CommaText());
  ini.WriteString(fattr, "terr", FTerrain.CommaText());
  ini.WriteString(fattr, "diff", FDifficulty.CommaText());
  ini.WriteInteger(fattr, "distance", fdistance);
  ini.WriteFloat(fattr, "distancevalue", fdistancevalue);
  ini.WriteInteger(fattr, "incountry", fincountry);
  ini.WriteString(fattr, "country", fcountry);
  ini.WriteInteger(fattr, "instate", finstate);
  ini.WriteString(fattr, "state", fcountrystate);
  ini.WriteInteger(fattr, "emptycoord", femptycoord);
  ini.WriteInteger(fway, "waypoint", fwimported);
  ini.WriteInteger(fway, "waypointhandle", FWaypointHandling);
  ini.WriteInteger(fway, "emptycoord", fwemptycoord);
  ini.WriteBool(fway, "polycoord", fwpolycoord);
  ini.WriteInteger(fway, "updated", fwupdated);
  writeDate(ini, fway, "updateddate", fwupdateddate);
  ini.WriteInteger(fway, "dupdated", fwdupdated);
  ini.WriteInteger(fway, "dupdateddays", fwdupdateddays);
  ini.WriteInteger(fway, "wptkind", Fwptkind);
  ini.WriteInteger(fway, "wptimported", fwptimported);
  ini.WriteInteger(fway, "wptempty", fwptemptycoord);
  for (int i = 0; i < FWIgnoreNames.Count(); ++i)
    ini.WriteInteger(fwayi, FWIgnoreNames[i], 0);
  for (int i = 0; i < FWptNames.Count(); ++i)
    ini.WriteInteger(fwayt, FWptNames[i], Fwptkind);
  ini.WriteInteger(fpoly, "inpoly", finpoly);
  IniSaveStrings(ini, fpolyname, fpoly, "name");
  ini.WriteBool(fpoly, "corrected", fpolycorrected);
  ini.WriteInteger(froute, "inroute", finroute);
  IniSaveStrings(ini, froutename, froute, "name");
  ini.WriteFloat(froute, "distance", froutedistance);
  ini.WriteBool(froute, "corrected", froutecorrected);
  ini.WriteInteger(fpoints, "inpoints", finpoints);
  IniSaveStrings(ini, fpointsname, fpoints, "name");
  ini.WriteFloat(fpoints, "distance", fpointsdistance);
  ini.WriteBool(fpoints, "corrected", fpointscorrected);
  IniSaveStrings(ini, ftaghave, ftags, "have");
  IniSaveStrings(ini, ftagnothave, ftags, "nothave");
}

void TGeoFilter::LoadFromName(const std::string& value) {
  std::string name = value.empty() ? std::string(f_filterdefault) : value;
  std::string path = FilterPath(name);
  std::error_code ec;
  if (!path.empty() && fs::is_regular_file(path, ec))
    LoadFromFile(path);
  else
    LoadDefault();
}

void TGeoFilter::SaveToName(const std::string& value) {
  std::string name = value.empty() ? std::string(f_filterdefault) : value;
  std::string path = FilterPath(name);
  if (path.empty()) {
    MyErrorMessage(Format(_("Invalid name: %s"), {name}));
    throw EFilterAbort("Invalid name: " + name);
  }
  SaveToFile(path);
}

}  // namespace hx
