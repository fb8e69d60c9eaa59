/*
 * Checks how the list view turns lines into cell texts, sort orders, colours and images, and how
 * it caches script results. One fixture shares a configuration record, a column set, a map of tag
 * values and the view built on that set. Tests fill the set, call RebuildColumns so the view takes
 * over columns and sorting, then ask for a cell or a comparison. Free functions such as
 * ColumnFieldText and CompareLines are also called directly, with a record and the configuration.
 * Counters for tag reads and script calls show whether a cell was worked out anew or came from the
 * cache.
 */
#include "model/geocolview.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>

#include "core/base/configrec.h"
#include "core/coord/gpscoord.h"
#include "tests/model/geocol_fixture.h"
#include "tests/support/formatsettings_fixture.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

using test::ColumnEnv;
using test::FakeScriptHost;

class ListDisplayTest : public ::testing::Test {
 protected:
  // config_ receives the address of cfg_, so the formats set in the body, and the changes tests
  // make to cfg_ later, go to that same record.
  ListDisplayTest() : config_(&cfg_) {
    cfg_.dateformat = "yyyy-mm-dd";
    cfg_.timeformat = "hh:nn";
  }

  // One column per id, in id order, plus an id without meaning.
  void allColumns() {
    for (int id = -1; id <= ci_custom; ++id)
      addColumn(static_cast<TColId>(id));
    addColumn(static_cast<TColId>(55));
  }
  // The set takes ownership of the column. The returned pointer is for further setup and must not
  // be used after set_.Clear().
  TColRec* addColumn(TColId id, const std::string& script = "") {
    auto c = std::make_unique<TColRec>();
    c->setId(id);
    c->setCategory("Rating");
    if (!script.empty())
      c->SetScriptName(script);
    // Taken before the move, since c is null once the set has the column.
    TColRec* p = c.get();
    set_.Add(std::move(c));
    return p;
  }
  // Gives -1 when no column has the id. CellText answers that index with an empty text, so a
  // missing column would show up as a wrong text and not as a crash.
  int indexOf(TColId id) const {
    for (int i = 0; i < set_.Count(); ++i)
      if (set_.Items(i)->id() == id)
        return i;
    return -1;
  }

  ColumnEnv env_;
  FakeScriptHost host_;
  test::ScopedFormatSettings fs_;
  // Members are built in the order they are declared: cfg_ has to stand before config_, and set_
  // before view_, because the later one is constructed from the earlier one.
  TConfigRec cfg_;
  ScopedConfigRec config_;
  TColList set_;
  std::map<std::string, std::string> tags_;  // code -> values of "Rating"
  // Counts the calls of the tag lookup, so a test can tell a cell served from the cache from one
  // that was built again.
  int tagReads_ = 0;
  TListDisplay view_{set_};

  void SetUp() override {
    // An id without an entry in tags_ gets an empty string, as the map's index operator inserts
    // one. The lookup captures this, so view_ may use it only while the fixture lives.
    view_.SetTagLookup([this](const TTreeRec& rec, const std::string& category) {
      ++tagReads_;
      EXPECT_EQ(category, "Rating");
      return tags_[rec.id];
    });
  }
};

// Moments are day numbers with the time as a fraction: 45002.25 is two days after 45000, at 06:00,
// which the updated column shows as 2023-03-17 06:00.
void FillCache(TTreeRec& r) {
  r.id = "GC12AB";
  r.idnum = 100;
  r.info = "TMA2";
  r.name = "Old Mill";
  r.author = "Ann";
  r.created = 45000;  // 2023-03-15
  r.found = 45000.5;  // 12:00
  r.isfound = true;
  r.cachestatus = 1;
  r.comment = true;
  r.listing = true;
  r.haveattach = true;
  r.x = 50.5;
  r.y = 14.25;
  r.distance = 12.34;
  r.guid = "g-1";
  r.cachetype = "Traditional Cache";
  r.cachesize = "Micro";
  r.diff = "1.5";
  r.terr = "2";
  r.lastfound = 45001;
  r.updated = 45002.25;
  r.country = "Czechia";
  r.state = "Praha";
}

void FillUserFinal(TTreeRec& r) {
  r.id = "GC12AB";
  r.iswaypoint = r.isuserwaypoint = r.isfinal = true;
  r.isvisitedWaypoint = true;
  r.comment = true;
  r.prefixid = "FI";
  r.info = "F";
  r.name = "Final (Old Mill)";
  r.author = "ignored";
  r.lastfound = 45001;
  r.found = 45000;
}

