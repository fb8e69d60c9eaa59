// The filter-set file (.hxf): an INI file with every criterion, and the conversion of older keys.

#include <charconv>
#include <cmath>
#include <filesystem>
#include <variant>

#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/geo/vocabulary.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "model/geofilter.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// A double as either decimal separator or the user's own (which may be longer than a byte) wrote it; the
// default for anything that is not a finite number, so no "inf" or "nan" reaches a distance or the SQL.
double readFloat(const TMemIniFile& ini, const char* section, const char* key, double def) {
  if (!ini.ValueExists(section, key))
    return def;
  std::string s = Trim(ini.ReadString(section, key, ""));
  const std::string& own = FormatSettings().DecimalSeparator;
  if (!own.empty())
    s = ReplaceString(s, own, ".");
  // Both separators end up as a point, so 12,5 reads as 12.5, but 1.234,5 becomes 1.234.5, of
  // which only 1.234 parses, and so yields the default: grouped digits are not understood.
  for (char& c : s)
    if (c == ',')
      c = '.';
  // from_chars accepts a leading minus but no plus.
  if (!s.empty() && s[0] == '+')
    s.erase(0, 1);
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // A partly read text such as "50 km" leaves end short of the text's end and counts as no number.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    return def;
  return v;
}

TDateTime readDate(const TMemIniFile& ini, const char* section, const char* key, TDateTime def) {
  return ini.ReadInteger(section, key, static_cast<int>(std::trunc(def)));
}

// Counterpart of readDate: both use the whole day number, so 45000.75 is written as 45000 and the
// time of day is lost.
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
    bool below = grade < static_cast<double>(level) + 1;  // any level a file holds, without overflow
    // The comparison flips the test for criterion 0: with level 3, a grade of 3.5 is below 4, so
    // criterion 1 keeps it and criterion 0 drops it.
    if ((criterion == 1) == below)
      kept.push_back(g);
  }
  return ToCommaText(kept);
}

// Keys of a section whose integer value (default 1) is below the limit, in file order.
void namesBelow(const TMemIniFile& ini, const char* section, int limit, TFilterStrings& list) {
  // Names are added to what the list already holds, so callers clear it first and can merge
  // several sources.
  std::vector<std::string> keys;
  ini.ReadSection(section, keys);
  for (const std::string& k : keys)
    if (ini.ReadInteger(section, k, 1) < limit)
      list.Add(k);
}

}  // namespace

// Replaces the criteria with those of the file. A path that is no regular file gives the default
// set instead of an error. A number or text key the file lacks falls back to its default rather
// than keeping the earlier value.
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

// How a key is stored. Names: one key per name of a list, its value the set's kind (or 0); Lines: a
// numbered list of texts; Comma: a name list as one comma text.
enum class KeyKind { Int, Date, Float, Bool, Text, Lines, Comma, Names };

// One criterion of the file: where it is stored and which member holds it. The member pointer has
// to be of the type that goes with kind, since readFile and writeFile fetch it with std::get,
// which throws on a mismatch. Dates go through the double pointer.
struct TGeoFilter::FileKey {
  const char* section;
  const char* key;
  KeyKind kind;
  std::variant<int TGeoFilter::*, double TGeoFilter::*, bool TGeoFilter::*, std::string TGeoFilter::*,
               std::vector<std::string> TGeoFilter::*, TFilterStrings TGeoFilter::*>
      field;
  double def = 0;         // Int, Float, Bool; a Date's default is yesterday
  const char* text = "";  // Text
  // Its default depends on other keys or on the database: readFile reads it itself.
  bool computed = false;
  int TGeoFilter::*names = nullptr;  // Names: the value written for each name (none: 0)
};

