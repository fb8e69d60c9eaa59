// The database search into the working list, and the small rules of the point dialogs.

#include "model/pointsearch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/db/squdf.h"
#include "core/util/dates.h"
#include "model/pointedit.h"
#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

// Fills the working database with caches that differ in just the points the searches look at:
// accents, type, position, author, listing and logs. Tests compare the list as one string, so
// changing a stored row shifts several expectations.
class PointSearchTest : public WorkListTest {
 protected:
  void SetUp() override {
    // Comes before the INSERT below, whose SQL calls dozlib to pack the log texts.
    RegisterUdf(db().DB());
    // GC1A and GC12 form a pair: similar names with and without accents, and positions 0.0005
    // degrees apart, so one coordinate search can hit both.
    storeCache("GC1A", "Žluťoučký kůň", "Traditional Cache", 45000, "50.1", "14.2");
    storeCache("GC12", "Zluty kun", "Multi-cache", 45000, "50.1005", "14.2005");
    storeCache("GC2B", "Bridge", "Traditional Cache", 45000, "49", "16");
    storeCache("OX1", "Tower", "Traditional Cache", 45000, "48", "17");
    storeWpt("GC2B", "P1", "Parking Area", "Horní parkoviště");
    storeWpt("GC2B", "P2", "Parking Area", "Dolni parkoviste");
    db().ExecSQL("UPDATE geocache SET author='Jiří' WHERE id='GC2B'");
    TGeo g;
    g.LoadByGC("OX1");
    g.UpdateListing("<p>Věž u řeky</p>", "", "", 1, 1);
    db().ExecSQL(
        "INSERT INTO geolog (id, finder, logtext) VALUES ('GC12', 'Pétra', dozlib('Díky za keš')),"
        " ('GC1A', 'Karel', dozlib('TFTC'))");
  }
  // Empties the list first so that hits of an earlier search cannot mix in, then gives the list's
  // shape followed by " @" and the focused id, or nothing after the shape when no node has the
  // focus.
  std::string search(TSearchKind kind, const std::string& text, bool wpt = false) {
    list.DeleteListExecute();
    SearchDatabase(db(), list, kind, text, wpt);
    return shape() + (list.FocusedNode() ? " @" + list.FocusedNode()->rec.id : "");
  }
};