// The status text of a cache is built by position: the status mark, a dot for a comment, an o for
// a listing, then ~ for an attachment. Status 1 with those three gives "-.o~". An unset flag
// leaves a blank between marks, so status 2 with only the last mark gives "#  &".
TEST_F(ListDisplayTest, ColumnTextsOfCacheAndWaypointLines) {
  allColumns();
  TListNode cache, wpt, dummy, wm;
  FillCache(cache.rec);
  FillUserFinal(wpt.rec);
  dummy.rec.dummy = true;
  dummy.rec.id = "GC9";
  dummy.rec.name = "Missing";
  // Info and x are set so that the empty info and distance cells show the dummy flag at work, not
  // a lack of data.
  dummy.rec.info = "TMA2";
  dummy.rec.x = 1;
  wm.rec.id = "WM123";
  wm.rec.info = "X";
  wm.rec.cachestatus = 2;
  // With both flags set the last mark is &, where an attachment alone gives ~.
  wm.rec.havertf = wm.rec.haveattach = true;
  tags_["GC12AB"] = "five\r\nfour";

  struct Case {
    const TListNode* node;
    TColId id;
    std::string want;
  };
  const Case cases[] = {
      {&cache, ci_cat, "five, four"},
      {&cache, ci_none, ""},
      {&cache, ci_id, "GC12AB"},
      {&cache, ci_info, "TMA2"},
      {&cache, ci_status, "-.o~"},
      {&cache, ci_distance, "12.3"},
      {&cache, ci_found, "2023-03-15 12:00"},
      {&cache, ci_name, "Old Mill"},
      {&cache, ci_author, "Ann"},
      {&cache, ci_created, "2023-03-15"},
      {&cache, ci_coords, FormatCoordNum(50.5, 14.25)},
      {&cache, ci_GUID, "g-1"},
      {&cache, ci_type, "Traditional Cache"},
      {&cache, ci_size, "Micro"},
      {&cache, ci_diff, "1.5"},
      {&cache, ci_terr, "2"},
      {&cache, ci_lastfound, "2023-03-16"},
      {&cache, ci_updated, "2023-03-17 06:00"},
      {&cache, ci_country, "Czechia"},
      {&cache, ci_state, "Praha"},
      {&cache, ci_custom, " "},
      {&cache, static_cast<TColId>(55), ""},
      // A final user waypoint without a position; cache-only columns stay empty.
      {&wpt, ci_id, "= FI"},
      {&wpt, ci_info, "F"},
      {&wpt, ci_status, "@."},
      {&wpt, ci_distance, ""},
      {&wpt, ci_found, ""},
      {&wpt, ci_author, ""},
      {&wpt, ci_lastfound, ""},
      {&wpt, ci_created, ""},
      {&wpt, ci_updated, ""},
      {&wpt, ci_cat, ""},
      {&wpt, ci_coords, "???"},
      // A dummy line shows only its code and name.
      {&dummy, ci_id, "GC9"},
      {&dummy, ci_name, "Missing"},
      {&dummy, ci_info, ""},
      {&dummy, ci_distance, ""},
      {&dummy, ci_custom, ""},
      {&wm, ci_info, ""},
      {&wm, ci_status, "#  &"},
  };
  // No column here has a script, so the shown text equals the original text, the background stays
  // at -1 for no colour of its own, and there are no pictures.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node->rec.id + " id " + std::to_string(c.id));
    TCellContent cell = view_.CellText(c.node, indexOf(c.id));
    EXPECT_EQ(cell.text, c.want);
    EXPECT_EQ(cell.origText, c.want);
    EXPECT_EQ(cell.background, -1);
    EXPECT_TRUE(cell.pictures.empty());
  }
  // An index just past the last column and a negative one both give an empty text.
  EXPECT_EQ(view_.CellText(&cache, set_.Count()).text, "");
  EXPECT_EQ(view_.CellText(&cache, -1).text, "");

  // The other code marks of waypoint lines, the other status texts, miles.
  TListNode w;
  // Two flags choose the mark in front of the prefix: neither gives +, the user flag alone gives
  // *, the final flag alone gives the non-ASCII mark, and both together give the = seen in the
  // table above.
  w.rec.iswaypoint = true;
  w.rec.prefixid = "PK";
  EXPECT_EQ(ColumnFieldText(w.rec, ci_id, cfg_), "+ PK");
  w.rec.isuserwaypoint = true;
  EXPECT_EQ(ColumnFieldText(w.rec, ci_id, cfg_), "* PK");
  w.rec.isuserwaypoint = false;
  w.rec.isfinal = true;
  EXPECT_EQ(ColumnFieldText(w.rec, ci_id, cfg_), "\xE2\x89\xA1 PK");
  cache.rec.cachestatus = 3;
  cache.rec.havertf = true;
  EXPECT_EQ(ColumnFieldText(cache.rec, ci_status, cfg_), "?.o&");
  // 12.34 km divided by 1.609 is 7.67, shown with one decimal as 7.7.
  cfg_.metricsystem = 1;
  EXPECT_EQ(ColumnFieldText(cache.rec, ci_distance, cfg_), "7.7");
}

// Clearing only the found day (UpdateFoundDate) leaves the stored time of the find: the line's found moment
// is then that time alone, which is no found date to show.
TEST_F(ListDisplayTest, FoundColumnEmptyWithoutFoundDay) {
  TTreeRec r;
  FillCache(r);
  r.isfound = false;
  // Half a day with day number zero: a value above zero, so testing the field for zero alone would
  // not recognise the missing day.
  r.found = 0.5;
  EXPECT_EQ(ColumnFieldText(r, ci_found, cfg_), "");
}