// The single table behind both directions, so a new plain criterion needs only a row here. A row
// marked computed is written like the others but has to be read by hand in readFile. Names rows
// have an empty key, because the names themselves become the keys.
const std::vector<TGeoFilter::FileKey>& TGeoFilter::fileKeys() {
  using K = KeyKind;
  using F = TGeoFilter;
  // The default 2 leaves a yes/no criterion out: the SQL conditions test only for 0 and 1. The key
  // archived defaults to 0 instead, so a file without it drops the archived caches.
  static const std::vector<FileKey> keys = {
      {fstate, "archived", K::Int, &F::farchived, 0},
      {fstate, "own", K::Int, &F::fown, 2},
      {fstate, "waypoint", K::Int, &F::fwaypoint, 2},
      {fstate, "disabled", K::Int, &F::fdisabled, 2},
      {fstate, "found", K::Int, &F::ffound, 2},
      {fstate, "havelisting", K::Int, &F::fhavelisting, 2},
      {fstate, "havecomment", K::Int, &F::fhavecomment, 2},
      {fstate, "haveattach", K::Int, &F::fhaveattach, 2},
      {fstate, "havefinal", K::Int, &F::fhavefinal, 2},
      {fstate, "familyindex", K::Int, &F::FFamilyIndex, 0},
      {fstate, "familyprefix", K::Text, &F::FFamilyPrefix, 0, "GC"},
      {ftypes, "", K::Names, &F::FTypeNames, 0, "", true, &F::ftypekind},
      {ftime, "created", K::Int, &F::fcreated, 2},
      {ftime, "createddate", K::Date, &F::fcreateddate},
      {ftime, "updated", K::Int, &F::fupdated, 2},
      {ftime, "updateddate", K::Date, &F::fupdateddate},
      {ftime, "lastfound", K::Int, &F::flastfound, 2},
      {ftime, "lastfounddate", K::Date, &F::flastfounddate},
      {ftime, "found", K::Int, &F::ffoundd, 2},
      {ftime, "founddate", K::Date, &F::ffoundddate},
      {ftime, "dcreated", K::Int, &F::fdcreated, 2},
      {ftime, "dcreateddays", K::Int, &F::fdcreateddays, 7},
      {ftime, "dupdated", K::Int, &F::fdupdated, 2},
      {ftime, "dupdateddays", K::Int, &F::fdupdateddays, 7},
      {ftime, "dlastfound", K::Int, &F::fdlastfound, 2},
      {ftime, "dlastfounddays", K::Int, &F::fdlastfounddays, 7},
      {ftime, "dfound", K::Int, &F::fdfound, 2},
      {ftime, "dfounddays", K::Int, &F::fdfounddays, 7},
      {fattr, "typekind", K::Int, &F::ftypekind, 0, "", true},
      {fattr, "container", K::Comma, &F::FContainer, 0, "", true},
      {fattr, "terr", K::Comma, &F::FTerrain, 0, "", true},
      {fattr, "diff", K::Comma, &F::FDifficulty, 0, "", true},
      {fattr, "distance", K::Int, &F::fdistance, 2},
      {fattr, "distancevalue", K::Float, &F::fdistancevalue, 50.0},
      {fattr, "incountry", K::Int, &F::fincountry, 2},
      {fattr, "country", K::Text, &F::fcountry},
      {fattr, "instate", K::Int, &F::finstate, 2},
      {fattr, "state", K::Text, &F::fcountrystate},
      {fattr, "emptycoord", K::Int, &F::femptycoord, 0},
      {fway, "waypoint", K::Int, &F::fwimported, 0, "", true},
      {fway, "waypointhandle", K::Int, &F::FWaypointHandling, 0},
      {fway, "emptycoord", K::Int, &F::fwemptycoord, 2},
      {fway, "polycoord", K::Bool, &F::fwpolycoord, 1},
      {fway, "updated", K::Int, &F::fwupdated, 2},
      {fway, "updateddate", K::Date, &F::fwupdateddate},
      {fway, "dupdated", K::Int, &F::fwdupdated, 2},
      {fway, "dupdateddays", K::Int, &F::fwdupdateddays, 7},
      {fway, "wptkind", K::Int, &F::Fwptkind, 2},
      {fway, "wptimported", K::Int, &F::fwptimported, 2},
      {fway, "wptempty", K::Int, &F::fwptemptycoord, 2},
      {fwayi, "", K::Names, &F::FWIgnoreNames, 0, "", true},
      {fwayt, "", K::Names, &F::FWptNames, 0, "", true, &F::Fwptkind},
      {fpoly, "inpoly", K::Int, &F::finpoly, 2},
      {fpoly, "name", K::Lines, &F::fpolyname},
      {fpoly, "corrected", K::Bool, &F::fpolycorrected, 1},
      {froute, "inroute", K::Int, &F::finroute, 2},
      {froute, "name", K::Lines, &F::froutename},
      {froute, "distance", K::Float, &F::froutedistance, 10.0},
      {froute, "corrected", K::Bool, &F::froutecorrected, 1},
      {fpoints, "inpoints", K::Int, &F::finpoints, 2},
      {fpoints, "name", K::Lines, &F::fpointsname},
      {fpoints, "distance", K::Float, &F::fpointsdistance, 10.0},
      {fpoints, "corrected", K::Bool, &F::fpointscorrected, 1},
      {ftags, "have", K::Lines, &F::ftaghave},
      {ftags, "nothave", K::Lines, &F::ftagnothave},
  };
  return keys;
}

