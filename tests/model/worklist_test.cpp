// The working list's lines and index: filling records, look-ups, removal, the cache limit, other threads.

#include "model/worklist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <thread>

#include "core/coord/geodesy.h"
#include "core/util/codes.h"
#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

TEST_F(WorkListTest, CacheAndWaypointLinesCarryTheirRecordsFields) {
  const int64_t key = storeCache("GC1A2B", "  Old Mill  ", "Traditional Cache", 45000, "50.5", "14.25");
  const int64_t pk = storeWpt("GC1A2B", "PK", "Parking Area", "Car park");
  list.SetRefPoint("50", "14", "Home");
  TGeo geo;
  geo.LoadByGC("GC1A2B");
  TListNode* cache = list.AddCache(geo);

  ASSERT_NE(cache, nullptr);
  const TTreeRec& r = cache->rec;
  EXPECT_EQ(r.key, key);
  EXPECT_EQ(r.id, "GC1A2B");
  EXPECT_EQ(r.idnum, id2num("1A2B"));
  EXPECT_EQ(r.name, "Old Mill");
  EXPECT_EQ(r.info, geo.IDTag());
  EXPECT_TRUE(r.havewaypoint);
  EXPECT_FALSE(r.iswaypoint || r.dummy || r.ghost);
  EXPECT_DOUBLE_EQ(static_cast<double>(r.created), 45000);
  EXPECT_NEAR(static_cast<double>(r.distance), static_cast<double>(CoordDistance(50, 14, 50.5, 14.25)), 1e-9);

  ASSERT_EQ(list.ChildCount(cache), 1);
  const TTreeRec& w = list.FirstChild(cache)->rec;
  EXPECT_EQ(w.key, pk);
  EXPECT_EQ(w.id, "GC1A2B");
  EXPECT_EQ(w.prefixid, "PK");
  EXPECT_TRUE(w.iswaypoint);
  EXPECT_EQ(w.name, "Car park (  Old Mill  )");  // trimmed as a whole
  EXPECT_EQ(w.idnum, r.idnum);
  EXPECT_GT(w.distance, 0);

  EXPECT_EQ(list.memNodeByIdWpt("PK1A2B"), list.FirstChild(cache));
  EXPECT_EQ(list.FindWptNode("GC1A2B", pk), list.FirstChild(cache));
  EXPECT_EQ(list.GetCacheNode(list.FirstChild(cache)), cache);
  EXPECT_EQ(list.GetCachekey(list.FirstChild(cache)), key);
  EXPECT_EQ(list.memHashCount(), 2u);  // waypoint lines count too
}

TEST_F(WorkListTest, AddingAListedCacheRefreshesAndSelectsItsLine) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  storeWpt("GC1", "FN", "Final Location");
  TGeo geo;
  geo.LoadByGC("GC1");
  TListNode* first = list.AddCache(geo);
  db().ExecSQL("UPDATE geocache SET name='Renamed' WHERE id='GC1'");
  geo.LoadByGC("GC1");
  TListNode* again = list.AddCache(geo);

  EXPECT_EQ(shape(), "GC1(FN)");
  EXPECT_EQ(again, list.FirstChild(first));  // the waypoint line that was listed already
  EXPECT_TRUE(first->Selected());
  EXPECT_EQ(first->rec.name, "Renamed");
}

TEST_F(WorkListTest, AWaypointOfAnUnlistedCacheGetsADummyLineThatTheCacheLaterFills) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  storeWpt("GC1", "FN", "Final Location");
  TWpt wpt;
  wpt.LoadByID("FN1");
  list.AddorFocusJustWpt(wpt);
  ASSERT_EQ(shape(), "~GC1(FN)");
  TListNode* dummy = list.GetFirst();
  EXPECT_EQ(dummy->rec.name, "One");
  EXPECT_TRUE(list.NodeIsDummy(dummy));

  TGeo geo;
  geo.LoadByGC("GC1");
  list.AddCache(geo);
  EXPECT_EQ(shape(), "GC1(FN)");
  EXPECT_EQ(list.GetFirst(), dummy);
}

