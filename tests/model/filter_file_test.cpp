/*
 * Checks how TGeoFilter writes its criteria to .hxf filter-set files and reads them back, and how
 * lists turn into comma text. Most tests run in a fixture that points the process-wide DataDir()
 * at a temporary folder and fixes the clock, because sets are found by name in that folder and the
 * default dates depend on the current day. A test either changes a filter, saves it and loads the
 * file into another one, or writes the file text by hand through loadText and looks at the filter
 * that results. The expected values therefore pin down the file format, including the defaults for
 * absent keys and the conversion of older ones.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/appstate.h"
#include "core/util/delphifmt.h"
#include "core/util/inifile.h"
#include "model/geofilter.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

// No database is open here: the defaults use the fixed size names.
class FilterFileTest : public ::testing::Test {
 protected:
  // The default dates are the day before the clock's day, so with this clock the tests expect
  // 2024-03-14.
  FilterFileTest() : clock_(2024, 3, 15, 10, 30), zone_("UTC") {
    // DataDir() gives access to a setting shared by the whole process, so the old value is kept
    // here and put back by the destructor. The members are already built when this body runs, so
    // env_ can be used.
    saved_ = DataDir();
    DataDir() = env_.path("data").string();
    fs::create_directories(DataDir());
  }
  // The body runs before the members are destroyed, so DataDir() no longer points into the
  // temporary folder when env_ goes away.
  ~FilterFileTest() override { DataDir() = saved_; }

  // Loads a file written from the text into a fresh filter.
  void loadText(TGeoFilter& f, const std::string& text) {
    // The file name is the same for each call, so a later call replaces the text, and the filter
    // takes the name "legacy". The filter may also be a used one: values absent from the new text
    // must come back as defaults, not stay from the previous load.
    f.LoadFromFile(env_.writeFile("data/legacy.hxf", text).string());
  }

  TempEnv env_;
  FixedClock clock_;
  ScopedTimeZone zone_;
  ScopedFormatSettings format_;

 private:
  std::string saved_;
};

// Gives the criteria values other than their defaults, so a field lost on the way falls back to
// its default and shows up. Most switches default to 2, hence the 0 and 1 here; archived and
// emptycoord default to 0 and are set to 1.
void changeEverything(TGeoFilter& f) {
  f.SetArchived(1), f.SetOwn(0), f.SetHaveWaypoint(1), f.SetDisabled(0), f.SetIsFound(1);
  f.SetHaveListing(0), f.SetHaveComment(1), f.SetHaveAttach(0), f.SetHaveFinal(1);
  f.SetFamilyIndex(4), f.SetFamilyPrefix("OC");
  f.SetTypeKind(1), f.TypeNames().Assign({"Multi-cache", "Unknown Cache"});
  f.SetCreated(1), f.SetCreatedDate(EncodeDate(2020, 1, 2));
  f.SetUpdated(0), f.SetUpdatedDate(EncodeDate(2021, 2, 3));
  f.SetLastFound(1), f.SetLastFoundDate(EncodeDate(2022, 3, 4));
  f.SetFound(0), f.SetFoundDate(EncodeDate(2023, 4, 5));
  f.SetDCreated(1), f.SetDCreatedDays(3), f.SetDUpdated(0), f.SetDUpdatedDays(4);
  f.SetDLastFound(1), f.SetDLastFoundDays(5), f.SetDFound(0), f.SetDFoundDays(6);
  // The last name holds quotes, a comma and a blank, which would split it into several names if
  // the list were written without quoting.
  f.Container().Assign({"Micro", "Not chosen", "Say \"hi\", all"});
  f.Terrain().Assign({"1", "4.5"});
  // An empty list has to come back empty and must not be taken for a missing key, which would
  // bring the default list.
  f.Difficulty().Assign({});
  f.SetDistance(1), f.SetDistanceValue(12.75), f.SetEmptyCoord(1);
  f.SetInCountry(1), f.SetCountry("Czechia"), f.SetInCountryState(0),
      f.SetCountryState("Kraj Vyso\xC4\x8Dina");
  f.SetWImported(1), f.SetWaypointHandling(2), f.SetWEmptyCoord(0), f.SetWPolyCoord(false);
  f.SetWUpdated(1), f.SetWUpdatedDate(EncodeDate(2024, 1, 1)), f.SetWDUpdated(0), f.SetWDUpdatedDays(9);
  f.WIgnoreNames().Assign({"Trailhead"});
  f.SetWptKind(0), f.WptNames().Assign({"Parking Area"}), f.SetWptImported(1), f.SetWptEmptyCoord(0);
  // The backslash in the second name must come back as it is, neither doubled nor read as an
  // escape.
  f.SetInPoly(1), f.PolyName() = {"a", "cat\\b"}, f.SetPolyCorrected(false);
  f.SetInRoute(0), f.RouteName() = {"r"}, f.SetRouteCorrected(false), f.SetRouteDistance(2.5);
  f.SetInPoints(1), f.PointsName() = {"p"}, f.SetPointsCorrected(false), f.SetPointsDistance(0.25);
  // The entries contain "=" themselves. A line such as have0=rating=>3 must be split at its first
  // "=", or part of the entry is lost.
  f.TagHave() = {"rating=>3", "note=a b"};
  f.TagNotHave() = {"x="};
}

TEST_F(FilterFileTest, RoundTripKeepsEveryField) {
  TGeoFilter a;
  a.LoadDefault();
  changeEverything(a);
  std::string first = env_.path("data/Mine.hxf").string();
  a.SaveToFile(first);
  // Saving also renames the filter: the name is the file name without folder and extension.
  EXPECT_EQ(a.FilterName(), "Mine");

  TGeoFilter b;
  b.LoadFromFile(first);
  EXPECT_EQ(b.FilterName(), "Mine");
  EXPECT_EQ(b.FilterFile(), first);
  std::string second = env_.path("data/again.hxf").string();
  b.SaveToFile(second);
  // The second file is written from what the load produced. A field that was written but not read
  // back would appear there with its default, and the bytes would differ.
  EXPECT_EQ(ReadFileBytes(first), ReadFileBytes(second));
  // A sample of fields, for the case that both writes dropped the same one.
  EXPECT_EQ(b.CreatedDate(), EncodeDate(2020, 1, 2));
  // 12.75 has an exact binary form, so comparing without a tolerance is sound here; the same goes
  // for 12.5, 2.25 and 0.25 elsewhere.
  EXPECT_EQ(b.DistanceValue(), 12.75);
  EXPECT_EQ(b.Container().Count(), 3);
  // Asked with a small "s" although the name was stored as "Say": the lookup ignores case.
  EXPECT_TRUE(b.Container().Contains("say \"hi\", all"));
  EXPECT_EQ(b.Difficulty().Count(), 0);
  EXPECT_EQ(b.WptKind(), 0);
  EXPECT_TRUE(b.WptNames().Contains("Parking Area"));
  EXPECT_EQ(b.PolyName(), (std::vector<std::string>{"a", "cat\\b"}));
  EXPECT_EQ(b.TagHave(), (std::vector<std::string>{"rating=>3", "note=a b"}));
  EXPECT_EQ(b.CountryState(), "Kraj Vyso\xC4\x8Dina");
  EXPECT_FALSE(b.WPolyCoord());
}

// With the kind at 2 a name list has no effect, and loading leaves it empty. The type kind is set
// to 2 here, while the waypoint kind has that value from LoadDefault.
TEST_F(FilterFileTest, IgnoredNameListsAreNotReadBack) {
  TGeoFilter a;
  a.LoadDefault();
  a.SetTypeKind(2);
  a.WptNames().Assign({"Trailhead"});
  a.SaveToFile(env_.path("data/t.hxf").string());
  TGeoFilter b;
  b.LoadFromFile(env_.path("data/t.hxf").string());
  EXPECT_EQ(b.TypeKind(), 2);
  EXPECT_EQ(b.TypeNames().Count(), 0);
  EXPECT_EQ(b.WptNames().Count(), 0);
}

TEST_F(FilterFileTest, NumbersReadWithEitherSeparatorAndOnlyWhenFinite) {
  TGeoFilter a;
  a.LoadDefault();
  a.SetDistanceValue(12.5);
  {
    // The German settings end with this block, so the file is written with a decimal comma but
    // loaded below under the fixture's own settings.
    ScopedFormatSettings german(GermanFormatSettings());
    a.SaveToFile(env_.path("data/de.hxf").string());
  }
  EXPECT_NE(ReadFileBytes(env_.path("data/de.hxf")).find("distancevalue=12,5"), std::string::npos);
  TGeoFilter b;
  b.LoadFromFile(env_.path("data/de.hxf").string());
  EXPECT_EQ(b.DistanceValue(), 12.5);

  // A separator of more than one byte (Persian and Pashto write U+066B) reads back under the same settings.
  {
    TFormatSettings persian = TFormatSettings::Invariant();
    persian.DecimalSeparator = "\xD9\xAB";
    ScopedFormatSettings scoped(persian);
    a.SetRouteDistance(2.25);
    a.SaveToFile(env_.path("data/fa.hxf").string());
    // Loaded inside the block on purpose: a separator other than point or comma is expected to be
    // understood while the same settings are in force.
    b.LoadFromFile(env_.path("data/fa.hxf").string());
  }
  // The literal is split before the 5 because a hex escape takes in all hex digits that follow;
  // "\xAB5" would be read as one escape.
  EXPECT_NE(ReadFileBytes(env_.path("data/fa.hxf"))
                .find("distancevalue=12\xD9\xAB"
                      "5"),
            std::string::npos);
  EXPECT_EQ(b.DistanceValue(), 12.5);
  EXPECT_EQ(b.RouteDistance(), 2.25);

  // Covers infinity and NaN by name, 1e999, which is too large for a double, a number with text
  // after it, and an empty value. Each must give the defaults 50 and 10; on the first pass b still
  // holds 12.5 and 2.25, so keeping the old values would fail too.
  for (const char* bad : {"inf", "nan", "1e999", "-INF", "12km", ""}) {
    loadText(b, std::string("[attr]\ndistancevalue=") + bad + "\n[route]\ndistance=" + bad + "\n");
    EXPECT_EQ(b.DistanceValue(), 50.0) << bad;
    EXPECT_EQ(b.RouteDistance(), 10.0) << bad;
  }
}

TEST_F(FilterFileTest, AFileWithFewKeysGetsTheDefaults) {
  TGeoFilter f;
  // A name belongs to the list when its value equals typekind, here 0 for both.
  loadText(f, "[attr]\ntypekind=0\n[types]\nEvent Cache=0\n");
  EXPECT_EQ(f.FilterName(), "legacy");
  EXPECT_EQ(f.TypeKind(), 0);
  EXPECT_EQ(f.TypeNames().Strings(), (std::vector<std::string>{"Event Cache"}));
  EXPECT_EQ(f.Archived(), 0);
  EXPECT_EQ(f.EmptyCoord(), 0);
  EXPECT_EQ(f.Own(), 2);
  EXPECT_EQ(f.DistanceValue(), 50.0);
  // With no database to ask, the list falls back to the seven fixed size names.
  EXPECT_EQ(f.Container().Count(), 7);
  EXPECT_EQ(f.Terrain().Count(), 9);
  EXPECT_EQ(f.CreatedDate(), EncodeDate(2024, 3, 14));
  EXPECT_TRUE(f.WPolyCoord());
  // A types section alone makes the type criterion "must".
  loadText(f, "[types]\nMulti-cache=1\nTraditional Cache=2\n");
  // The kind is taken as 1, so Multi-cache=1 matches and is kept, while Traditional Cache=2 does
  // not match and is dropped.
  EXPECT_EQ(f.TypeKind(), 1);
  EXPECT_EQ(f.TypeNames().Strings(), (std::vector<std::string>{"Multi-cache"}));
}

// Every key of a filter-set file by the names users' sets carry. A set written by hand with a value other
// than the default in each key comes back from load and save with the same value under the same name; a set
// without the keys is saved with the defaults. Only the file is looked at, so a key read or written under
// another name shows either way.
TEST_F(FilterFileTest, EveryKeyKeepsItsSectionAndName) {
  // Dates are stored as whole day numbers, so the expected text is the integer part of the date
  // value.
  const std::string yesterday = std::to_string(static_cast<int>(EncodeDate(2024, 3, 14)));
  const std::string day = std::to_string(static_cast<int>(EncodeDate(2020, 1, 2)));
  // One key of the file. Rows of one section must stand together, because the text built below
  // starts a section whenever the name changes, and a key may be listed once, because the rows are
  // counted against the keys saved.
  struct Row {
    const char* section;
    const char* key;
    std::string def;  // as the save writes it; "*": computed from the database or other keys
    std::string value;
  };
  const std::vector<Row> rows = {
      {"state", "archived", "0", "1"},
      {"state", "own", "2", "0"},
      {"state", "waypoint", "2", "1"},
      {"state", "disabled", "2", "0"},
      {"state", "found", "2", "1"},
      {"state", "havelisting", "2", "0"},
      {"state", "havecomment", "2", "1"},
      {"state", "haveattach", "2", "0"},
      {"state", "havefinal", "2", "1"},
      {"state", "familyindex", "0", "4"},
      {"state", "familyprefix", "GC", "OC"},
      {"types", "Multi-cache", "", "1"},  // the value of typekind
      {"time", "created", "2", "1"},
      {"time", "createddate", yesterday, day},
      {"time", "updated", "2", "0"},
      {"time", "updateddate", yesterday, day},
      {"time", "lastfound", "2", "1"},
      {"time", "lastfounddate", yesterday, day},
      {"time", "found", "2", "0"},
      {"time", "founddate", yesterday, day},
      {"time", "dcreated", "2", "1"},
      {"time", "dcreateddays", "7", "3"},
      {"time", "dupdated", "2", "0"},
      {"time", "dupdateddays", "7", "4"},
      {"time", "dlastfound", "2", "1"},
      {"time", "dlastfounddays", "7", "5"},
      {"time", "dfound", "2", "0"},
      {"time", "dfounddays", "7", "6"},
      {"attr", "typekind", "2", "1"},
      {"attr", "container", "*", "Micro,Small"},
      {"attr", "terr", "*", "1,4.5"},
      {"attr", "diff", "*", "2,3"},
      {"attr", "distance", "2", "1"},
      {"attr", "distancevalue", "50", "12.75"},
      {"attr", "incountry", "2", "1"},
      {"attr", "country", "", "Czechia"},
      {"attr", "instate", "2", "0"},
      {"attr", "state", "", "Praha"},
      {"attr", "emptycoord", "0", "1"},
      {"waypoint", "waypoint", "2", "1"},
      {"waypoint", "waypointhandle", "0", "2"},
      {"waypoint", "emptycoord", "2", "0"},
      {"waypoint", "polycoord", "1", "0"},
      {"waypoint", "updated", "2", "1"},
      {"waypoint", "updateddate", yesterday, day},
      {"waypoint", "dupdated", "2", "0"},
      {"waypoint", "dupdateddays", "7", "9"},
      {"waypoint", "wptkind", "2", "0"},
      {"waypoint", "wptimported", "2", "1"},
      {"waypoint", "wptempty", "2", "0"},
      {"wptignore", "Trailhead", "", "0"},
      {"wpttypes", "Parking Area", "", "0"},  // the value of wptkind
      {"poly", "inpoly", "2", "1"},
      {"poly", "nameCount", "0", "1"},
      {"poly", "name0", "", "area"},
      {"poly", "corrected", "1", "0"},
      {"route", "inroute", "2", "0"},
      {"route", "nameCount", "0", "1"},
      {"route", "name0", "", "way"},
      {"route", "distance", "10", "2.5"},
      {"route", "corrected", "1", "0"},
      {"points", "inpoints", "2", "1"},
      {"points", "nameCount", "0", "1"},
      {"points", "name0", "", "spots"},
      {"points", "distance", "10", "0.25"},
      {"points", "corrected", "1", "0"},
      {"tags", "haveCount", "0", "1"},
      {"tags", "have0", "", "rating=>3"},
      {"tags", "nothaveCount", "0", "1"},
      {"tags", "nothave0", "", "x="},
  };
  // Loads the text, saves the filter and returns the saved file as parsed keys, so the checks see
  // the file and not the filter's fields.
  auto saved = [&](const std::string& text) {
    TGeoFilter f;
    loadText(f, text);
    const std::string file = env_.path("data/saved.hxf").string();
    f.SaveToFile(file);
    TMemIniFile ini(file);
    // Without this a key saved with different capitals would still be found, and the changed name
    // would go unnoticed.
    ini.SetCaseSensitive(true);
    return ini;
  };

  // The text has one section the filter does not use, so all its criteria take their defaults.
  const TMemIniFile defaults = saved("[unrelated]\nkey=1\n");
  for (const Row& r : rows) {
    // For "*" the key just has to exist. Rows with an empty default, such as country and name0,
    // are passed over; the others must match exactly.
    if (r.def == "*") {
      EXPECT_TRUE(defaults.ValueExists(r.section, r.key)) << "[" << r.section << "] " << r.key;
    } else if (!r.def.empty() || std::string(r.key).find("Count") != std::string::npos) {
      // The fallback text differs from each expected value, so an absent key cannot pass for an
      // empty one.
      EXPECT_EQ(defaults.ReadString(r.section, r.key, "<missing>"), r.def)
          << "[" << r.section << "] " << r.key;
    }
  }

  std::string text;
  std::string section;
  for (const Row& r : rows) {
    // Writes a header when the section differs from the previous row's, so the eleven state rows
    // share one [state] line.
    if (r.section != section)
      text += "[" + (section = r.section) + "]\n";
    text += std::string(r.key) + "=" + r.value + "\n";
  }
  const TMemIniFile full = saved(text);
  for (const Row& r : rows)
    EXPECT_EQ(full.ReadString(r.section, r.key, "<missing>"), r.value) << "[" << r.section << "] " << r.key;
  std::vector<std::string> sections;
  full.ReadSections(sections);
  // All rows were looked up above, so if the total also equals the number of rows, the file holds
  // no further key, for example an old name written beside the new one.
  size_t keys = 0;
  for (const std::string& s : sections) {
    std::vector<std::string> k;
    full.ReadSection(s, k);
    keys += k.size();
  }
  EXPECT_EQ(keys, rows.size()) << "no key of another name";
}

TEST_F(FilterFileTest, OlderKeysAreConverted) {
  TGeoFilter f;
  // In the older form 1 means "up to" and 0 "above", and a level includes its half step. Up to 2
  // therefore ends at 2.5, and above 3 starts at 4, since 3.5 still belongs to level 3.
  loadText(f, "[attr]\nterrain=1\nterrainvalue=2\ndifficulty=0\ndifficultyvalue=3\n");
  EXPECT_EQ(f.Terrain().CommaText(), "1,1.5,2,2.5");
  EXPECT_EQ(f.Difficulty().CommaText(), "4,4.5,5");
  loadText(f, "[attr]\nterrain=0\nterrainvalue=5\n");
  EXPECT_EQ(f.Terrain().Count(), 0);
  loadText(f, "[attr]\nterrain=1\nterrainvalue=9\nterr=2,3\n");
  EXPECT_EQ(f.Terrain().CommaText(), "2,3");  // the current key wins
  // Levels far outside 1 to 5: "up to" keeps every grade, "above" none.
  loadText(f, "[attr]\nterrain=1\nterrainvalue=2147483647\ndifficulty=0\ndifficultyvalue=2147483647\n");
  // Nine grades are the full range from 1 to 5 in half steps. The level is the largest 32-bit
  // integer, so adding to it as an int during conversion would overflow.
  EXPECT_EQ(f.Terrain().Count(), 9);
  EXPECT_EQ(f.Difficulty().Count(), 0);

  // Older keys and the [wptignore] section are merged into one list. The values 0 and -1 put a
  // type on it, and 1 leaves it off, so parking and Other are missing from the result.
  loadText(f, "[waypoint]\nfinal=0\nparking=1\ntrailhead=-1\n[wptignore]\nQuestion to Answer=0\nOther=1\n");
  EXPECT_EQ(f.WIgnoreNames().Strings(),
            (std::vector<std::string>{"Final Location", "Question to Answer", "Trailhead"}));

  loadText(f, "[state]\nfinal=1\n");
  EXPECT_EQ(f.WptKind(), 1);
  EXPECT_EQ(f.WptNames().Strings(), (std::vector<std::string>{"Final Location"}));
  // Once wptkind is present the older final key is not converted, so no name is added.
  loadText(f, "[state]\nfinal=1\n[waypoint]\nwptkind=0\n");
  EXPECT_EQ(f.WptKind(), 0);
  EXPECT_EQ(f.WptNames().Count(), 0);

  // One older key can stand for several type names: multi and event give five together, among them
  // Cache In Trash Out Event. The waypoint key in [type] also wins over the one in [waypoint], so
  // the result is 0; the next load, without [type], gives 1.
  loadText(f, "[type]\nmulti=1\nevent=1\nmystery=0\nwaypoint=0\n[waypoint]\nwaypoint=1\n");
  EXPECT_EQ(f.TypeKind(), 1);
  EXPECT_EQ(f.TypeNames().Count(), 5);
  EXPECT_TRUE(f.TypeNames().Contains("Cache In Trash Out Event"));
  EXPECT_FALSE(f.TypeNames().Contains("Unknown Cache"));
  EXPECT_EQ(f.WImported(), 0);
  loadText(f, "[waypoint]\nwaypoint=1\n");
  EXPECT_EQ(f.WImported(), 1);
}

TEST_F(FilterFileTest, NamedSets) {
  RecordingMessages messages;
  TGeoFilter f;
  f.LoadDefault();
  f.SetIsFound(1);
  // An empty name stands for "Default". This file is saved with found=1, which matters for the
  // check after the failed load below.
  f.SaveToName("");
  EXPECT_TRUE(fs::exists(env_.path("data/Default.hxf")));
  f.SaveToName("Found ones");
  TGeoFilter g;
  g.LoadFromName("Found ones");
  EXPECT_EQ(g.FilterName(), "Found ones");
  EXPECT_EQ(g.IsFound(), 1);

  // An unknown name gives the built-in defaults under the name "Default". Default.hxf is not read
  // for this, or found would be 1 and not 2.
  g.LoadFromName("nothing here");
  EXPECT_EQ(g.FilterName(), "Default");
  EXPECT_EQ(g.IsFound(), 2);
  // Placed one level above the data folder with found=1, so a load that followed "../" out of the
  // folder would show.
  env_.writeFile("evil.hxf", "[state]\nfound=1\n");
  g.LoadFromName("../evil");
  EXPECT_EQ(g.IsFound(), 2);

  // A slash, a path with a backslash, a reserved Windows device name and a character Windows
  // forbids in file names. Each must be refused with one message and an EFilterAbort.
  for (const char* bad : {"a/b", "..\\x", "con", "what?"}) {
    EXPECT_THROW(f.SaveToName(bad), EFilterAbort) << bad;
  }
  // Four messages for four refused saves also means that the two failed loads above reported
  // nothing.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 4u);
  EXPECT_EQ(messages.named("MyErrorMessage")[0], "MyErrorMessage(Invalid name: a/b)");
  EXPECT_FALSE(fs::exists(env_.path("a")));
}

// A set listed from a file with an upper-case extension loads by its listed name, and saving it writes that
// file instead of a second one of the same name.
TEST_F(FilterFileTest, ASetWithAnUpperCaseExtensionLoadsAndSavesByItsName) {
  const fs::path onDisk = env_.writeFile("data/Found.HXF", "[state]\nfound=1\n");
  TGeoFilter f;
  f.LoadFromName("Found");
  EXPECT_EQ(f.FilterName(), "Found");
  EXPECT_EQ(f.IsFound(), 1);
  f.SetIsFound(0);
  f.SaveToName("Found");
  // On a file system that tells capitals apart, a second file written beside Found.HXF would show
  // here.
  EXPECT_FALSE(fs::exists(env_.path("data/Found.hxf")));
  TGeoFilter g;
  // Read by its full path into a new filter, which proves that the 0 reached the original file.
  g.LoadFromFile(onDisk.string());
  EXPECT_EQ(g.IsFound(), 0);
}

TEST_F(FilterFileTest, UnwritableFolderRaises) {
  TGeoFilter f;
  f.LoadDefault();
  // A regular file stands where the path needs a folder, so creating x.hxf below it fails whatever
  // rights the user running the tests has.
  env_.writeFile("data/plainfile", "x");
  EXPECT_THROW(f.SaveToFile(env_.path("data/plainfile").string() + "/x.hxf"), std::runtime_error);
}

TEST(FilterCommaTextTest, QuotesAndBlanks) {
  // A blank, a comma or a quote makes an item quoted, with inner quotes doubled. The empty last
  // item leaves nothing after the final comma, and reading must turn that comma back into an empty
  // item.
  EXPECT_EQ(ToCommaText({"a", "b c", "d,e", "q\"x", ""}), "a,\"b c\",\"d,e\",\"q\"\"x\",");
  EXPECT_EQ(FromCommaText("a,\"b c\",\"d,e\",\"q\"\"x\","),
            (std::vector<std::string>{"a", "b c", "d,e", "q\"x", ""}));
  // Unquoted blanks separate too, as the platform's lists read comma text.
  EXPECT_EQ(FromCommaText(" Not chosen,Micro "), (std::vector<std::string>{"Not", "chosen", "Micro"}));
  EXPECT_EQ(FromCommaText(""), std::vector<std::string>{});
  // A list with one empty item needs the quotes, since empty text already means a list without
  // items.
  EXPECT_EQ(ToCommaText({""}), "\"\"");
}

}  // namespace
}  // namespace hx::test
