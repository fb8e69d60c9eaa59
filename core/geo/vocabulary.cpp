/*
 * Translates between the names, numeric ids and single letters of cache types, sizes and grades,
 * and gives names for log types and statuses. The id lookups walk fixed tables and fall back to a
 * default when nothing matches. The list functions fill choices for the user of the call, with
 * GetCacheTypes and GetCacheSizes adding names found only in the database. The normalisers reduce
 * free text to a fixed name by searching for parts of words, so the order of their tests decides
 * the result.
 */
#include "core/geo/vocabulary.h"

#include <algorithm>
#include <utility>

#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/textutil.h"

namespace hx {

// ----- letters
// -------------------------------------------------------------------------------------------------

std::string CacheTypeLetter(const std::string& code, const std::string& cachetype) {
  std::string family = UpperCase(code.substr(0, 2));
  // A code that starts with a capital O gets a blank whatever its type, as does an empty type
  // further down; "_" is kept for a type that matches no key.
  if (family != "GC" && !code.empty() && code[0] == 'O')
    return " ";
  std::string t = LowerCase(cachetype);
  if (t.empty())
    return " ";
  static const std::pair<const char*, const char*> kKeys[] = {
      {"trad", "T"},   {"multi", "M"},    {"letter", "H"}, {"event", "E"},       {"unknown", "U"},
      {"webcam", "W"}, {"virtual", "V"},  {"earth", "G"},  {"wherigo", "I"},     {"trash", "C"},
      {"mega", "Z"},   {"giga", "X"},     {"lost", "Y"},   {"comm", "Y"},        {"ape", "P"},
      {"gps", "A"},    {"location", "L"}, {"lab", "B"},    {"groundspeak", "Q"}, {"geocaching", "Q"},
  };
  // The loop does not stop at a hit, so the last matching key wins and the general keys must stand
  // before the special ones. "Mega-Event Cache" first gives E through "event", then Z through
  // "mega", and Z is returned.
  std::string result = "_";
  for (const auto& [key, letter] : kKeys)
    if (t.find(key) != std::string::npos)
      result = letter;
  return result;
}

// Squeezes a grade into one character so that the tag built from it keeps its width: half grades
// become letters ("2.5" is B), whole ones keep their digit, and an empty grade is "_".
std::string GradeLetter(const std::string& grade) {
  if (grade == "1.5")
    return "A";
  if (grade == "2.5")
    return "B";
  if (grade == "3.5")
    return "C";
  if (grade == "4.5")
    return "D";
  if (grade.empty())
    return "_";
  return grade.substr(0, 1);
}

std::string TGeo::GetStatusName() const {
  switch (fcachestatus) {
    case 0:
      return "Active";
    case 1:
      return "Disabled";
    case 2:
      return "Archived";
    default:
      return "Unknown";
  }
}

std::string TGeo::TypeID() const {
  return CacheTypeLetter(fID, fcachetype);
}

std::string TGeo::SizeID() const {
  return fcachesize.empty() ? std::string("_") : fcachesize.substr(0, 1);
}

std::string TGeo::DiffID() const {
  return GradeLetter(fdifficulty);
}

std::string TGeo::TerrID() const {
  return GradeLetter(fterrain);
}

std::string TGeo::IDTag() const {
  return IDTagWithType(TypeID());
}

// Joins type, size, difficulty and terrain in this fixed order. Type letter T, size "Micro",
// difficulty "1.5" and terrain "3" give "TMA3". The letter is a parameter so that a caller can
// supply its own instead of TypeID().
std::string TGeo::IDTagWithType(std::string_view typeLetter) const {
  return std::string(typeLetter) + SizeID() + DiffID() + TerrID();
}

// ----- API ids
// -----------------------------------------------------------------------------------------------------

namespace {

struct TypeName {
  int id;
  const char* name;
};

// The spelling here is what GetCacheTypeByID returns; searches by name ignore case.
constexpr TypeName kCacheTypes[] = {
    {2, "Traditional Cache"},
    {3, "Multi-cache"},
    {4, "Virtual Cache"},
    {5, "Letterbox Hybrid"},
    {6, "Event Cache"},
    {8, "Unknown Cache"},
    {9, "Project APE Cache"},
    {11, "Webcam Cache"},
    {12, "Locationless (Reverse) Cache"},
    {13, "Cache In Trash Out Event"},
    {137, "Earthcache"},
    {453, "Mega-Event Cache"},
    {1304, "GPS Adventures Exhibit"},
    {1858, "Wherigo Cache"},
    {3653, "Community Celebration Event"},
    {3773, "Geocaching HQ"},
    {3774, "Geocaching HQ Celebration"},
    {4738, "Geocaching HQ Block Party"},
    {7005, "Giga-Event Cache"},
};

// Older names the service used for the same ids.
constexpr TypeName kCacheTypeAliases[] = {
    {3653, "lost and found event cache"},
    {3773, "groundspeak hq"},
    {3774, "groundspeak lost and found celebration"},
    {4738, "groundspeak block party"},
};

constexpr TypeName kCacheSizes[] = {
    {1, "Not chosen"}, {2, "Micro"}, {3, "Regular"}, {4, "Large"}, {5, "Virtual"}, {6, "Other"}, {8, "Small"},
};

constexpr TypeName kLogTypes[] = {
    {2, "Found it"},
    {3, "Didn't find it"},
    {5, "Archive"},
    {7, "Needs Archived"},
    {9, "Will Attend"},
    {10, "Attended"},
    {11, "Webcam Photo Taken"},
    {12, "Unarchive"},
    {22, "Temporarily Disable Listing"},
    {23, "Enable Listing"},
    {24, "Publish Listing"},
    {45, "Needs Maintenance"},
    {46, "Owner Maintenance"},
    {47, "Update Coordinates"},
    {68, "Post Reviewer Note"},
    {74, "Announcement"},
};

// Null when the id is not in the table, which leaves the default to the caller. The pointer refers
// to a literal and stays valid.
template <size_t N>
const char* nameOf(const TypeName (&table)[N], int id) {
  for (const TypeName& t : table)
    if (t.id == id)
      return t.name;
  return nullptr;
}

// Only the table's side is lowered here, so the caller must pass text already in lower case. 0
// means not found, hence no table may use 0 as an id.
template <size_t N>
int idOf(const TypeName (&table)[N], const std::string& lowered) {
  for (const TypeName& t : table)
    if (LowerCase(t.name) == lowered)
      return t.id;
  return 0;
}

}  // namespace

// 0 gives an empty text, while any other id missing from the table reads as "Unknown Cache". The
// way back is not symmetrical: GetIDbyCacheType turns an empty name into 8.
std::string GetCacheTypeByID(int id) {
  if (id == 0)
    return {};
  const char* n = nameOf(kCacheTypes, id);
  return n ? n : "Unknown Cache";
}

int GetIDbyCacheType(const std::string& name) {
  std::string n = LowerCase(Trim(name));
  if (int id = idOf(kCacheTypes, n))
    return id;
  // Older names are only accepted as input; since they sit in a table of their own, no id is ever
  // turned back into one.
  if (int id = idOf(kCacheTypeAliases, n))
    return id;
  return 8;
}

std::string GetCacheSizeByID(int id) {
  if (id == 0)
    return {};
  const char* n = nameOf(kCacheSizes, id);
  return n ? n : "Not chosen";
}

int GetIDbyCacheSize(const std::string& name) {
  int id = idOf(kCacheSizes, LowerCase(Trim(name)));
  // Falls back to 1, "Not chosen". Trimming and lowering come first, so " small " still finds 8.
  return id ? id : 1;
}

std::string GetLogTypeByID(int id) {
  if (id == 0)
    return {};
  const char* n = nameOf(kLogTypes, id);
  // "Write note" has no row in kLogTypes, so every id not listed there comes out under this name.
  return n ? n : "Write note";
}

// ----- lists
// -------------------------------------------------------------------------------------------------------

namespace {

bool containsText(const std::vector<std::string>& list, const std::string& s) {
  return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return SameText(e, s); });
}

}  // namespace