TEST_F(WorkListTest, AnUnknownCodeBecomesAFocusedGhostLine) {
  list.AddorFocusID("GCNOPE");
  EXPECT_EQ(shape(), "?GCNOPE");
  TListNode* ghost = list.GetFirst();
  EXPECT_EQ(ghost->rec.key, 0);
  EXPECT_EQ(list.FocusedNode(), ghost);
  EXPECT_EQ(list.memNodeByKey(0), nullptr);
}

TEST_F(WorkListTest, RemovingAnOldLineKeepsTheEntriesOfANewerLineOfTheSameCode) {
  const int64_t key = storeCache("GC1", "One", "Traditional Cache", 45000);
  TGeo geo;
  geo.LoadByGC("GC1");
  TListNode* older = list.NewGeoNode();
  list.Updategeoline(older, geo);
  TListNode* newer = list.NewGeoNode();
  list.Updategeoline(newer, geo);

  list.DeleteNode(older);
  EXPECT_EQ(list.memNodeById("GC1"), newer);
  EXPECT_EQ(list.memNodeByKey(key), newer);
  list.DeleteNode(newer);
  EXPECT_EQ(list.memNodeById("GC1"), nullptr);
  EXPECT_EQ(list.memNodeByKey(key), nullptr);
}

// A line refilled under a new code (the cache was renamed) must not leave its old code pointing at it.
TEST_F(WorkListTest, ARenamedCacheLeavesNoEntryUnderItsOldCode) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  TGeo geo;
  geo.LoadByGC("GC1");
  TListNode* line = list.AddCache(geo);
  db().ExecSQL("UPDATE geocache SET id='GC9' WHERE id='GC1'");
  list.UpdateGeoNode(line);
  EXPECT_EQ(list.memNodeById("GC1"), nullptr);
  EXPECT_EQ(list.memNodeById("GC9"), line);
  list.DelID("GC9");
  EXPECT_EQ(list.memHashCount(), 0u);
  EXPECT_EQ(list.memNodeByKey(geo.Key()), nullptr);
}

TEST_F(WorkListTest, RemovingAWaypointLineLeavesACacheKeyEntryOfTheSameNumber) {
  const int64_t cacheKey = storeCache("GC1", "One", "Traditional Cache", 45000);
  storeCache("GC2", "Two", "Traditional Cache", 44000);
  const int64_t wptKey = storeWpt("GC2", "FN", "Final Location");
  ASSERT_EQ(cacheKey, wptKey);  // both tables number from 1
  TGeo geo;
  geo.LoadByGC("GC1");
  TListNode* one = list.AddCache(geo);
  geo.LoadByGC("GC2");
  list.AddCache(geo);
  TListNode* wline = list.FindWptNode("GC2", wptKey);
  ASSERT_NE(wline, nullptr);

  list.DeleteNode(wline);
  EXPECT_EQ(list.FindGeoNode(cacheKey), one);
  EXPECT_EQ(list.memNodeByIdWpt("FN2"), nullptr);
  EXPECT_EQ(shape(), "GC1 GC2");
}

TEST_F(WorkListTest, CacheLimitDecidesWhetherLinesKeepARecord) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  storeCache("GC2", "Two", "Traditional Cache", 44000);
  TGeo geo;

  config_.cachelimit = 5;
  geo.LoadByGC("GC1");
  TListNode* kept = list.AddCache(geo);
  ASSERT_NE(kept->rec.geo, nullptr);
  EXPECT_EQ(kept->rec.geo->Node, kept);
  TGeo* own = list.GetNodeGeo(&kept->rec);
  EXPECT_EQ(own, kept->rec.geo.get());
  list.FreeNodeGeo(&kept->rec, own);  // the line's own record stays
  EXPECT_NE(kept->rec.geo, nullptr);

  config_.cachelimit = 0;
  geo.LoadByGC("GC2");
  TListNode* bare = list.AddCache(geo);
  EXPECT_EQ(bare->rec.geo, nullptr);
  {
    TNodeGeo fresh(list, bare);  // loaded from the database, freed at the end
    EXPECT_EQ(fresh->Name(), "Two");
  }
  list.UpdateGeoNode(kept);
  EXPECT_EQ(kept->rec.geo, nullptr);
  TGeo* lite = list.GetNodeGeoLite(&bare->rec);
  EXPECT_EQ(lite->ID(), "GC2");
  list.FreeNodeGeo(&bare->rec, lite);
}