// The four lines hold different values per field, so most columns give an order of their own. In
// the status column GC100 and OC5 tie as blank and keep their input order. Status 2 then comes
// before status 1, because the marks are compared and # sorts before -.
TEST_F(ListDisplayTest, SortOrdersByColumn) {
  std::deque<TTreeRec> recs(4);
  TTreeRec &a = recs[0], &b = recs[1], &c = recs[2], &d = recs[3];
  // idnum is the part after GC read as a hexadecimal number: 100 is 256, 20 is 32 and 30 is 48.
  // Zero means the line has no number, as for OC5.
  a.id = "GC100", a.idnum = 256, a.name = "beta", a.distance = 5, a.azimut = 10, a.found = 2,
  a.cachestatus = 3;
  b.id = "GC20", b.idnum = 32, b.name = "Alpha", b.distance = 3, b.azimut = 100, b.found = 1,
  b.cachestatus = 1;
  c.id = "OC5", c.idnum = 0, c.name = "alpha", c.distance = 4, c.azimut = 5, c.found = 3, c.cachestatus = 0;
  d.id = "GC30", d.idnum = 48, d.name = "Gamma", d.distance = 1, d.azimut = 180, d.found = 0,
  d.cachestatus = 2;
  tags_ = {{"GC100", "10 pts"}, {"GC20", "9"}, {"OC5", ""}, {"GC30", "2.5x"}};

  // Builds a set of one column, sorts the four lines with the view's comparison and returns their
  // ids in order. The sorting is written to the set before RebuildColumns, because that call is
  // what carries it over to the view.
  auto order = [&](TColId id, bool dirSort, int direction, bool numsort = false) {
    set_.Clear();
    addColumn(id)->setNumsort(numsort);
    set_.SetColumn(0);
    set_.SetDirection(direction);
    set_.SetSortDirMode(dirSort);
    view_.RebuildColumns();
    TLineCompare less = view_.LineCompare();
    std::vector<const TTreeRec*> lines{&a, &b, &c, &d};
    // The sort is stable, so lines the comparison calls equal stay in the order a, b, c, d and the
    // expected strings are definite.
    std::stable_sort(lines.begin(), lines.end(), [&](auto x, auto y) { return less(*x, *y); });
    std::string ids;
    for (auto* r : lines)
      ids += (ids.empty() ? "" : " ") + r->id;
    return ids;
  };
  // Numbers before codes: GC20 before GC100; a line without number sorts by code.
  EXPECT_EQ(order(ci_id, false, sd_ascending), "GC20 GC30 GC100 OC5");
  // The two alphas differ only in case, and the lower case one comes first.
  EXPECT_EQ(order(ci_name, false, sd_ascending), "OC5 GC20 GC100 GC30");
  EXPECT_EQ(order(ci_name, false, sd_descending), "GC30 GC100 GC20 OC5");
  // Status 3 shows "?" but sorts with the blank status.
  EXPECT_EQ(order(ci_status, false, sd_ascending), "GC100 OC5 GC30 GC20");
  EXPECT_EQ(order(ci_distance, false, sd_ascending), "GC30 GC20 OC5 GC100");
  // With the direction sort on, the distance column orders by azimuth: 5, 10, 100, 180.
  EXPECT_EQ(order(ci_distance, true, sd_ascending), "OC5 GC100 GC20 GC30");
  // The coordinate column ignores the direction sort and orders by distance: 1, 3, 4, 5.
  EXPECT_EQ(order(ci_coords, true, sd_ascending), "GC30 GC20 OC5 GC100");
  EXPECT_EQ(order(ci_found, false, sd_ascending), "GC30 GC20 GC100 OC5");
  // As numbers, "2.5x" counts as 2.5 and "10 pts" as 10, giving 2.5, 9, 10 after the empty value.
  // As text in the next check, "10 pts" comes before "2.5x" and "9".
  EXPECT_EQ(order(ci_cat, false, sd_ascending, true), "OC5 GC30 GC20 GC100");
  EXPECT_EQ(order(ci_cat, false, sd_ascending, false), "OC5 GC100 GC30 GC20");

  // A sort order stays sound when the set changes before the list is sorted anew.
  set_.Clear();
  addColumn(ci_distance);
  view_.RebuildColumns();
  TLineCompare byDistance = view_.LineCompare();
  // This drops the column the comparison was made from, so the comparison has to carry its own
  // sort data. Distance 1 of d still comes before 5 of a.
  set_.Clear();
  EXPECT_TRUE(byDistance(d, a));
  addColumn(ci_cat);

  // A waypoint line counts as having no tags.
  TTreeRec w;
  w.iswaypoint = true;
  w.id = "GC20";
  // The lookup would return "zzz" for the waypoint, which as text sorts after the "9" of b. The
  // negative result shows that the waypoint was compared as empty.
  EXPECT_LT(CompareLines(w, b, TColSort(*set_.Items(0)), false,
                         [&](const TTreeRec& r, const std::string& cat) {
                           return r.iswaypoint ? std::string("zzz") : tags_[r.id];
                         }),
            0);
}