// Fills the members in two passes: first the plain rows of the table, then the computed ones,
// whose defaults need older keys, the database or a member set in the first pass. Older keys are
// read only here and writeFile stores the current ones, so saving a loaded set converts it.
void TGeoFilter::readFile(const TMemIniFile& ini) {
  // Taken once, so that all missing dates of a set get the same day even when midnight passes
  // during the load.
  const TDateTime yesterday = std::trunc(TodayLocal()) - 1;
  for (const FileKey& k : fileKeys()) {
    if (k.computed)
      continue;
    switch (k.kind) {
      case KeyKind::Int:
        this->*std::get<int TGeoFilter::*>(k.field) =
            ini.ReadInteger(k.section, k.key, static_cast<int>(k.def));
        break;
      case KeyKind::Date:
        this->*std::get<double TGeoFilter::*>(k.field) = readDate(ini, k.section, k.key, yesterday);
        break;
      case KeyKind::Float:
        this->*std::get<double TGeoFilter::*>(k.field) = readFloat(ini, k.section, k.key, k.def);
        break;
      case KeyKind::Bool:
        this->*std::get<bool TGeoFilter::*>(k.field) = ini.ReadBool(k.section, k.key, k.def != 0);
        break;
      case KeyKind::Text:
        this->*std::get<std::string TGeoFilter::*>(k.field) = ini.ReadString(k.section, k.key, k.text);
        break;
      case KeyKind::Lines:
        IniLoadStrings(ini, this->*std::get<std::vector<std::string> TGeoFilter::*>(k.field), k.section,
                       k.key);
        break;
      case KeyKind::Comma:
      case KeyKind::Names:
        break;  // always computed
    }
  }
  // The keys whose defaults come from older keys or from the database.
  int olderFinal = ini.ReadInteger(fstate, "final", 2);
  // Types: the older keys first, then the current section.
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
  // A file without typekind that still names types, in either form, gets kind 1; with none it gets
  // 2, for which buildRowChecks adds no type condition.
  ftypekind = ini.ReadInteger(fattr, "typekind", (olderTypes || !typeKeys.empty()) ? 1 : 2);
  std::vector<std::string> sizes;
  // Without a container key every size is selected; the database supplies the list when one is
  // open, the built-in sizes otherwise.
  if (CacheDB)
    GetCacheSizes(sizes);
  else
    sizes = DefaultCacheSizes();
  FContainer.SetCommaText(ini.ReadString(fattr, "container", ToCommaText(sizes)));
  // The current key terr wins if present; otherwise the older pair terrain and terrainvalue is
  // converted. With terrain=1 and terrainvalue=3 the default holds the grades below 4; with
  // neither key it holds every grade. The difficulty below works the same way.
  std::string terr =
      olderGrades(ini.ReadInteger(fattr, "terrain", 2), ini.ReadInteger(fattr, "terrainvalue", 5));
  FTerrain.SetCommaText(ini.ReadString(fattr, "terr", terr));
  std::string diff =
      olderGrades(ini.ReadInteger(fattr, "difficulty", 2), ini.ReadInteger(fattr, "difficultyvalue", 5));
  FDifficulty.SetCommaText(ini.ReadString(fattr, "diff", diff));
  // Here the older key wins over the current one: the value in the ftype section is used if
  // present, then the one in fway, then 2. writeFile stores only the fway key.
  fwimported = ini.ReadInteger(ftype, "waypoint", ini.ReadInteger(fway, "waypoint", 2));
  // Waypoint types never shown.
  FWIgnoreNames.Clear();
  static const struct {
    const char* key;
    const char* name;
  } kOlderIgnore[] = {
      {"final", "Final Location"},         {"reference", "Reference Point"},
      {"stage", "Stages of a Multicache"}, {"question", "Question to Answer"},
      {"parking", "Parking Area"},         {"trailhead", "Trailhead"},
  };
  // These keys work the other way round from the older type keys: 0 puts a waypoint type on the
  // ignore list, while 1 or a missing key (2) leaves it off.
  for (const auto& o : kOlderIgnore)
    if (ini.ReadInteger(fway, o.key, 2) < 1)
      FWIgnoreNames.Add(o.name);
  namesBelow(ini, fwayi, 1, FWIgnoreNames);
  // The waypoint sought.
  FWptNames.Clear();
  namesBelow(ini, fwayt, 2, FWptNames);
  // The older final key applies only when the current criterion is off, so a current choice wins.
  // With final=1 and no wptkind, the list becomes Final Location alone and Fwptkind becomes 1.
  // Fwptkind has to be read before this test, which the table loop above has done.
  if (Fwptkind == 2 && olderFinal != 2) {
    FWptNames.Assign({"Final Location"});
    Fwptkind = olderFinal;
  }
}

