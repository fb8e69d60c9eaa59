#include "core/db/pagememory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/db/sqlitewrap.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

constexpr size_t kPage = 4096 + 200;

TEST(PageArenaTest, ServesItsSizesInDistinctBlocksAndReusesWhatIsGivenBack) {
  TPageArena arena(8 * TPageArena::kRegion, 4096, 4096 + 1024);
  ASSERT_TRUE(arena.usable());
  for (size_t outside : {size_t{16}, size_t{4095}, size_t{4096 + 1025}, size_t{1} << 20})
    EXPECT_EQ(arena.allocate(outside), nullptr) << outside;

  // Two sizes, interleaved: no block overlaps another, each is aligned and knows its size.
  std::map<char*, size_t> blocks;
  for (int i = 0; i < 1200; ++i) {
    const size_t want = i % 3 ? kPage : 5000;
    auto* p = static_cast<char*>(arena.allocate(want));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(arena.owns(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_GE(arena.sizeOf(p), want);
    EXPECT_LT(arena.sizeOf(p), want + 16);
    std::memset(p, i & 0xff, want);
    blocks[p] = want;
  }
  char* end = nullptr;
  for (const auto& [p, size] : blocks) {
    EXPECT_GE(p, end);
    end = p + size;
  }
  size_t total = 0;
  for (const auto& [p, size] : blocks)
    total += arena.sizeOf(p);
  EXPECT_EQ(arena.bytesInUse(), total);

  int x = 0;
  EXPECT_FALSE(arena.owns(&x));
  auto* given = blocks.begin()->first;
  const size_t size = arena.sizeOf(given);
  arena.release(given);
  EXPECT_EQ(arena.bytesInUse(), total - size);
  EXPECT_EQ(arena.allocate(size), given);
}

TEST(PageArenaTest, SpaceUsedUpGivesNullAndAGivenBackBlockServesAgain) {
  TPageArena arena(TPageArena::kRegion, 4096, 8192);
  ASSERT_TRUE(arena.usable());
  std::vector<void*> blocks;
  while (void* p = arena.allocate(8192))
    blocks.push_back(p);
  EXPECT_EQ(blocks.size(), TPageArena::kRegion / 8192);
  // The one region belongs to its size now.
  EXPECT_EQ(arena.allocate(4096), nullptr);
  arena.release(blocks[7]);
  EXPECT_EQ(arena.allocate(8192), blocks[7]);
}

TEST(PageArenaTest, ThreadsAllocatingAndGivingBackNeverShareABlock) {
  TPageArena arena(64 * TPageArena::kRegion, 4096, 4096 + 1024);
  ASSERT_TRUE(arena.usable());
  std::vector<std::thread> threads;
  std::vector<int> bad(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&arena, &bad, t] {
      std::vector<unsigned char*> mine;
      for (int round = 0; round < 3000; ++round) {
        auto* p = static_cast<unsigned char*>(arena.allocate(kPage));
        if (!p) {
          ++bad[t];
          return;
        }
        std::memset(p, t + 1, kPage);
        mine.push_back(p);
        if (round % 3 == 2) {
          for (unsigned char* q : mine)
            if (std::count(q, q + kPage, static_cast<unsigned char>(t + 1)) != static_cast<long>(kPage))
              ++bad[t];
          for (size_t i = 0; i < mine.size(); i += 2)
            arena.release(mine[i]);
          std::erase_if(mine, [&, i = size_t{0}](unsigned char*) mutable { return i++ % 2 == 0; });
        }
      }
      for (unsigned char* q : mine)
        arena.release(q);
    });
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(bad, std::vector<int>(4, 0));
  EXPECT_EQ(arena.bytesInUse(), 0u);
}

// SQLite's cache pages live in the arena while a connection holds them, and what SQLite grows and shrinks
// there (a text built up by group_concat) comes out whole.
TEST(SQLitePageMemoryTest, CachePagesLiveThereAndTheirContentsSurvive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under the address sanitizer SQLite keeps its own allocator";
#endif
  SQLiteInitialize();
  // Already installed by the initialisation; a second call only reports it.
  ASSERT_TRUE(InstallSQLitePageMemory());
  test::TempEnv env;
  const std::string file = env.path("data/pages.db3").string();
  const size_t before = SQLitePageMemoryInUse();
  {
    TSQLiteDatabase db(file);
    db.ExecSQL("PRAGMA cache_size=2000");
    db.ExecSQL(
        "CREATE TABLE t AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<3000) "
        "SELECT i, printf('%.300c', char(65 + i % 26)) AS s FROM n");
  }
  {
    TSQLiteDatabase db(file);
    db.ExecSQL("PRAGMA cache_size=2000");
    EXPECT_EQ(db.GetTableValue("SELECT sum(length(s)) FROM t"), 3000 * 300);
    // About 250 pages of rows read into the cache.
    EXPECT_GT(SQLitePageMemoryInUse(), before + 200 * 4096);
    std::string expected;
    for (int i = 1; i <= 40; ++i)
      expected += std::string(300, static_cast<char>(65 + i % 26));
    EXPECT_EQ(db.GetTableString("SELECT group_concat(s, '') FROM (SELECT s FROM t WHERE i<=40 ORDER BY i)"),
              expected);
  }
  EXPECT_EQ(SQLitePageMemoryInUse(), before);
}

}  // namespace
}  // namespace hx
