#include "core/db/pagememory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/db/sqlitewrap.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

constexpr size_t kPage = 4096 + 208;

TEST(PageArenaTest, ServesItsSizeInDistinctBlocksAndReusesWhatIsGivenBack) {
  TPageArena arena(8 * TPageArena::kHugePage, kPage);
  ASSERT_TRUE(arena.usable());
  ASSERT_EQ(arena.blockSize(), kPage);
  for (size_t other : {size_t{16}, kPage - 16, kPage + 1, size_t{1} << 20})
    EXPECT_EQ(arena.allocate(other), nullptr) << other;

  std::vector<char*> blocks;
  for (int i = 0; i < 1200; ++i) {
    auto* p = static_cast<char*>(arena.allocate(i % 2 ? kPage : kPage - 8));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(arena.owns(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    std::memset(p, i & 0xff, kPage);
    blocks.push_back(p);
  }
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 1; i < blocks.size(); ++i)
    EXPECT_GE(blocks[i], blocks[i - 1] + kPage);
  EXPECT_EQ(arena.bytesInUse(), blocks.size() * kPage);

  int x = 0;
  EXPECT_FALSE(arena.owns(&x));
  arena.release(blocks[5]);
  EXPECT_EQ(arena.bytesInUse(), (blocks.size() - 1) * kPage);
  EXPECT_EQ(arena.allocate(kPage), blocks[5]);
}

TEST(PageArenaTest, SpaceUsedUpGivesNullAndAGivenBackBlockServesAgain) {
  TPageArena arena(TPageArena::kHugePage, 8192);
  ASSERT_TRUE(arena.usable());
  std::vector<void*> blocks;
  while (void* p = arena.allocate(8192))
    blocks.push_back(p);
  EXPECT_EQ(blocks.size(), TPageArena::kHugePage / 8192);
  arena.release(blocks[7]);
  EXPECT_EQ(arena.allocate(8192), blocks[7]);
  EXPECT_EQ(arena.allocate(8192), nullptr);
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// Whether every 4 KB page of [from, from + bytes) is resident.
bool resident(const char* from, size_t bytes) {
  std::vector<unsigned char> pages(bytes / 4096);
  if (mincore(const_cast<char*>(from), bytes, pages.data()) != 0)
    return false;
  return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return (p & 1) != 0; });
}

// The blocks a cache takes next are resident before it takes them: the next huge page is filled once the
// blocks handed out are half way into the last one filled, and nothing further.
TEST(PageArenaTest, TheNextHugePageIsMadeResidentAheadOfTheBlocksHandedOut) {
  {
    // A kernel without the request: the pages fault as before, nothing to see here.
    void* probe = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(probe, MAP_FAILED);
    const bool supported = madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    munmap(probe, 4096);
    if (!supported)
      GTEST_SKIP() << "no MADV_POPULATE_WRITE";
  }
  constexpr size_t kHuge = TPageArena::kHugePage;
  TPageArena arena(8 * kHuge, kPage);
  ASSERT_TRUE(arena.usable());
  auto* base = static_cast<char*>(arena.allocate(kPage));
  ASSERT_NE(base, nullptr);
  // Waits for [from, from + bytes) to be resident, calling meanwhile between looks.
  const auto waitResident = [](const char* from, size_t bytes, const auto& meanwhile) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!resident(from, bytes) && std::chrono::steady_clock::now() < until) {
      meanwhile();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return resident(from, bytes);
  };
  // Up to just past half of the first huge page: the second one is filled.
  while (arena.allocate(kPage) < base + kHuge / 2) {
  }
  EXPECT_TRUE(waitResident(base + kHuge, kHuge, [] {}));
  EXPECT_FALSE(resident(base + 2 * kHuge, 4096));
  // Half way into the second: the third, and still nothing beyond it. A block handed out just as the last
  // fill ends asks nothing of it: the blocks after it (still inside the second page) ask again.
  while (arena.allocate(kPage) < base + kHuge + kHuge / 2) {
  }
  char* last = nullptr;
  EXPECT_TRUE(waitResident(base + 2 * kHuge, kHuge, [&] {
    if (!last || last + kPage < base + 2 * kHuge - 2 * kPage)
      last = static_cast<char*>(arena.allocate(kPage));
  }));
  EXPECT_FALSE(resident(base + 3 * kHuge, 4096));
}
#endif

TEST(PageArenaTest, ThreadsAllocatingAndGivingBackNeverShareABlock) {
  TPageArena arena(64 * TPageArena::kHugePage, kPage);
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

// SQLite's small blocks: what a thread frees is handed out again by size, never to two holders at once, never
// smaller than asked, on threads that start and end while others keep going.
TEST(SQLitePageMemoryTest, SmallBlocksServeAgainWholeAndUnshared) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under the address sanitizer SQLite keeps its own allocator";
#endif
  SQLiteInitialize();
  ASSERT_TRUE(InstallSQLitePageMemory());
  std::vector<int> bad(6, 0);
  auto work = [&bad](int t) {
    std::vector<std::pair<unsigned char*, int>> mine;
    for (int round = 0; round < 4000; ++round) {
      const int n = 1 + (round * 37 + t * 11) % 4200;  // across every kept size and past the largest
      auto* p = static_cast<unsigned char*>(sqlite3_malloc(n));
      if (!p || sqlite3_msize(p) < static_cast<sqlite3_uint64>(n)) {
        ++bad[t];
        continue;
      }
      std::memset(p, t + 1, static_cast<size_t>(n));
      mine.emplace_back(p, n);
      if (round % 5 == 4) {
        for (auto [q, len] : mine)
          if (std::count(q, q + len, static_cast<unsigned char>(t + 1)) != len)
            ++bad[t];
        for (size_t i = 0; i < mine.size(); i += 2)
          sqlite3_free(mine[i].first);
        std::erase_if(mine, [i = size_t{0}](const auto&) mutable { return i++ % 2 == 0; });
      }
    }
    for (auto [q, len] : mine)
      sqlite3_free(q);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t)
    threads.emplace_back(work, t);
  for (int t = 3; t < 6; ++t)  // short-lived threads beside them
    std::thread(work, t).join();
  for (std::thread& th : threads)
    th.join();
  EXPECT_EQ(bad, std::vector<int>(6, 0));
}

}  // namespace
}  // namespace hx