TEST_F(WorkListTest, UpdateGeoIdRereadsTheLineAndItsWaypoints) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  const int64_t fn = storeWpt("GC1", "FN", "Final Location", "Final");
  TGeo geo;
  geo.LoadByGC("GC1");
  TListNode* line = list.AddCache(geo);
  db().ExecSQL("UPDATE geocache SET name='New' WHERE id='GC1'");
  db().ExecSQL("UPDATE waypoint SET name='Moved' WHERE key=" + std::to_string(fn));

  list.UpdateGeoID("GC1");
  EXPECT_EQ(line->rec.name, "New");
  EXPECT_EQ(list.FirstChild(line)->rec.name, "Moved (New)");

  // A waypoint that is gone leaves its line as it was.
  db().ExecSQL("DELETE FROM waypoint");
  list.UpdateGeoID("GC1");
  EXPECT_EQ(list.FirstChild(line)->rec.name, "Moved (New)");
  list.UpdateGeoID("GCNONE");  // no line: nothing
}

TEST_F(WorkListTest, JustGeoAddsOrFocusesOnlyTheCacheLine) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  storeWpt("GC1", "FN", "Final Location");
  TGeo geo;
  geo.LoadByGC("GC1");
  list.AddorFocusJustGeo(geo);
  EXPECT_EQ(shape(), "GC1");
  EXPECT_EQ(list.FocusedNode(), nullptr);
  list.AddorFocusJustGeo(geo);
  EXPECT_EQ(shape(), "GC1");
  EXPECT_EQ(list.FocusedNode(), list.GetFirst());
  EXPECT_TRUE(list.GetFirst()->Selected());
}

TEST_F(WorkListTest, FilteredSearchAppliesTheFilterAndItsWaypointHandling) {
  storeCache("GC1", "One", "Traditional Cache", 45000);
  storeWpt("GC1", "PK", "Parking Area");
  storeWpt("GC1", "FN", "Final Location");
  storeCache("GC2", "Two", "Multi-cache", 44000);
  TGeo one, two;
  one.LoadByGC("GC1");
  two.LoadByGC("GC2");

  const struct {
    int handling;
    const char* shape;
  } cases[] = {{0, "GC1(FN)"}, {1, "~GC1(FN)"}, {2, "GC1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.handling);
    list.DeleteListExecute();
    list.SetGUIfilter(traditionalAndFinals(c.handling));
    list.FindFilter = true;
    EXPECT_EQ(list.AddCache(two), nullptr);
    list.AddCache(one);
    EXPECT_EQ(shape(), c.shape);
  }
  list.FindFilter = false;
  list.DeleteListExecute();
  list.AddCache(two);
  list.AddCache(one);
  EXPECT_EQ(shape(), "GC2 GC1(FN,PK)");
}

TEST_F(WorkListTest, SetRefPointRecomputesDistancesButNotOfDummyLines) {
  storeCache("GC1", "One", "Traditional Cache", 45000, "51", "14");
  storeCache("GC2", "Two", "Multi-cache", 44000);
  storeWpt("GC2", "FN", "Final Location");
  TGeo geo;
  geo.LoadByGC("GC1");
  TListNode* line = list.AddCache(geo);
  TWpt wpt;
  wpt.LoadByID("FN2");
  list.AddorFocusJustWpt(wpt);
  TListNode* dummy = list.memNodeById("GC2");

  list.SetRefPoint("50.0", "14", "Home");
  EXPECT_NEAR(static_cast<double>(line->rec.distance), 111.25, 0.1);
  EXPECT_NEAR(static_cast<double>(line->rec.azimut), 0, 1e-6);
  EXPECT_NEAR(static_cast<double>(list.reflonglen), static_cast<double>(CoordDistance(50, 14, 50, 15)), 1e-9);
  EXPECT_EQ(list.refname, "Home");
  EXPECT_EQ(dummy->rec.distance, 0);
  EXPECT_EQ(busy.named("BusyCaption"), std::vector<std::string>{"BusyCaption(Recalculating distances...)"});

  list.SetRefPoint("bad", "14", "Nowhere");  // unreadable text counts as 0
  EXPECT_EQ(list.refx, 0);
}

// Other threads read copies through the guarded index while the GUI thread changes the list.
TEST_F(WorkListTest, OtherThreadsReadCopiesWhileTheListChanges) {
  GenerateCaches(db(), 50, 1);
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      if (auto rec = list.SafeCopyById(GenCode(7))) {
        EXPECT_EQ(rec->id, GenCode(7));
      }
      list.SafeCopyByIdWpt("PK" + GenCode(9).substr(2));
      list.SafeCopyByKey(3);
      list.SafeHashCount();
    }
  });
  for (int round = 0; round < 20; ++round) {
    list.FillListExecute();
    list.DeleteNode(list.memNodeById(GenCode(7)));
    list.DelID(GenCode(9));
  }
  stop = true;
  reader.join();
  EXPECT_EQ(list.memNodeById(GenCode(7)), nullptr);
  EXPECT_GE(list.SafeHashCount(), 96u);
}