// Accents and case are folded on both sides: "Žlutý" becomes zluty and finds "Zluty kun", but not
// "Žluťoučký", which folds to zlutoucky; "zlut" finds both. Waypoint names count only when wpt is
// set. N 50° 06.000 E 014° 12.000 is 50.1, 14.2, where both caches lie, while 50, 14 is too far
// off. Text that is no position finds nothing. The focus ends on the last cache of the list.
TEST_F(PointSearchTest, EveryKindFindsItsCachesWithoutRegardToAccents) {
  struct Case {
    TSearchKind kind;
    const char* text;
    bool wpt;
    const char* expect;
  } cases[] = {
      {TSearchKind::ID, "GC1", false, "GC1A GC12 @GC12"},
      {TSearchKind::Name, "zlut", false, "GC12 GC1A @GC1A"},
      {TSearchKind::Name, "Žlutý", false, "GC12 @GC12"},
      {TSearchKind::Name, "parkoviště", false, ""},
      {TSearchKind::Name, "parkoviste", true, "GC2B(P1,P2) @GC2B"},
      {TSearchKind::Author, "jiri", false, "GC2B(P1,P2) @GC2B"},
      {TSearchKind::Listing, "vez u", false, "OX1 @OX1"},
      {TSearchKind::LogWriter, "petra", false, "GC12 @GC12"},
      {TSearchKind::LogText, "dIkY", false, "GC12 @GC12"},
      {TSearchKind::Coordinates, "N 50° 06.000 E 014° 12.000", false, "GC12 GC1A @GC1A"},
      {TSearchKind::Coordinates, "N 50 E 14", false, ""},
      {TSearchKind::Coordinates, "not a place", false, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expect, search(c.kind, c.text, c.wpt)) << c.text;
}

TEST_F(PointSearchTest, WaypointHitsOfAPositionAddTheirCacheOnce) {
  // GC2B itself lies at 49, 16, so the hit comes from its two waypoints. Both match, yet the cache
  // appears once with both below it.
  EXPECT_EQ("GC2B(P1,P2) @GC2B", search(TSearchKind::Coordinates, "50.5 14.5", true));
  EXPECT_EQ("", search(TSearchKind::Coordinates, "50.5 14.5", false));
}

TEST_F(PointSearchTest, FilteredSearchAddsOnlyWhatPassesTheFilter) {
  // The filter lets the traditional GC1A through and stops the multi-cache GC12. It stays set for
  // the second search as well, where FindFilter alone decides whether it applies.
  list.SetGUIfilter(traditionalAndFinals(0));
  list.FindFilter = true;
  EXPECT_EQ("GC1A @GC1A", search(TSearchKind::ID, "GC1"));
  list.FindFilter = false;
  EXPECT_EQ("GC1A GC12 @GC12", search(TSearchKind::ID, "GC1"));
}

TEST_F(PointSearchTest, AListedCacheIsSelectedNotAddedTwice) {
  search(TSearchKind::ID, "GC1A");
  // Clears what the first search may have selected, so the count below comes from the second
  // search. That one hits GC1A, already listed and therefore selected, and GC12, which is added
  // without being selected.
  list.ClearSelection();
  SearchDatabase(db(), list, TSearchKind::ID, "GC1", false);
  EXPECT_EQ("GC1A GC12", shape());
  EXPECT_EQ(1, list.SelectedCount());
  EXPECT_TRUE(list.NodeIsSelected(list.GetFirst()));
}

TEST(SearchHistory, KeepsNineteenAfterTwentyOne) {
  std::vector<std::string> h;
  // Up to 20 entries are kept. The 21st makes the list too long and it is cut to 19, not 20: with
  // the newest in front, 21 down to 3 remain, and 1 and 2 are gone.
  for (int i = 1; i <= 21; ++i) {
    AddSearchHistory(h, std::to_string(i));
    EXPECT_EQ(i <= 20 ? size_t(i) : 19u, h.size()) << i;
  }
  EXPECT_EQ("21", h.front());
  EXPECT_EQ("3", h.back());
  // A repeated text is added again and not merged with the equal entry in front, so the size grows
  // from 19 to 20.
  AddSearchHistory(h, "21");
  EXPECT_EQ(20u, h.size());
}

class PointCheckTest : public WorkListTest {};

// GC and WM codes are trimmed and put in upper case, while "ox1abc" stays as typed. The lookup for
// an existing point uses the normalised id, so "gc1ab" collides with the stored GC1AB.
TEST_F(PointCheckTest, PointIdsAreNormalisedAndCheckedWhereTheyMustBe) {
  storeCache("GC1AB", "One", "Traditional Cache", 45000);
  struct Case {
    const char* typed;
    const char* orig;
    bool isNew;
    const char* id;
    const char* error;
  } cases[] = {
      {" gc2ab ", "GC1AB", false, "GC2AB", ""},
      {"wm12", "GC1AB", false, "WM12", ""},
      {"ox1abc", "GC1AB", false, "ox1abc", ""},
      {"gc1ab", "GC9", false, "GC1AB", "This point ID does exists in the database!"},
      {"G C", "GC9", false, "G C", "Invalid point ID!"},
      // Keeping the code passes unchecked, even one that would not pass now.
      {"junk code", "junk code", false, "junk code", ""},
      // A new point is always checked.
      {"GC", "GC", true, "GC", "Invalid point ID!"},
      {"GC1AB", "GC", true, "GC1AB", "This point ID does exists in the database!"},
      {"gc77", "GC", true, "GC77", ""},
  };
  for (const Case& c : cases) {
    // CheckPointID rewrites its argument, so it gets a copy; an empty answer means the id is
    // accepted.
    std::string id = c.typed;
    EXPECT_EQ(c.error, CheckPointID(db(), id, c.orig, c.isNew)) << c.typed;
    EXPECT_EQ(c.id, id) << c.typed;
  }
}

// The prefix is padded to two characters in place even when it is refused. A leading space counts
// as not filled, so " F" fails while "F" becomes "F " and passes.
TEST_F(PointCheckTest, PrefixesArePaddedAndMustBeFilledAndUnique) {
  storeCache("GC1AB", "One", "Traditional Cache", 45000);
  // With its own key as editKey a waypoint may keep its prefix. Key 0 or a different key makes the
  // same prefix a duplicate.
  const int64_t pk = storeWpt("GC1AB", "PK", "Parking Area");
  struct Case {
    const char* prefix;
    int64_t editKey;
    const char* padded;
    const char* error;
  } cases[] = {
      {"F", 0, "F ", ""},
      {" F", 0, " F", "Please, fill the Prefix field!"},
      {"", 0, "  ", "Please, fill the Prefix field!"},
      {"PK", 0, "PK", "The Prefix must be unique!"},
      {"PK", pk, "PK", ""},
      {"PK", pk + 100, "PK", "The Prefix must be unique!"},
  };
  for (const Case& c : cases) {
    std::string prefix = c.prefix;
    EXPECT_EQ(c.error, CheckWptPrefix(db(), "GC1AB", prefix, c.editKey)) << c.prefix;
    EXPECT_EQ(c.padded, prefix) << c.prefix;
  }
}

// The second character runs 0 to 9, then A to Z, and goes from Z back to 0 without touching the
// first. A blank, missing or lower-case one starts at 1. A name that ends with the old character
// has it replaced (Step5, Step6); otherwise the new one is appended (Final, FinalA).
TEST(PrefixStep, PrefixAndNameStepTogether) {
  struct Case {
    const char* prefix;
    const char* name;
    const char* nextPrefix;
    const char* nextName;
  } cases[] = {
      {"F9", "Final", "FA", "FinalA"},
      {"FA", "FinalA", "FB", "FinalB"},
      {"FZ", "Stage", "F0", "Stage0"},
      {"F ", "Final", "F1", "Final1"},
      {"F", "", "F1", "1"},
      {"F5", "Step5", "F6", "Step6"},
      {"Fa", "x", "F1", "x1"},
  };
  for (const Case& c : cases) {
    std::string prefix = c.prefix, name = c.name;
    IncPrefixName(prefix, name);
    EXPECT_EQ(c.nextPrefix, prefix) << c.prefix;
    EXPECT_EQ(c.nextName, name) << c.prefix;
  }
}

TEST(FoundState, TextOfTheDayAndTime) {
  ScopedFormatSettings format;
  // Day 0 means not found, whatever the time says; 0.5 is noon.
  EXPECT_EQ("Not found", FoundStateText(0, 0.5));
  EXPECT_EQ("Found at   01.05.2024 14:30", FoundStateText(EncodeDate(2024, 5, 1), EncodeTime(14, 30, 0, 0)));
}

}  // namespace
}  // namespace hx::test
