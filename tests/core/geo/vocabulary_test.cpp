/*
 * Pins down how names, numeric ids and one-letter codes of cache types, sizes, grades, statuses,
 * log types and waypoint types convert into one another. The first tests call free functions and
 * getters of unsaved TGeo records and store no rows. The last test stores caches through the
 * GeoTest fixture, because the type and size lists also depend on what the geocache table holds.
 */
#include "core/geo/vocabulary.h"

#include <gtest/gtest.h>

#include "core/geo/geo.h"
#include "tests/core/geo/geo_fixture.h"

namespace hx::test {
namespace {

TEST(VocabularyTest, TypeLetters) {
  struct Case {
    const char* code;
    const char* type;
    const char* letter;
  };
  // The code prefix counts as well as the type: "OC1" gives a blank where "oc1" gives T, so the
  // prefix test is case-sensitive. An empty type gives a blank, an unrecognised one an underscore.
  const Case cases[] = {
      {"GC1", "Traditional Cache", "T"},
      {"GC1", "Mega-Event Cache", "Z"},  // the last keyword that occurs wins
      {"GC1", "Cache In Trash Out Event", "C"},
      {"GC1", "Community Celebration Event", "Y"},
      {"GC1", "Geocaching HQ Block Party", "Q"},
      {"GC1", "Lab Cache", "B"},
      {"GC1", "", " "},
      {"GC1", "Something else", "_"},
      {"OC1", "Traditional Cache", " "},
      {"oc1", "Traditional Cache", "T"},
      {"TB1", "Traditional Cache", "T"},
  };
  for (const Case& c : cases) {
    TGeo g;
    g.SetID(c.code);
    g.SetCacheType(c.type);
    EXPECT_EQ(g.TypeID(), c.letter) << c.code << " " << c.type;
  }
}

TEST(VocabularyTest, SizeGradeLettersAndTag) {
  TGeo g;
  // The tag is type, size, difficulty and terrain, one character each. With nothing set, the type
  // is a blank and the other three are underscores.
  EXPECT_EQ(g.IDTag(), " ___");
  g.SetCacheType("Traditional Cache");
  g.SetSize("Micro");
  g.SetDifficulty("1.5");
  g.SetTerrain("2");
  // Traditional gives T, Micro M, difficulty 1.5 the half-grade letter A, and terrain 2 stays 2.
  EXPECT_EQ(g.IDTag(), "TMA2");
  for (const auto& [grade, letter] : std::vector<std::pair<std::string, std::string>>{
           {"2.5", "B"}, {"3.5", "C"}, {"4.5", "D"}, {"5", "5"}, {"1.50", "1"}, {"", "_"}})
    EXPECT_EQ(GradeLetter(grade), letter) << grade;
  // Status 3 stands for a value outside the named ones.
  const std::pair<int, const char*> statuses[] = {
      {0, "Active"}, {1, "Disabled"}, {2, "Archived"}, {3, "Unknown"}};
  for (const auto& [status, name] : statuses) {
    g.SetCacheStatus(status);
    EXPECT_EQ(g.StatusName(), name);
  }
}

TEST(VocabularyTest, ApiIdsBothWays) {
  // Id 1 is left out of the round trip and checked in one direction below.
  for (int id : {2, 3, 4, 5, 6, 8, 9, 11, 12, 13, 137, 453, 1304, 1858, 3653, 3773, 3774, 4738, 7005})
    EXPECT_EQ(GetIDbyCacheType(GetCacheTypeByID(id)), id) << id;
  EXPECT_EQ(GetCacheTypeByID(0), "");
  EXPECT_EQ(GetCacheTypeByID(1), "Unknown Cache");
  // Surrounding spaces and letter case do not matter.
  EXPECT_EQ(GetIDbyCacheType("  GroundSpeak HQ "), 3773);
  EXPECT_EQ(GetIDbyCacheType("Lost and Found Event Cache"), 3653);
  // An unrecognised type falls back to id 8, an unrecognised size to id 1.
  EXPECT_EQ(GetIDbyCacheType("no such type"), 8);
  for (int id : {1, 2, 3, 4, 5, 6, 8})
    EXPECT_EQ(GetIDbyCacheSize(GetCacheSizeByID(id)), id) << id;
  EXPECT_EQ(GetCacheSizeByID(7), "Not chosen");
  EXPECT_EQ(GetCacheSizeByID(0), "");
  EXPECT_EQ(GetIDbyCacheSize(" SMALL "), 8);
  EXPECT_EQ(GetIDbyCacheSize("huge"), 1);
  EXPECT_EQ(GetLogTypeByID(0), "");
  EXPECT_EQ(GetLogTypeByID(2), "Found it");
  EXPECT_EQ(GetLogTypeByID(47), "Update Coordinates");
  EXPECT_EQ(GetLogTypeByID(4), "Write note");
}

TEST(VocabularyTest, NormalisedTypeNames) {
  const std::pair<const char*, const char*> cacheTypes[] = {
      {"Multi-Cache", "Multi-cache"},
      {"Webcam Cache", "Webcam Cache"},
      {"lost and found event cache", "Community Celebration Event"},
      {" Ud\xC3\xA1lost ", "Event Cache"},
      {"Groundspeak Lost and Found Celebration", "Geocaching HQ Celebration"},  // "celebration" before "lost"
      {"Type 1858", "Wherigo Cache"},
      {"drive-in", "Traditional Cache"},
      {"plain", "Unknown Cache"},
  };
  for (const auto& [text, name] : cacheTypes)
    EXPECT_EQ(NormalizeCacheType(text), name) << text;
  const std::pair<const char*, const char*> wptTypes[] = {
      {"Parking Area", "Parking Area"},
      {"Physical Stage", "Stages of a Multicache"},
      {"Virtual Stage", "Question to Answer"},
      {"ENDPOINT", "Final Location"},
      {"Trailhead", "Trailhead"},
      {"", "Reference Point"},
  };
  for (const auto& [text, name] : wptTypes)
    EXPECT_EQ(NormalizeWptType(text), name) << text;
}

class VocabularyListTest : public GeoTest {};

TEST_F(VocabularyListTest, ListsPutTheKnownNamesFirst) {
  storeCache("GC1", "1", "1", "Zeta Custom");
  storeCache("GC2", "1", "1", "Traditional Cache");
  storeCache("GC3", "1", "1", "traditional cache");
  storeCache("GC4", "1", "1", "Earthcache");
  std::vector<std::string> types;
  GetCacheTypes(types);
  // The lower-case spelling adds no second entry, and the custom name follows the known ones.
  EXPECT_EQ(types, (std::vector<std::string>{"Earthcache", "Traditional Cache", "Zeta Custom"}));
  db().ExecSQL("UPDATE geocache SET cachesize='Huge' WHERE id='GC1'");
  std::vector<std::string> sizes;
  GetCacheSizes(sizes);
  // All seven known sizes are listed, though the three other caches can hold at most three of
  // them; the stored "Huge" comes last.
  EXPECT_EQ(sizes, (std::vector<std::string>{"Not chosen", "Micro", "Small", "Regular", "Large", "Virtual",
                                             "Other", "Huge"}));
  std::vector<std::string> fixed;
  GetWptTypes(fixed);
  EXPECT_EQ(fixed.size(), 6u);
  // The vector still holds the waypoint types, so "1" at the front shows that the call replaces
  // the contents instead of appending.
  GetGradeValues(fixed);
  EXPECT_EQ(fixed.front(), "1");
  EXPECT_EQ(fixed.back(), "5");
}

}  // namespace
}  // namespace hx::test