void TGeoFilter::SaveToFile(const std::string& value) {
  std::string path = NativePath(value);
  ffilterfile = value;
  ffiltername = fs::path(path).stem().string();
  // Written anew, as if the file had been deleted first; the old file stays until the new one is written.
  TMemIniFile ini(path);
  // Clearing drops older keys and names no longer selected; writeFile only sets keys and would
  // leave those behind.
  ini.Clear();
  writeFile(ini);
  if (!ini.UpdateFile())
    throw EFileError("Cannot create file \"" + path + "\"");
}

void TGeoFilter::writeFile(TMemIniFile& ini) const {
  for (const FileKey& k : fileKeys()) {
    switch (k.kind) {
      case KeyKind::Int:
        ini.WriteInteger(k.section, k.key, this->*std::get<int TGeoFilter::*>(k.field));
        break;
      case KeyKind::Date:
        writeDate(ini, k.section, k.key, this->*std::get<double TGeoFilter::*>(k.field));
        break;
      case KeyKind::Float:
        ini.WriteFloat(k.section, k.key, this->*std::get<double TGeoFilter::*>(k.field));
        break;
      case KeyKind::Bool:
        ini.WriteBool(k.section, k.key, this->*std::get<bool TGeoFilter::*>(k.field));
        break;
      case KeyKind::Text:
        ini.WriteString(k.section, k.key, this->*std::get<std::string TGeoFilter::*>(k.field));
        break;
      case KeyKind::Lines:
        IniSaveStrings(ini, this->*std::get<std::vector<std::string> TGeoFilter::*>(k.field), k.section,
                       k.key);
        break;
      case KeyKind::Comma:
        ini.WriteString(k.section, k.key,
                        (this->*std::get<TFilterStrings TGeoFilter::*>(k.field)).CommaText());
        break;
      case KeyKind::Names: {
        const TFilterStrings& names = this->*std::get<TFilterStrings TGeoFilter::*>(k.field);
        // With ftypekind 1 a chosen type is stored as Event Cache=1. The ignored waypoint types
        // have no kind and get 0, which is below the limit of 1 that readFile applies to them.
        const int value = k.names ? this->*k.names : 0;
        for (int i = 0; i < names.Count(); ++i)
          ini.WriteInteger(k.section, names[i], value);
        break;
      }
    }
  }
}

// An empty name stands for the default set's name. When there is no path or no file for a name,
// the defaults are loaded silently, unlike in SaveToName, which refuses a name without a path.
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
  // No path means the name is refused: the message comes first, then EFilterAbort stops the caller
  // before anything is written.
  if (path.empty()) {
    MyErrorMessage(Format(_("Invalid name: %s"), {name}));
    throw EFilterAbort("Invalid name: " + name);
  }
  SaveToFile(path);
}

}  // namespace hx