// Sorting a whole run of lines from keys made once per line gives exactly the order of a stable sort by the
// line comparison, for every column, both directions and the direction sort; ties keep their order.
TEST_F(ListDisplayTest, KeyedSortGivesTheStableOrderOfTheComparison) {
  // Texts that differ only in case or accent, ligatures, bytes that are not valid UTF-8, and
  // embedded zero bytes. The latter need the constructor with a length, as a plain literal would
  // end at the zero. One literal is split so that the hex escape does not swallow the letter e
  // that follows it.
  const std::string texts[] = {"",
                               "a",
                               "A",
                               "ab",
                               "Ab",
                               "aB",
                               "b",
                               "Old mill",
                               "old Mill",
                               "Old mill 2",
                               "\xC3\x81val",
                               "\xC3\xA1val",
                               "\xC3\xA1v",
                               "\xC5\xBD"
                               "elezn\xC3\xA1",
                               "Zebra",
                               std::string("a\0b", 3),
                               std::string("a\0", 2),
                               "a\x01",
                               "\xFF\xFE",
                               "\xFE",
                               "\xE2\x82\xAC 5",
                               "\xF0\x9F\x98\x80",
                               "ecluse",
                               "Écluse",
                               "écluse",
                               "Ecluse",
                               "strasse",
                               "straße",
                               "Straßen",
                               "Æble",
                               "Aeble",
                               "cote",
                               "côte",
                               "coté",
                               "×"};
  const size_t nt = std::size(texts);
  std::deque<TListNode> nodes(300);
  // A fixed seed gives the same lines on each run, so a failing order can be repeated.
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    // Unsigned arithmetic wraps at 32 bits, as this kind of generator needs. The shift drops the
    // lowest bits, which repeat with short periods.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (size_t i = 0; i < nodes.size(); ++i) {
    TTreeRec& r = nodes[i].rec;
    // 35 texts with five digits give at most 175 ids for 300 lines, so ids repeat. Lines sharing
    // an id also share the tag entry written last.
    r.id = texts[next(nt)] + std::to_string(next(5));
    r.idnum = next(3) == 0 ? 0 : static_cast<int64_t>(next(20));
    r.info = texts[next(nt)];
    r.name = texts[next(nt)];
    r.author = texts[next(nt)];
    r.guid = texts[next(nt)];
    r.cachetype = texts[next(nt)];
    r.cachesize = texts[next(nt)];
    r.diff = texts[next(nt)];
    r.terr = texts[next(nt)];
    r.country = texts[next(nt)];
    r.state = texts[next(nt)];
    r.cachestatus = static_cast<int>(next(4));
    r.iswaypoint = next(5) == 0;
    // Adding 1e-18 to 0.5 is lost in a double but kept in an 80-bit long double. A sort key
    // rounded to double could therefore make a tie where the comparison sees an order.
    r.distance = next(10) * 0.5L + (next(2) ? 1e-18L : 0);
    // Azimuths lie 0.0001 below multiples of 22.5, from -0.0001 to 359.9999, so a key that rounds
    // them could give a different order.
    r.azimut = next(8) * 45.0L + next(3) * 22.5L - 0.0001L;
    // Few distinct values, so that ties are frequent and the stability of the sort is put to work.
    r.found = next(4);
    r.created = next(4) + 0.25;
    r.lastfound = next(3);
    r.updated = next(5);
    tags_[r.id] =
        next(3) ? texts[next(nt)] + "\r\n" + std::to_string(next(4)) : std::to_string(next(30)) + "x";
  }
  // The pointers stay valid because nodes is not resized after this.
  std::vector<TListNode*> start;
  for (TListNode& n : nodes)
    start.push_back(&n);

  for (int id = -1; id <= ci_custom; ++id) {
    for (bool numsort : {false, true}) {
      for (bool dirSort : {false, true}) {
        for (int direction : {sd_ascending, sd_descending}) {
          // Number sorting is tried only on the tag column, which keeps the run shorter.
          if (numsort && id != ci_cat)
            continue;
          set_.Clear();
          addColumn(static_cast<TColId>(id))->setNumsort(numsort);
          set_.SetColumn(0);
          set_.SetDirection(direction);
          set_.SetSortDirMode(dirSort);
          view_.RebuildColumns();
          TLineCompare compare = view_.LineCompare();
          // Each column id, even -1, must give a usable comparison, since the set names column 0
          // as its sort column.
          ASSERT_TRUE(compare);
          for (size_t n : {nodes.size(), size_t{17}, size_t{5}}) {
            // Both lists begin in the same order. Ties are settled by input position, so different
            // starts would make the results incomparable.
            std::vector<TListNode*> want(start.begin(), start.begin() + static_cast<ptrdiff_t>(n));
            std::vector<TListNode*> got = want;
            std::stable_sort(want.begin(), want.end(),
                             [&](TListNode* a, TListNode* b) { return compare(a->rec, b->rec); });
            // The lists hold pointers, so the check below compares which line stands where. Two
            // lines with equal texts in swapped places count as a failure.
            compare.Sort(got);
            EXPECT_TRUE(got == want) << "column " << id << " numsort " << numsort << " dirSort " << dirSort
                                     << " direction " << direction << " lines " << n;
          }
        }
      }
    }
  }
}

