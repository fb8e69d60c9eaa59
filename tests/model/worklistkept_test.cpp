// A list whose waypoint lines a fill kept, against the same list made at once: what changes between the fill
// and the making of the lines must not show.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>

#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

class KeptProbe : public WorkListTest {
 protected:
  int64_t wptAt(const std::string& parent, const std::string& prefix, double lat, double lon) {
    TWpt w;
    w.SetParentID(parent);
    w.SetDefault();
    w.SetPrefixID(prefix);
    w.SetName(prefix);
    w.SetWptType("Reference Point");
    w.SetLatNum(lat);
    w.SetLonNum(lon);
    w.Save();
    return w.Key();
  }
  static std::string kids(TWorkList& l, const std::string& code) {
    std::string out;
    TListNode* r = l.FindGeoID(code);
    for (TListNode* c = l.FirstChild(r); c; c = l.NextSibling(c))
      out += (out.empty() ? "" : ",") + c->rec.prefixid.str();
    return out;
  }
};

// Sorted by distance, then the reference point moves (no new sort): the waypoint lines keep the order they
// had.
TEST_F(KeptProbe, DistanceSortThenTheReferencePointMoves) {
  storeCache("GC1", "One", "Traditional Cache", 45000, "50.0", "14.0");
  wptAt("GC1", "AA", 50.0, 14.1);  // near the first point
  wptAt("GC1", "BB", 51.0, 14.0);  // near the second point
  const TLineCompare byDistance = [](const TTreeRec& a, const TTreeRec& b) {
    return a.distance < b.distance;
  };
  TWorkList eager;
  for (TWorkList* l : {&eager, &list}) {
    l->SetRefPoint("50.0", "14.0", "a");
    l->SetGUIfilter(TListFilter{});
    l->SetLineCompare(byDistance);
  }
  eager.AddorFocusID("GCZZZZ");
  eager.FillListAddExecute();
  list.FillListExecute();
  ASSERT_TRUE(list.ChildrenKept(list.FindGeoID("GC1")));
  for (TWorkList* l : {&eager, &list})
    l->SetRefPoint("51.0", "14.0", "b");
  EXPECT_EQ(kids(eager, "GC1"), "AA,BB");
  EXPECT_EQ(kids(list, "GC1"), "AA,BB");
}

// Two waypoints of one cache with one prefix have one code: their lines share one entry of the index, which
// the count of a list that keeps them must show before and after the lines are made.
TEST_F(KeptProbe, WaypointsOfOnePrefixCountOnceInTheIndex) {
  storeCache("GC1", "One", "Traditional Cache", 45000, "50.0", "14.0");
  wptAt("GC1", "PK", 50.0, 14.1);
  wptAt("GC1", "PK", 50.1, 14.1);
  wptAt("GC1", "AA", 50.2, 14.1);
  TWorkList eager;
  for (TWorkList* l : {&eager, &list})
    l->SetGUIfilter(TListFilter{});
  eager.AddorFocusID("GCZZZZ");
  eager.FillListAddExecute();
  list.FillListExecute();
  ASSERT_TRUE(list.ChildrenKept(list.FindGeoID("GC1")));
  ASSERT_EQ(eager.memHashCount(), 4u);  // the ghost, GC1, PK1@, AA1@
  EXPECT_EQ(list.memHashCount(), 3u);
  EXPECT_EQ(kids(list, "GC1"), "AA,PK,PK");  // the lines made now
  EXPECT_FALSE(list.ChildrenKept(list.FindGeoID("GC1")));
  EXPECT_EQ(list.memHashCount(), 3u);
}

// Inside one update bracket every root line is removed and the list filled again, with a filter that no
// longer takes one of the caches: the index must not keep the removed line.
TEST_F(KeptProbe, AFillAfterRemovingEveryLineInABracket) {
  const int64_t k1 = storeCache("GC1", "One", "Traditional Cache", 45001);
  storeWpt("GC1", "FN", "Final Location");
  const int64_t k2 = storeCache("GC2", "Two", "Multi-cache", 45000);
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  ASSERT_EQ(list.memHashCount(), 3u);
  {
    TListUpdate bracket(list);
    list.DelID("GC1");
    list.DelID("GC2");
    ASSERT_EQ(list.RootCount(), 0);
    TListFilter trad;
    trad.FilterGeo = [](TGeo& g) { return g.CacheType() == "Traditional Cache"; };
    list.SetGUIfilter(trad);
    list.FillListAddExecute();
  }
  EXPECT_EQ(list.RootCount(), 1);
  EXPECT_EQ(list.memHashCount(), 2u);  // GC1 and its final
  EXPECT_EQ(list.FindGeoNode(k2), nullptr);
  ASSERT_NE(list.FindGeoNode(k1), nullptr);
  EXPECT_EQ(list.FindGeoNode(k1)->rec.id, "GC1");
}

// A cache added or removed by code while a fill into an empty list runs (the map page's list buttons, run by
// the events the fill's busy test lets through) is listed once or not at all, as in a list that looks every
// cache up: before the fill's first line, and among its lines.
struct HookBusy : RecordingBusy {
  std::function<bool()> hook;  // true once it did its work
  bool TestBusy() override {
    if (hook && hook())
      hook = nullptr;
    return RecordingBusy::TestBusy();
  }
};

TEST_F(KeptProbe, CodesAddedOrRemovedWhileAFillIntoAnEmptyListRuns) {
  storeCache("GC1", "One", "Traditional Cache", 45001);
  storeCache("GC2", "Two", "Traditional Cache", 45000);
  storeWpt("GC2", "FN", "Final Location");
  struct {
    bool add;
    int afterLines;  // the fill's root lines before the call
    const char* roots;
  } cases[] = {{true, 0, "GC1 GC2"}, {true, 1, "GC1 GC2"}, {false, 1, "GC1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.add ? "add" : "remove") << " after " << c.afterLines);
    list.DeleteListExecute();
    HookBusy hooked;
    hooked.hook = [&] {
      if (list.RootCount() < c.afterLines)
        return false;
      c.add ? list.AddorFocusID("GC2") : list.DelID("GC2");
      return true;
    };
    list.SetGUIfilter(TListFilter{});
    list.FillListExecute();
    std::set<std::string> codes;
    for (int i = 0; i < list.RootCount(); ++i)
      EXPECT_TRUE(codes.insert(list.Child(list.Root(), i)->rec.id.str()).second) << "twice";
    std::string roots;
    for (const std::string& code : codes)
      roots += (roots.empty() ? "" : " ") + code;
    EXPECT_EQ(roots, c.roots);
    EXPECT_EQ(list.memHashCount(), c.add ? 3u : 1u);
    if (c.add) {
      ASSERT_NE(list.FocusedNode(), nullptr);
      EXPECT_EQ(list.FocusedNode()->rec.id, "GC2");
      EXPECT_EQ(list.TotalCount(), 3);
    }
  }
}

}  // namespace
}  // namespace hx::test
