/*
 * Checks the country and state lookups with no data, with the shipped files and with small files
 * written here, and then the lists read from the cache database. The lookup table is global state,
 * so the fixture frees it before and after each test. CountryLoad fills the table of countries and
 * states, CountryNameLoad the abbreviations, and the lookup functions answer from what was loaded
 * last.
 */
#include "core/db/dbcountry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

class CountryTest : public ::testing::Test {
 protected:
  CountryTest() { CountryDBFree(); }
  ~CountryTest() override { CountryDBFree(); }
  static std::filesystem::path shipped() { return test::SourceDir() / "resources" / "countries"; }
  test::TempEnv env;
};

TEST_F(CountryTest, WithoutDataEverythingAnswersItsDefault) {
  CountryLoad(env.root() / "countryid.txt");  // missing: nothing changes
  EXPECT_FALSE(CountryTableLoaded());
  // With no table loaded any name counts as valid; once one is loaded, an unknown name such as
  // "Atlantis" is refused.
  EXPECT_TRUE(ValidCountry("Nowhere"));
  EXPECT_TRUE(ValidState("Nowhere"));
  EXPECT_EQ(GetCountry("Bavaria"), "");
  // The old entry shows that the list is emptied even when there is nothing to put in it.
  std::vector<std::string> list{"stale"};
  GetCountryList(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(GetCountryID("Germany"), 0);
  EXPECT_EQ(GetCountryName("DE"), "");
}

TEST_F(CountryTest, ShippedFilesAnswerLookups) {
  CountryLoad(shipped() / "countryid.txt");
  CountryNameLoad(shipped());
  ASSERT_TRUE(CountryTableLoaded());

  EXPECT_EQ(GetCountry("Bayern"), "Germany");
  // The literal is split because a hex escape takes every hex digit that follows: the "e" of "esk"
  // would become part of "\x8D".
  EXPECT_EQ(GetCountry("Jiho\xC4\x8D"
                       "esk\xC3\xBD kraj"),
            "Czechia");
  EXPECT_TRUE(ValidCountry("Czechia"));
  EXPECT_FALSE(ValidCountry("Atlantis"));
  // Accent-blind: the state is stored with its accents.
  EXPECT_TRUE(ValidState("Jihocesky kraj"));
  EXPECT_TRUE(
      ValidState("  Jiho\xC4\x8D"
                 "esk\xC3\xBD kraj"));
  // The whole name has to match; the first word of "Jihocesky kraj" is not enough.
  EXPECT_FALSE(ValidState("Jihocesky"));

  std::vector<std::string> states;
  GetStateList("Czechia", states);
  EXPECT_EQ(states.size(), 14u);
  std::vector<std::string> all;
  // An empty country name asks for the states of all countries.
  GetStateList("", all);
  EXPECT_GT(all.size(), 3000u);
  std::vector<std::string> countries;
  GetCountryList(countries);
  EXPECT_NE(std::find(countries.begin(), countries.end(), "Germany"), countries.end());

  // Both tab files know DE; the first file (gsiso3166.tab) wins.
  EXPECT_EQ(GetCountryName("DE"), "Germany");
  EXPECT_EQ(GetCountryName("CZ"), "Czechia");
  EXPECT_EQ(GetCountryAbbr("Czech Republic"), "CZ");  // only in iso3166.tab
  EXPECT_EQ(GetCountryName("XX"), "");
  // No service ids are shipped.
  EXPECT_EQ(GetCountryID("Germany"), 0);
}

TEST_F(CountryTest, LineParsingIdsAndEntities) {
  // The fields are country id, country, state id and state. Blanks around the ids and the CR at
  // the line end are dropped, so the first line gives 79, "Germany", 140 and "Bavaria". A state id
  // of -1 leaves the state out, and a line with just two fields still adds its country.
  auto file = env.writeFile("countryid.txt",
                            " 79 | Germany | 140 |Bavaria\r\n"
                            "79|Germany|-1|Skipped\n"
                            "79|Germany|x1|Bad id\n"
                            "57|Czech Republic|&#452;|Ju&#382;n&iacute; &amp; more\n"
                            "12|OnlyCountry\n");
  CountryLoad(file);
  EXPECT_EQ(GetCountry("Bavaria"), "Germany");
  EXPECT_EQ(GetStateID("Bavaria"), 140);
  EXPECT_EQ(GetCountryID("Germany"), 79);
  EXPECT_EQ(GetCountryByID(79), "Germany");
  EXPECT_EQ(GetStateByID(140), "Bavaria");
  EXPECT_FALSE(ValidState("Skipped"));
  EXPECT_EQ(GetStateID("Bad id"), -1);
  // Entities become UTF-8; the state name keeps its surrounding text untrimmed.
  EXPECT_EQ(GetCountry("Ju\xC5\xBEn\xC3\xAD & more"), "Czech Republic");
  // The state itself was stored, as the lookup above shows; an id that cannot be read becomes -1
  // and does not drop the line.
  EXPECT_EQ(GetStateID("Ju\xC5\xBEn\xC3\xAD & more"), -1);  // "&#452;" is not a number
  EXPECT_TRUE(ValidCountry("OnlyCountry"));

  // Loading again replaces the table.
  auto second = env.writeFile("second.txt", "1|Austria|2|Tirol\n");
  CountryLoad(second);
  EXPECT_FALSE(ValidCountry("Germany"));
  EXPECT_TRUE(ValidCountry("Austria"));
}

TEST_F(CountryTest, ListsFromTheCacheDatabase) {
  // The GetDB functions read the global CacheDB, so the test puts an in-memory database there and
  // frees it at the end.
  CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
  CacheDB->ExecSQL("CREATE TABLE geocache (key INTEGER PRIMARY KEY, country TEXT, state TEXT)");
  CacheDB->ExecSQL(
      "INSERT INTO geocache (country, state) VALUES ('Germany','Bayern'), ('Germany','Berlin'), "
      "('Austria','Tirol'), ('Germany','Bayern')");
  std::vector<std::string> list;
  GetDBCountryList(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Austria", "Germany"}));
  GetDBStateList("Germany", list);
  // Germany and Bayern were stored twice but come back once, sorted, and the countries left in the
  // list from the previous call are gone.
  EXPECT_EQ(list, (std::vector<std::string>{"Bayern", "Berlin"}));
  GetDBStateList("", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Bayern", "Berlin", "Tirol"}));
  CacheDBFree();
}

}  // namespace
}  // namespace hx
