// The server's look-ups in the program's working list.

#include "presentation/server/worklisthost.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

// A waypoint a fill kept without making its line is listed as its line is, before the line is made and
// after; it goes with its cache line, made or not. One stored after the fill is not listed.
TEST_F(WorkListTest, TheServerFindsKeptWaypointsAsItFindsTheirLines) {
  storeCache("GC1", "One", "Traditional Cache", 45002);
  const int64_t fn1 = storeWpt("GC1", "FN", "Final Location");
  const int64_t pk1 = storeWpt("GC1", "PK", "Parking Area");
  storeCache("GC2", "Two", "Traditional Cache", 45001);
  const int64_t fn2 = storeWpt("GC2", "FN", "Final Location");
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  ASSERT_TRUE(list.ChildrenKept(list.FindGeoID("GC1")));
  const int64_t later = storeWpt("GC1", "W3", "Reference Point");

  TWorkListHost host(list);
  auto answers = [&] {
    std::string out;
    host.WithList([&](const IListLookup& l) {
      out = std::to_string(l.CacheCount());
      const struct {
        const char *code, *parent;
        int64_t key;
      } rows[] = {{"FN1", "GC1", fn1}, {"PK1", "GC1", pk1}, {"FN2", "GC2", fn2}, {"W31", "GC1", later}};
      for (const auto& r : rows)
        out += l.HasWaypointRow(r.code, r.parent, r.key) ? std::string(" ") + r.code : std::string(" -");
    });
    return out;
  };
  EXPECT_EQ(answers(), "5 FN1 PK1 FN2 -");
  list.SetExpanded(list.FindGeoID("GC1"), true);
  ASSERT_FALSE(list.ChildrenKept(list.FindGeoID("GC1")));
  EXPECT_EQ(answers(), "5 FN1 PK1 FN2 -");
  list.DelID("GC2");
  EXPECT_EQ(answers(), "3 FN1 PK1 - -");
  list.DelID("GC1");
  EXPECT_EQ(answers(), "0 - - - -");
}

// A waypoint stored without a prefix gets a lettered one on its line; the server asks by the stored prefix.
// Kept or made, the answer must be the same.
TEST_F(WorkListTest, AnUnnamedWaypointIsListedAlikeKeptOrMade) {
  storeCache("GC1", "One", "Traditional Cache", 45002);
  const int64_t unnamed = storeWpt("GC1", "", "Reference Point");
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  ASSERT_TRUE(list.ChildrenKept(list.FindGeoID("GC1")));
  TWorkListHost host(list);
  auto listed = [&] {
    bool out = false;
    host.WithList([&](const IListLookup& l) { out = l.HasWaypointRow("1", "GC1", unnamed); });
    return out;
  };
  const bool kept = listed();
  list.SetExpanded(list.FindGeoID("GC1"), true);
  ASSERT_FALSE(list.ChildrenKept(list.FindGeoID("GC1")));
  EXPECT_EQ(kept, listed()) << "kept " << kept;
}

}  // namespace
}  // namespace hx::test