// Base letters decide first, then accents, then case with lower case in front. "Côte" follows
// "cote" for its accent, whatever the case. "côte" follows "coté" because the first accent
// difference, at the second letter, decides. "Łódź" follows "Lodz" but stays before "Lodzia",
// where the extra letters outweigh the accents.
TEST_F(ListDisplayTest, CompareTextLocalePutsAccentsAndCaseAfterLetters) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  };
  const Case cases[] = {{"a", "A", -1},
                        {"A", "b", -1},
                        {"B", "a", 1},
                        {"abc", "ab", 1},
                        {"x", "x", 0},
                        {"", "a", -1},
                        {"\xC3\xA1", "\xC3\x81", -1},
                        {"\xC3\x81z", "\xC3\xA1y", 1},
                        // accents set aside first
                        {"Écluse", "Zebra", -1},
                        {"Écluse", "Ecluse", 1},
                        {"Écluse", "Ecoute", -1},
                        {"écluse", "Écluse", -1},
                        {"cote", "côte", -1},
                        {"côte", "coté", 1},
                        {"Côte", "cote", 1},
                        {"Łódź", "Lodz", 1},
                        {"Łódź", "Lodzia", -1},
                        {"Șira", "Sirb", -1},
                        // ligatures and sharp s as two letters
                        {"Straße", "Strasse", 1},
                        {"Straße", "Strassf", -1},
                        {"Æble", "Aebla", 1},
                        {"Æble", "Af", -1}};
  // The result is compared exactly, so the function must return -1, 0 or 1 and not just a value of
  // the right sign.
  for (const Case& c : cases)
    EXPECT_EQ(CompareTextLocale(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Words of letters alone order as the C library's collation of a Latin locale orders them, where the system
// has one.
TEST_F(ListDisplayTest, CompareTextLocaleOrdersWordsAsTheSystemCollation) {
  // Only the collation category is loaded, and it is passed to strcoll_l directly, so the locale
  // of the process is left alone. A system without this locale returns null and the test is
  // skipped.
  locale_t loc = newlocale(LC_COLLATE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
  if (!loc)
    GTEST_SKIP() << "no en_US.UTF-8 locale on this system";
  const std::string words[] = {"a",     "A",        "b",        "ab",     "Ab",      "aB",     "Zebra",
                               "zebra", "ecluse",   "Écluse",   "écluse", "Ecluse",  "Ecoute", "cote",
                               "côte",  "coté",     "Côte",     "Lodz",   "Łódź",    "Lodzia", "Șira",
                               "Sirb",  "strasse",  "straße",   "Straße", "Strassf", "Æble",   "Aebla",
                               "Af",    "Ærø",      "Zürich",   "Zurich", "Über",    "uber",   "Ñandú",
                               "nandu", "Ångström", "angstrom", "Čech",   "Cech",    "Dvořák", "Dvorak",
                               "Œuvre", "oeuvre",   "İzmir",    "izmir",  "ıa"};
  // strcoll_l promises only the sign of its result, so it is reduced to -1, 0 or 1 before the
  // comparison.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // Pairs are tried in both orders and each word against itself, which also checks that swapping
  // the arguments flips the sign.
  for (const std::string& a : words)
    for (const std::string& b : words)
      EXPECT_EQ(CompareTextLocale(a, b), sign(strcoll_l(a.c_str(), b.c_str(), loc))) << a << " / " << b;
  // Reached even after mismatches, since EXPECT_EQ does not leave the test.
  freelocale(loc);
}

TEST_F(ListDisplayTest, HeaderClicksCycleTheSortState) {
  addColumn(ci_name);
  addColumn(ci_distance);
  view_.RebuildColumns();
  EXPECT_EQ(view_.SortColumn(), 0);  // a set never loaded sorts by its first column

  struct State {
    int column;
    int direction;
    bool dirSort;
    int image;
  };
  // Successive clicks on the distance header: ascending, descending, the same two with the
  // direction sort, then no sort column. The last click clears the direction sort but leaves the
  // direction at descending. The header image appears only during the direction sort.
  const State distance[] = {{1, sd_ascending, false, -1},
                            {1, sd_descending, false, -1},
                            {1, sd_ascending, true, kHeaderImageDirSort},
                            {1, sd_descending, true, kHeaderImageDirSort},
                            {-1, sd_descending, false, -1}};
  for (const State& s : distance) {
    ASSERT_TRUE(view_.HeaderClick(1));
    EXPECT_EQ(view_.SortColumn(), s.column);
    EXPECT_EQ(view_.SortDirection(), s.direction);
    EXPECT_EQ(view_.DirSort(), s.dirSort);
    EXPECT_EQ(view_.HeaderImage(1), s.image);
    EXPECT_EQ(view_.HeaderImage(0), -1);
  }
  // Without a sort column there is no comparison, so callers must test it before sorting.
  EXPECT_FALSE(view_.LineCompare());

  view_.HeaderClick(0);
  EXPECT_EQ(view_.SortDirection(), sd_ascending);
  view_.HeaderClick(0);
  EXPECT_EQ(view_.SortDirection(), sd_descending);
  // The name column has no direction sort, so its third click already ends the sorting.
  view_.HeaderClick(0);
  EXPECT_EQ(view_.SortColumn(), -1);
  // An index past the last header or below zero is refused with false.
  EXPECT_FALSE(view_.HeaderClick(2));
  EXPECT_FALSE(view_.HeaderClick(-1));

  // Rebuilding takes the set's sorting; a sort column the set lacks means none.
  set_.SetColumn(1);
  set_.SetDirection(sd_descending);
  set_.SetSortDirMode(true);
  view_.RebuildColumns();
  EXPECT_EQ(view_.SortColumn(), 1);
  EXPECT_EQ(view_.SortDirection(), sd_descending);
  EXPECT_TRUE(view_.DirSort());
  // The set has columns 0 and 1 only, so index 2 falls back to -1.
  set_.SetColumn(2);
  view_.RebuildColumns();
  EXPECT_EQ(view_.SortColumn(), -1);
}

// The cache holds 1000 cells, keyed by the addresses of node and column, and drops the one written
// longest ago. Only addresses matter here, so plain ints serve as keys and the array needs no
// values.
TEST_F(ListDisplayTest, CellCacheKeepsTheNewestThousandCells) {
  TCellCache cache;
  int nodes[1001];
  int colA = 0, colB = 0;
  for (int i = 0; i < 1000; ++i)
    cache.TreeCacheAdd(&nodes[i], &colA, {"t" + std::to_string(i), i, {}});
  TCellCache::Cell cell;
  // Reading does not renew a cell: node 0 is still the one dropped by the next addition.
  ASSERT_TRUE(cache.TreeCacheGet(&nodes[0], &colA, cell));
  cache.TreeCacheAdd(&nodes[1000], &colA, {"new", 5, {"pic"}});
  EXPECT_EQ(cache.Count(), 1000u);
  EXPECT_FALSE(cache.TreeCacheGet(&nodes[0], &colA, cell));
  // A miss also resets the caller's cell, which held "t0" and background 0 from the read before.
  EXPECT_EQ(cell.background, -1);
  EXPECT_EQ(cell.text, "");
  ASSERT_TRUE(cache.TreeCacheGet(&nodes[1000], &colA, cell));
  EXPECT_EQ(cell.text, "new");
  EXPECT_EQ(cell.background, 5);
  EXPECT_EQ(cell.pictures, std::vector<std::string>{"pic"});
  // Rewriting a cell makes it the newest: node 1 survives the next addition, node 2 goes.
  cache.TreeCacheAdd(&nodes[1], &colA, {"again", -1, {}});
  cache.TreeCacheAdd(&nodes[1000], &colB, {"b", -1, {}});
  EXPECT_TRUE(cache.TreeCacheGet(&nodes[1], &colA, cell));
  EXPECT_FALSE(cache.TreeCacheGet(&nodes[2], &colA, cell));

  // Deleting a node removes its cells in every column. Node 1000 had one under colA and one under
  // colB, so 1000 cells become 998.
  cache.TreeCacheDel(&nodes[1000]);
  EXPECT_FALSE(cache.TreeCacheGet(&nodes[1000], &colA, cell));
  EXPECT_FALSE(cache.TreeCacheGet(&nodes[1000], &colB, cell));
  EXPECT_EQ(cache.Count(), 998u);
  // Room freed by deleting is reused before anything older goes.
  cache.TreeCacheAdd(&nodes[0], &colB, {"x", -1, {}});
  // The second addition brings the count back to exactly 1000, so node 3, by now the oldest, is
  // still there.
  cache.TreeCacheAdd(&nodes[0], &colA, {"y", -1, {}});
  EXPECT_TRUE(cache.TreeCacheGet(&nodes[3], &colA, cell));
}

TEST_F(ListDisplayTest, ScriptCellsAreCachedUntilTheLineOrTheColumnsChange) {
  // The script file is written before the column is given its name, and the assertion below stops
  // the test if the column did not take it.
  env_.write("script/v.hxv.pas", "function PluginVisual");
  // Answers for the script: the return value becomes the cell text, and the two variables supply
  // its background and its picture.
  host_.visual = [](test::FakeGeoScript& s, const std::string& value) {
    s.ints["Harlix_VisBGColor"] = 0x0000FF;
    s.strings["Harlix_VisData"] = "icon";
    return "[" + value + "]";
  };
  addColumn(ci_name, "v.hxv.pas");
  ASSERT_EQ(set_.Items(0)->ScriptName(), "v.hxv.pas");
  view_.RebuildColumns();
  TListNode node;
  node.rec.id = "GC1";
  node.rec.name = "Mill";

  auto runs = [&] { return host_.count("PluginVisual("); };
  TCellContent cell = view_.CellText(&node, 0);
  EXPECT_EQ(cell.text, "[Mill]");
  EXPECT_EQ(cell.origText, "Mill");
  EXPECT_EQ(cell.background, 0x0000FF);
  EXPECT_EQ(cell.bitStr, "icon");
  EXPECT_EQ(cell.pictures, std::vector<std::string>{"icon"});
  EXPECT_EQ(runs(), 1);

  // The second read gives the same text, background and pictures without another script call.
  cell = view_.CellText(&node, 0);
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(cell.text, "[Mill]");
  EXPECT_EQ(cell.background, 0x0000FF);
  EXPECT_EQ(cell.pictures, std::vector<std::string>{"icon"});

  // Rebuilding empties the cache, so the next read runs the script again.
  view_.RebuildColumns();
  EXPECT_EQ(view_.CellCache().Count(), 0u);
  view_.CellText(&node, 0);
  EXPECT_EQ(runs(), 2);

  // Dropping the cells of a node is how a changed line gets fresh texts while other lines keep
  // theirs.
  view_.CellCache().TreeCacheDel(&node);
  view_.CellText(&node, 0);
  EXPECT_EQ(runs(), 3);
}

TEST_F(ListDisplayTest, TagCellsJoinTheTranslatedValues) {
  env_.write("script/t.hxv.pas", "function PluginVisual");
  TColRec* plain = addColumn(ci_cat);
  TColRec* scripted = addColumn(ci_cat, "t.hxv.pas");
  ASSERT_EQ(scripted->ScriptName(), "t.hxv.pas");
  (void)plain;
  std::map<std::string, std::string> shown;  // value -> script text
  // The lambda refers to shown, so giving that map new contents for a case changes the script's
  // answers. Only the value b sets a background; a returns -1 for none.
  host_.visual = [&](test::FakeGeoScript& s, const std::string& value) {
    s.strings["Harlix_VisData"] = "pic-" + value;
    s.ints["Harlix_VisBGColor"] = value == "b" ? 0x123456 : -1;
    return shown[value];
  };

  struct Case {
    std::string values;
    std::map<std::string, std::string> shown;
    std::string plainText;
    std::string scriptText;
  };
  // The script runs on each tag value by itself before the results are joined. An empty result is
  // left out along with its separator, so "" and "B" give "B", while a single blank counts as text
  // and is kept.
  const Case cases[] = {
      {"", {}, "", ""},
      {"a\r\nb", {{"a", "A"}, {"b", "B"}}, "a, b", "A, B"},
      {"a\r\nb", {{"a", " "}, {"b", ""}}, "a, b", " "},
      {"a\r\nb", {{"a", ""}, {"b", "B"}}, "a, b", "B"},
  };
  // The cache is keyed by node address, so each case needs a node of its own. A deque leaves
  // earlier nodes in place as it grows, whereas a node reused at the same address would get the
  // previous case's cell.
  std::deque<TListNode> lines;  // one line each: nothing cached for it yet
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.values);
    TListNode& node = lines.emplace_back();
    node.rec.id = "GC" + std::to_string(++n);
    tags_[node.rec.id] = c.values;
    shown = c.shown;
    EXPECT_EQ(view_.CellText(&node, 0).text, c.plainText);
    TCellContent cell = view_.CellText(&node, 1);
    EXPECT_EQ(cell.text, c.scriptText);
    EXPECT_EQ(cell.origText, c.scriptText);  // tag cells are not translated twice
    // Without values the script does not run, so no picture is added. Otherwise both values add
    // theirs in order, even where the script's text is empty, and the background comes from b.
    if (c.values.empty()) {
      EXPECT_TRUE(cell.pictures.empty());
    } else {
      EXPECT_EQ(cell.pictures, (std::vector<std::string>{"pic-a", "pic-b"}));
      EXPECT_EQ(cell.background, 0x123456);
    }
    // Served from the cache afterwards, background included.
    const int reads = tagReads_;
    TCellContent again = view_.CellText(&node, 1);
    EXPECT_EQ(tagReads_, reads);
    EXPECT_EQ(again.text, cell.text);
    EXPECT_EQ(again.background, cell.background);
    EXPECT_EQ(again.pictures, cell.pictures);
  }

  // GC1 has no tag values, so the empty text alone proves little. The unchanged counter shows that
  // a waypoint line does not reach the lookup at all.
  TListNode wpt;
  wpt.rec.iswaypoint = true;
  wpt.rec.id = "GC1";
  const int reads = tagReads_;
  EXPECT_EQ(view_.CellText(&wpt, 1).text, "");
  EXPECT_EQ(tagReads_, reads);
}

TEST_F(ListDisplayTest, ColoursOfLinesAndCells) {
  struct Dark {
    uint32_t color, amount, want;
  };
  // Each colour channel is reduced separately and stops at zero: FF0810 less 101010 gives EF, 00
  // and 00. Subtracting the whole number at once would borrow from the neighbouring channel.
  const Dark darks[] = {{0xFF0810, 0x101010, 0xEF0000},
                        {0x203040, 0x505050, 0x000000},
                        {0x808080, 0x101010, 0x707070},
                        {0x00FFFF, 0x505050, 0x00AFAF}};
  for (const Dark& d : darks)
    EXPECT_EQ(DarkenColor(d.color, d.amount), d.want) << std::hex << d.color;

  // Every slot gets a different colour, so a result names the slot it came from.
  for (int i = 0; i < 9; ++i)
    cfg_.ListColor[i] = 0x111111 * (i + 1);
  const auto& lc = cfg_.ListColor;
  // The flags pile up on one record, and each new one must win over those before it: waypoint,
  // final, status 2, found, owner. The order of these steps is therefore part of the check.
  TTreeRec r;
  EXPECT_EQ(LineBackground(r, cfg_), lc[0]);
  r.havewaypoint = true;
  EXPECT_EQ(LineBackground(r, cfg_), lc[1]);
  r.havefinal = true;
  EXPECT_EQ(LineBackground(r, cfg_), lc[2]);
  r.cachestatus = 2;
  EXPECT_EQ(LineBackground(r, cfg_), lc[4]);
  r.isfound = true;
  EXPECT_EQ(LineBackground(r, cfg_), lc[3]);
  r.isowner = true;
  EXPECT_EQ(LineBackground(r, cfg_), lc[5]);
  // A waypoint line ignores the final and owner flags, and only the user flag changes its colour.
  TTreeRec w;
  w.iswaypoint = true;
  w.havefinal = w.isowner = true;
  EXPECT_EQ(LineBackground(w, cfg_), lc[1]);
  w.isuserwaypoint = true;
  EXPECT_EQ(LineBackground(w, cfg_), lc[2]);

  cfg_.ListColor[5] = 0xFF0810;
  // The first state darkens each channel by 0x10, the second and fourth together by 0x50, and all
  // four by 0xB0, so FF becomes 4F. With 123456 as the cell's own colour, 12 and 34 stop at zero
  // and 56 less 50 leaves 06.
  TCellPaintState all{true, true, true, true};
  EXPECT_EQ(CellBackgroundColor(r, -1, {}, cfg_), 0xFF0810u);
  EXPECT_EQ(CellBackgroundColor(r, -1, {true, false, false, false}, cfg_), 0xEF0000u);
  EXPECT_EQ(CellBackgroundColor(r, -1, all, cfg_), 0x4F0000u);
  EXPECT_EQ(CellBackgroundColor(r, 0x123456, {false, true, false, true}, cfg_), 0x000006u);
  EXPECT_EQ(CellBackgroundColor(r, 0, {}, cfg_), 0u);  // black is a colour of its own

  // Without a flag the caller's colour comes back. An attachment, status 1 and the ghost flag then
  // override it, each beating the one before.
  TTreeRec t;
  EXPECT_EQ(LineTextColor(t, 0xABCDEF, cfg_), 0xABCDEFu);
  t.haveattach = true;
  EXPECT_EQ(LineTextColor(t, 0, cfg_), lc[7]);
  t.cachestatus = 1;
  EXPECT_EQ(LineTextColor(t, 0, cfg_), lc[6]);
  t.ghost = true;
  EXPECT_EQ(LineTextColor(t, 0, cfg_), lc[8]);
}

// Image 0 is a real image and -1 means none. A cache takes its info image from the first letter
// and an unknown letter gives 0. F has an image for waypoints but not for caches. The dummy line
// has a position and still gets no distance image.
TEST_F(ListDisplayTest, ImagesOfCells) {
  TTreeRec cache, wpt, dummy;
  cache.info = "TMA2";
  cache.x = 1;
  cache.azimut = 90;
  wpt.iswaypoint = true;
  wpt.info = "T";
  wpt.found = 1;
  dummy.dummy = true;
  dummy.x = 1;
  struct Case {
    const char* what;
    TTreeRec* rec;
    std::string info;
    TColId id;
    int want;
  };
  const Case cases[] = {
      {"cache", &cache, "TMA2", ci_id, 0},    {"cache", &cache, "TMA2", ci_info, 10},
      {"cache", &cache, "PMA2", ci_info, 25}, {"cache", &cache, "QMA2", ci_info, 40},
      {"cache", &cache, "_MA2", ci_info, 0},  {"cache", &cache, "", ci_info, 0},
      {"cache", &cache, "F", ci_info, 0},     {"cache", &cache, "T", ci_distance, 4},
      {"cache", &cache, "T", ci_name, -1},    {"wpt", &wpt, "T", ci_info, 22},
      {"wpt", &wpt, "P", ci_info, 24},        {"wpt", &wpt, "F", ci_info, 19},
      {"wpt", &wpt, "M", ci_info, 0},         {"wpt", &wpt, "F", ci_id, 0},
      {"wpt", &wpt, "F", ci_distance, -1},    {"dummy", &dummy, "", ci_distance, -1},
  };
  for (const Case& c : cases) {
    // The records are shared between cases, so info is set anew each time. After the loop the
    // cache keeps "T", yet the WM code below gives image 30.
    c.rec->info = c.info;
    EXPECT_EQ(CellImageIndex(*c.rec, c.id), c.want) << c.what << " " << c.info << " id " << int(c.id);
  }
  // A found value moves the cache's code image from 0 to 1, while the waypoint above keeps 0 with
  // found set.
  cache.found = 2;
  EXPECT_EQ(CellImageIndex(cache, ci_id), 1);
  cache.id = "WM77";
  EXPECT_EQ(CellImageIndex(cache, ci_info), 30);

  // Each mark of the status text becomes an image with a horizontal offset. The dot and the o
  // share offset 8 and are drawn at the same place, and blanks give no image.
  std::vector<std::pair<int, int>> icons;
  for (auto i : StatusIcons("-.o~"))
    icons.emplace_back(i.x, i.image);
  EXPECT_EQ(icons, (std::vector<std::pair<int, int>>{{0, 32}, {8, 34}, {8, 35}, {16, 36}}));
  EXPECT_TRUE(StatusIcons("    ").empty());

  // Every image the list names is a file of the icon resources.
  const fs::path icons_dir = test::SourceDir() / "resources" / "icons";
  for (int i = 0; i < kListImageCount; ++i) {
    std::string name = ListImageName(i);
    // The assertion comes first because the next line cuts off the eight characters of ":/icons/".
    // What remains is a relative path that can be joined to the icon directory.
    ASSERT_EQ(name.rfind(":/icons/", 0), 0u) << i;
    EXPECT_TRUE(fs::is_regular_file(icons_dir / name.substr(8))) << name;
  }
  // Indexes outside the list give an empty name.
  EXPECT_EQ(ListImageName(kListImageCount), "");
  EXPECT_EQ(ListImageName(-1), "");
}

}  // namespace
}  // namespace hx