// The index's open-addressing maps against a plain map: adding, replacing, conditional and plain removal in
// long random runs, so that removals inside runs of colliding entries (and across the end of the slot array)
// happen many times.
// A line's text: assigning over a held text (longer, shorter, a part of itself), copies and moves.
TEST(LineTextTest, KeepsItsOwnCharactersThroughAssignments) {
  const std::string longText = "A much longer cache name than the first one";
  TLineText t;
  EXPECT_TRUE(t.empty());
  EXPECT_STREQ(t.c_str(), "");
  struct Step {
    std::string_view value;
  };
  for (const Step& step : std::initializer_list<Step>{
           {"GC1A2B"}, {longText}, {"Old Mill"}, {""}, {"Žluťoučký kůň"}, {std::string_view("a\0b", 3)}}) {
    t = step.value;
    EXPECT_EQ(t.view(), step.value);
    EXPECT_EQ(t.size(), step.value.size());
    EXPECT_EQ(t.c_str()[t.size()], '\0');
    EXPECT_EQ(t.str(), std::string(step.value));
  }
  t = longText;
  t = t.view().substr(7);  // from its own block
  EXPECT_EQ(t, longText.substr(7));

  TLineText copy = t;
  t = "changed";
  EXPECT_EQ(copy, longText.substr(7));
  EXPECT_EQ(t, "changed");
  TLineText moved = std::move(copy);
  EXPECT_EQ(moved, longText.substr(7));
  copy = moved;
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(copy, longText.substr(7));

  // Read as a std::string would be.
  const TLineText code("GC1A2B");
  EXPECT_EQ(code + "@", "GC1A2B@");
  EXPECT_EQ("x" + code, "xGC1A2B");
  EXPECT_EQ(code.rfind("GC", 0), 0u);
  EXPECT_EQ(code.substr(2), "1A2B");
  EXPECT_LT(code, TLineText("GC1A2C"));
  EXPECT_NE(code, std::string("GC1A2"));
}

