// The server's look-ups in the program's working list.

#include "presentation/server/worklisthost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/base/appstate.h"
#include "presentation/server/mapdata.h"
#include "presentation/server/serverhost.h"
#include "tests/model/worklist_fixture.h"
#include "tests/model/worklist_gendb.h"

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

// The map's box answers read the list on the server's threads (both halves of a large answer at once) while
// the GUI thread fills it again and removes lines: the threads meet for the thread checker.
TEST_F(WorkListTest, BoxAnswersReadTheListWhileTheGuiThreadChangesIt) {
  std::filesystem::create_directories(DataDir());
  CacheDB = std::make_unique<TSQLiteDatabase>((std::filesystem::path(DataDir()) / "meet.db3").string());
  CreateTable(db());
  GenerateCaches(db(), 1200, 1);
  db().ExecSQL("INSERT INTO coord_index (key, minX, maxX, minY, maxY) SELECT key, x, x, y, y FROM geocache");
  db().ExecSQL(
      "INSERT INTO wpt_coord_index (key, minX, maxX, minY, maxY) SELECT key, x, x, y, y FROM waypoint");
  const std::string savedName = CurrentDBNameCopy();
  SetCurrentDBName("meet");
  TWorkListHost host(list);
  SetServerHost(&host);
  list.SetGUIfilter(TListFilter{});

  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  std::vector<std::thread> servers;
  for (int t = 0; t < 2; ++t)
    servers.emplace_back([&] {
      while (!stop) {
        std::string out;
        AjaxBox(out, "49,13,51,15,onlyl");
        if (out.find("\"count\"") != std::string::npos)
          ++answers;
      }
    });
  for (int round = 0; round < 6; ++round) {
    list.FillListExecute();
    list.DelID(GenCode(7));
    list.DeleteNode(list.memNodeById(GenCode(9)));
  }
  // A few answers at least, should the fill have outrun the servers (bounded: a broken answer fails below).
  for (int i = 0; i < 2000 && answers < 4; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  stop = true;
  for (std::thread& t : servers)
    t.join();
  SetServerHost(nullptr);
  SetCurrentDBName(savedName);
  EXPECT_GE(answers, 4);
  EXPECT_EQ(list.memNodeById(GenCode(7)), nullptr);
}

}  // namespace
}  // namespace hx::test