void GetCacheTypes(std::vector<std::string>& value) {
  value.clear();
  std::vector<std::string> stored;
  GeoDB().GetTableStrings("SELECT DISTINCT cachetype FROM geocache ORDER BY cachetype", stored);
  static const char* const kOrder[] = {
      "Cache In Trash Out Event",
      "Earthcache",
      "Event Cache",
      "GPS Adventures Exhibit",
      "Lab Cache",
      "Letterbox Hybrid",
      "Locationless (Reverse) Cache",
      "Community Celebration Event",
      "Mega-Event Cache",
      "Geocaching HQ",
      "Geocaching HQ Block Party",
      "Geocaching HQ Celebration",
      "Giga-Event Cache",
      "Multi-cache",
      "Project APE Cache",
      "Traditional Cache",
      "Unknown Cache",
      "Virtual Cache",
      "Webcam Cache",
      "Wherigo Cache",
  };
  // Known names come first, in the order and spelling of kOrder, and only if some cache uses them.
  // Stored "lab cache" is therefore listed as "Lab Cache".
  for (const char* name : kOrder)
    if (containsText(stored, name))
      value.push_back(name);
  // What is left follows in the database's order. Testing against value rather than kOrder also
  // drops stored names that differ only in case from one already added.
  for (const std::string& s : stored)
    if (!containsText(value, s))
      value.push_back(s);
}