// Texts many lines repeat share one block: whatever one holder does, the others and later sharers keep the
// value; a text too long to share is a copy of its own.
// Texts of every size a block can have (small classes, the larger powers of two, blocks of their own beyond
// a chunk) live side by side, grow, shrink and go back; none may write over another.
TEST(LineTextTest, TextsOfEverySizeKeepTheirOwnCharacters) {
  std::mt19937 rng(7);
  const size_t sizes[] = {0,       1, 7, 8, 247, 248, 300, 600, 5000, 65532, 70000, 1u << 20, (2u << 20) - 9,
                          3u << 20};
  std::vector<TLineText> texts(64);
  std::vector<std::string> expected(texts.size());
  for (int step = 0; step < 600; ++step) {
    const size_t i = rng() % texts.size();
    const size_t size = sizes[rng() % std::size(sizes)] + (step % 3);
    std::string value(size, static_cast<char>('a' + step % 26));
    if (size > 0)
      value[size / 2] = static_cast<char>('0' + step % 10);
    if (step % 5 == 0 && !expected[i].empty()) {
      TLineText copy = texts[i];  // a copy in a block of its own, then moved back
      texts[i] = "x";
      texts[i] = std::move(copy);
    } else {
      texts[i] = value;
      expected[i] = value;
    }
    if (step % 50 == 49)
      for (size_t j = 0; j < texts.size(); ++j) {
        ASSERT_EQ(texts[j].size(), expected[j].size()) << step << " " << j;
        ASSERT_TRUE(texts[j].view() == expected[j]) << step << " " << j;
        ASSERT_EQ(texts[j].c_str()[texts[j].size()], '\0');
      }
  }
}

TEST(LineTextTest, SharedTextsKeepTheirValueWhateverOneHolderDoes) {
  TLineText a, b;
  a.assignShared("Traditional Cache");
  b.assignShared("Traditional Cache");
  EXPECT_EQ(a.c_str(), b.c_str());
  b = "Multi-cache";  // written over in place, were the block its own
  EXPECT_EQ(a, "Traditional Cache");
  EXPECT_EQ(b, "Multi-cache");

  TLineText copy = a;
  copy.clear();
  EXPECT_TRUE(copy.empty());
  copy = a;
  copy = "Old";
  TLineText moved = std::move(a);
  moved.assign("Letterbox Hybrid");
  TLineText later;
  later.assignShared("Traditional Cache");
  EXPECT_EQ(later, "Traditional Cache");
  EXPECT_EQ(later.c_str()[later.size()], '\0');

  // An own block given a shared text, then its own text again.
  TLineText own("a text of its own");
  own.assignShared("Regular");
  EXPECT_EQ(own, "Regular");
  own = "own again";
  EXPECT_EQ(own, "own again");
  EXPECT_EQ(later, "Traditional Cache");
  own.assignShared("");
  EXPECT_TRUE(own.empty());

  const std::string longText(200, 'x');
  TLineText l1, l2;
  l1.assignShared(longText);
  l2.assignShared(longText);
  EXPECT_NE(l1.c_str(), l2.c_str());
  l2 = "y";
  EXPECT_EQ(l1, longText);
}

// A line's long doubles read back bit for bit: orders and texts made from them stay.
TEST(LineTextTest, LineFloatsHoldTheirLongDoubleExactly) {
  for (long double v :
       {0.0L, -0.0L, 1.0L / 3, 50.123456789012345678L, -14.000000001L, 6371008.8L / 7,
        std::numeric_limits<long double>::denorm_min(), std::numeric_limits<long double>::max(),
        -std::numeric_limits<long double>::infinity(), std::nextafter(1.0L, 2.0L)}) {
    TLineFloat f;
    EXPECT_EQ(static_cast<long double>(f), 0.0L);
    f = v;
    const long double back = f;
    EXPECT_EQ(back, v);
    EXPECT_EQ(std::signbit(back), std::signbit(v));
    const TLineFloat copy = f;
    EXPECT_FALSE(static_cast<long double>(copy) < v || v < copy);
  }
}

