/*
 * Exercises the import of lab-cache files under a parent cache, from choosing child codes to what
 * ends up in the database and the result window. Each fixture test builds a small GPX text, writes
 * it to a file and imports it beneath one saved parent. The outcome is then read back with SQL,
 * import tags, counters and warning lines. Database and counters carry over between imports within
 * a test, so the order of imports matters.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/geo/geo.h"
#include "services/import/importlab.h"
#include "tests/services/import/import_fixture.h"

namespace hx::test {
namespace {

// Every point is called "x", so the stored name must come from groundspeak:name. The host in the
// link decides whether the file passes as a lab file. The closing waypoint has no cache element
// and must add nothing to the counts the tests check.
std::string labGpx(const std::vector<std::string>& names, const std::string& host = "labs.geocaching.com") {
  std::string out =
      "<?xml version=\"1.0\"?>\n<gpx xmlns:groundspeak=\"http://www.groundspeak.com/cache/1/0\">"
      "<metadata><link href=\"https://" +
      host + "/\"/></metadata>";
  for (size_t i = 0; i < names.size(); ++i)
    out += "<wpt lat=\"50." + std::to_string(i) +
           "\" lon=\"14.5\"><name>x</name><extensions>"
           "<groundspeak:cache><groundspeak:name>" +
           names[i] +
           "</groundspeak:name>"
           "<groundspeak:short_description>short " +
           names[i] +
           "</groundspeak:short_description>"
           "<groundspeak:long_description>long</groundspeak:long_description></groundspeak:cache>"
           "</extensions></wpt>";
  return out + "<wpt lat=\"1\" lon=\"2\"><name>no cache element</name></wpt></gpx>";
}

class LabTest : public ImportTest {
 protected:
  // The parent is saved because the action test passes only its code, not the object. Author,
  // difficulty, country and state are the values a stored lab cache is expected to take over.
  LabTest() {
    parent_.SetDefault();
    parent_.SetID("GC1PAR");
    parent_.SetName("Parent");
    parent_.SetAuthor("Owner");
    parent_.SetDifficulty("2.5");
    parent_.CountryState("Czechia", "Prague");
    parent_.Save();
  }
  bool import(const std::string& content, const std::string& name = "lab.gpx") {
    return ImportLabFile(env_.writeFile(name, content).string(), &parent_);
  }
  // Occupies the first n child codes with caches that are not named like any lab point, so an
  // import cannot match them by name and has to move on.
  void takeCodes(int n) {
    for (int i = 0; i < n; ++i) {
      TGeo g;
      g.SetDefault();
      g.SetID(LabChildCode("GC1PAR", i));
      g.Save();
    }
  }
  TGeo parent_;
};

TEST(LabChildCode, RunsThroughTheAlphabetWithoutLookAlikes) {
  EXPECT_EQ(LabChildCode("GC1", 0), "GC1-0");
  // The suffix counts in base 31: ten digits plus the 21 letters left without I, L, O, S and U.
  // Index 30 is the last single character, 31 becomes "10", and 960 = 30 * 31 + 30 becomes "ZZ".
  EXPECT_EQ(LabChildCode("GC1", 30), "GC1-Z");
  EXPECT_EQ(LabChildCode("GC1", 31), "GC1-10");
  EXPECT_EQ(LabChildCode("GC1", 960), "GC1-ZZ");
  std::set<std::string> codes;
  for (int i = 0; i < kLabChildCodes; ++i) {
    std::string c = LabChildCode("P", i);
    // The search starts at 2 to skip the "P-" prefix.
    EXPECT_EQ(c.find_first_of("ILOSU", 2), std::string::npos) << c;
    codes.insert(c);
  }
  EXPECT_EQ(codes.size(), 961u);
}

TEST_F(LabTest, StoresUnderFreeChildCodesAndUpdatesInPlace) {
  takeCodes(1);  // GC1PAR-0 is another cache already
  ASSERT_TRUE(import(labGpx({"Stage A", "Stage B"})));
  EXPECT_EQ(text("SELECT group_concat(id || '|' || name || '|' || cachetype || '|' || cachesize || '|' || "
                 "author || '|' || difficulty || '|' || country || '|' || state, ';') FROM "
                 "(SELECT * FROM geocache WHERE name LIKE 'Stage%' ORDER BY id)"),
            "GC1PAR-1|Stage A|Lab Cache|Other|Owner|2.5|Czechia|Prague;"
            "GC1PAR-2|Stage B|Lab Cache|Other|Owner|2.5|Czechia|Prague");
  EXPECT_EQ(tags("GC1PAR-1", "import"), "lab.gpx");
  EXPECT_EQ(InfoForm().gccountadd, 2);
  // Stage B is found by its name and keeps GC1PAR-2, although it now comes first in the file. The
  // count of 3 is the occupied code plus the two stages, and the counter, not cleared in between,
  // stays at 2.
  ASSERT_TRUE(import(labGpx({"Stage B"}), "again.gpx"));
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id LIKE 'GC1PAR-%'"), 3);
  EXPECT_EQ(tags("GC1PAR-2", "import"), "again.gpx");
  EXPECT_EQ(InfoForm().gccountadd, 2);
}

// The empty name is stored as "Unknown", so the second import has to match on that; comparing the
// empty text would add GC1PAR-1.
TEST_F(LabTest, APointWithoutANameIsUpdatedInPlaceAgain) {
  ASSERT_TRUE(import(labGpx({""})));
  ASSERT_TRUE(import(labGpx({""}), "again.gpx"));
  EXPECT_EQ(text("SELECT group_concat(id || '|' || name, ';') FROM geocache WHERE id LIKE 'GC1PAR-%'"),
            "GC1PAR-0|Unknown");
  EXPECT_EQ(tags("GC1PAR-0", "import"), "again.gpx");
}

TEST_F(LabTest, The32ndCandidateAndAFullParent) {
  // Takes indexes 0 to 30, which leaves index 31, "GC1PAR-10", as the first free code.
  takeCodes(31);
  ASSERT_TRUE(import(labGpx({"Stage A"})));
  EXPECT_EQ(text("SELECT id FROM geocache WHERE name='Stage A'"), "GC1PAR-10");
  takeCodes(kLabChildCodes);
  // Running out of codes does not fail the import: it returns true, stores nothing for the point
  // and leaves one warning.
  ASSERT_TRUE(import(labGpx({"Stage C"})));
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE name='Stage C'"), 0);
  ASSERT_EQ(warningLines().size(), 1u);
  EXPECT_NE(warningLines()[0].find("No free code"), std::string::npos);
}

TEST_F(LabTest, AFileWithoutTheLabSiteIsConfirmed) {
  messages.confirmAnswer = mrNo;
  EXPECT_FALSE(import(labGpx({"Stage A"}, "example.org")));
  EXPECT_EQ(warningLines(), std::vector<std::string>{"#lab.gpx: Is not a GPX with LAB caches!"});
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE name='Stage A'"), 0);
  messages.confirmAnswer = mrYes;
  EXPECT_TRUE(import(labGpx({"Stage A"}, "example.org")));
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE name='Stage A'"), 1);
  // The answer is still mrYes, so it is the missing parent that makes this import fail.
  EXPECT_FALSE(ImportLabFile(env_.path("lab.gpx").string(), nullptr));
}

// A lab point whose position cannot be leaves the lab cache where it was, and the result window says so.
TEST_F(LabTest, APositionThatCannotBeIsNotStored) {
  auto lab = [](const std::string& lat) {
    return "<gpx><link href=\"https://labs.geocaching.com/\"/><wpt lat=\"" + lat +
           "\" lon=\"14.5\"><groundspeak:cache><groundspeak:name>Stage A</groundspeak:name>"
           "</groundspeak:cache></wpt></gpx>";
  };
  ASSERT_TRUE(import(lab("50.25")));
  for (const std::string lat : {"NaN", "1e999", "-90.5"}) {
    // The full list of warnings is compared below, so those of the previous round must go first.
    InfoForm().Clear();
    ASSERT_TRUE(import(lab(lat)));
    EXPECT_EQ(text("SELECT x || '|' || y FROM geocache WHERE id='GC1PAR-0'"), "50.25|14.5") << lat;
    EXPECT_EQ(warningLines(),
              std::vector<std::string>{"#GC1PAR-0: Impossible coordinates not stored (" + lat + ", 14.5)"});
  }
}

TEST_F(LabTest, TheActionWithoutAFocusedLineShowsTheResultWindow) {
  int shown = 0;
  InfoDialogShower() = [&] {
    ++shown;
    return 1;
  };
  // An empty code means no parent: the result window still appears, but no file is asked for.
  ImportLabActionExecute("", nullptr);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(messages.called("OpenFilesDlg"));
  messages.chosenFile = env_.writeFile("in/lab.gpx", labGpx({"Stage A"})).string();
  ImportLabActionExecute("GC1PAR", nullptr);
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE name='Stage A'"), 1);
}

}  // namespace
}  // namespace hx::test