void GetCacheSizes(std::vector<std::string>& value) {
  // Unlike the types, these sizes are offered even when no cache has them; other stored sizes are
  // added behind.
  value = {"Not chosen", "Micro", "Small", "Regular", "Large", "Virtual", "Other"};
  std::vector<std::string> stored;
  TScanCacheScope scan(GeoDB());  // the DISTINCT reads every page of the size index once
  GeoDB().GetTableStrings("SELECT DISTINCT cachesize FROM geocache ORDER BY cachesize", stored);
  for (const std::string& s : stored)
    if (!containsText(value, s))
      value.push_back(s);
}

void GetWptTypes(std::vector<std::string>& value) {
  value = {"Final Location",  "Parking Area",           "Question to Answer",
           "Reference Point", "Stages of a Multicache", "Trailhead"};
}

void GetGradeValues(std::vector<std::string>& value) {
  value = {"1", "1.5", "2", "2.5", "3", "3.5", "4", "4.5", "5"};
}

// ----- normalisation
// -----------------------------------------------------------------------------------------------

std::string NormalizeCacheType(const std::string& text) {
  std::string t = AnsiLowerCase(Trim(text));
  // Order matters, because a key may be part of another word: "událost" contains "lost" and has to
  // come before it, and "mega", "giga" and "trash" have to come before "event".
  static const std::pair<const char*, const char*> kRules[] = {
      {"tradi", "Traditional Cache"},
      {"multi", "Multi-cache"},
      {"web", "Webcam Cache"},
      {"letter", "Letterbox Hybrid"},
      {"earth", "Earthcache"},
      {"virtu", "Virtual Cache"},
      {"trash", "Cache In Trash Out Event"},
      {"mega", "Mega-Event Cache"},
      {"giga", "Giga-Event Cache"},
      {"community", "Community Celebration Event"},
      {"celebration", "Geocaching HQ Celebration"},
      {"událost", "Event Cache"},
      {"lost", "Community Celebration Event"},
      {"event", "Event Cache"},
      {"wherigo", "Wherigo Cache"},
      {"1858", "Wherigo Cache"},
      {"ape", "Project APE Cache"},
      {"gps", "GPS Adventures Exhibit"},
      {"location", "Locationless (Reverse) Cache"},
      {"reverse", "Locationless (Reverse) Cache"},
      {"lab", "Lab Cache"},
      {"block", "Geocaching HQ Block Party"},
      {"groundspeak", "Geocaching HQ"},
      {"geocaching", "Geocaching HQ"},
      {"drive", "Traditional Cache"},
  };
  // The first hit decides, the opposite of CacheTypeLetter. "Geocaching HQ Block Party" stops at
  // "block" and never reaches "geocaching".
  for (const auto& [key, name] : kRules)
    if (t.find(key) != std::string::npos)
      return name;
  return "Unknown Cache";
}

std::string NormalizeWptType(const std::string& text) {
  std::string t = AnsiLowerCase(text);
  auto has = [&](const char* k) { return t.find(k) != std::string::npos; };
  // The tests run from top to bottom and the first hit returns, so "Final stage" is a final
  // location and "Virtual Stage" a question, although both contain "stage".
  if (has("final") || has("endpoint"))
    return "Final Location";
  if (has("park"))
    return "Parking Area";
  if (has("quest") || has("virtual"))
    return "Question to Answer";
  if (has("stage"))
    return "Stages of a Multicache";
  if (has("physical") || has("green"))
    return "Stages of a Multicache";
  if (has("trail"))
    return "Trailhead";
  // Also the answer for an empty text.
  return "Reference Point";
}

}  // namespace hx