// A line's dates read back bit for bit, whether kept in their 4 bytes (whole days) or in a block of their own
// (times of day, far dates), through copies and reassignments between the two.
TEST(LineTextTest, LineDatesHoldTheirDoubleExactly) {
  const double values[] = {0.0,
                           -0.0,
                           46371.0,
                           46371.5141548495,
                           -693593.0,
                           1.0 / 3,
                           1048575.0,
                           1048577.0,
                           1e300,
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min()};
  auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  TLineDate d;
  EXPECT_TRUE(same(d, 0.0));
  for (double v : values) {
    for (double before : {46000.0, 0.25}) {  // written over a date kept inline, then a boxed one
      d = before;
      d = v;
      EXPECT_TRUE(same(d, v)) << v;
      TLineDate copy = d;
      d = 45000.5;
      EXPECT_TRUE(same(copy, v)) << v;
      TLineDate moved = std::move(copy);
      EXPECT_TRUE(same(moved, v)) << v;
      copy = moved;
      moved = 2.0;
      EXPECT_TRUE(same(copy, v)) << v;
      EXPECT_TRUE(same(moved, 2.0));
    }
  }
}

// Entries come and go in every order (tables grown, probe runs shifted back); two lines of each code and key
// stand for an older and a newer line of the same cache, and every third is a waypoint line, entered under
// its waypoint code.
TEST(LineMapTest, BehavesAsAMapThroughAddsAndRemovals) {
  constexpr int kCodes = 300;
  std::vector<TListNode> lines(2 * kCodes);
  auto codeOf = [](int k) { return k % 3 == 0 ? "WP" + std::to_string(k) + "@" : "GC" + std::to_string(k); };
  for (int k = 0; k < kCodes; ++k)
    for (TListNode* n : {&lines[2 * k], &lines[2 * k + 1]}) {
      if (k % 3 == 0) {
        n->rec.iswaypoint = true;
        n->rec.prefixid = "WP";
        n->rec.id = "GC" + std::to_string(k);
      } else {
        n->rec.id = codeOf(k);
      }
    }
  std::mt19937 rng(3);
  TLineMap<std::string> byCode(std::pmr::get_default_resource());
  TLineMap<int64_t> byKey(std::pmr::get_default_resource());
  std::map<std::string, TListNode*> codes;
  std::map<int64_t, TListNode*> keys;
  for (int step = 0; step < 20000; ++step) {
    const int k = static_cast<int>(rng() % kCodes);
    const std::string code = codeOf(k);
    TListNode* n = &lines[2 * static_cast<size_t>(k) + rng() % 2];
    switch (rng() % 4) {
      case 0:
      case 1:
        byCode.assign(code, n);
        codes[code] = n;
        byKey.assign(k, n);
        keys[k] = n;
        break;
      case 2:
        byCode.erase(code);
        codes.erase(code);
        byKey.erase(k);
        keys.erase(k);
        break;
      default:
        byCode.erase(code, n);
        if (codes.count(code) && codes[code] == n)
          codes.erase(code);
        byKey.erase(k, n);
        if (keys.count(k) && keys[k] == n)
          keys.erase(k);
    }
    if (step % 1000 == 999 || step < 50) {
      ASSERT_EQ(byCode.size(), codes.size()) << step;
      ASSERT_EQ(byKey.size(), keys.size()) << step;
      for (int i = 0; i < kCodes; ++i) {
        const std::string c = codeOf(i);
        ASSERT_EQ(byCode.find(c), codes.count(c) ? codes[c] : nullptr) << step << " " << c;
        ASSERT_EQ(byKey.find(i), keys.count(i) ? keys[i] : nullptr) << step << " " << i;
      }
      // Codes no line has, and a waypoint code without its "@".
      ASSERT_EQ(byCode.find("GC" + std::to_string(kCodes)), nullptr);
      ASSERT_EQ(byCode.find("WP0"), nullptr);
    }
    if (step == 10000)
      byCode.reserve(5000);  // a table grown ahead keeps its entries
  }
  byCode.clear();
  EXPECT_EQ(byCode.size(), 0u);
  EXPECT_EQ(byCode.find("GC1"), nullptr);
  byCode.assign("GC1", &lines[2]);
  EXPECT_EQ(byCode.find("GC1"), &lines[2]);
}

}  // namespace
}  // namespace hx::test
