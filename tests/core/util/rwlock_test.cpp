#include "core/util/rwlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>

using namespace hx;

// A waiting writer goes first: a reader that comes after it is refused until the writer had its turn.
// (glibc's std::shared_mutex lets such a reader in, so readers that follow each other starve the writer.)
TEST(WriterFirstMutex, AReaderAfterAWaitingWriterWaitsForIt) {
  TWriterFirstMutex m;
  std::shared_lock reading(m);
  std::atomic<bool> wrote{false};
  std::thread writer([&] {
    std::unique_lock writing(m);
    wrote = true;
  });
  // Refused once the writer waits; before that it may not have asked yet (bounded: never refused fails).
  bool refused = false;
  for (int i = 0; i < 2000 && !refused; ++i) {
    if (m.try_lock_shared()) {
      m.unlock_shared();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } else {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  EXPECT_FALSE(wrote);
  reading.unlock();
  writer.join();
  EXPECT_TRUE(wrote);
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock_shared());
  m.unlock();
  ASSERT_TRUE(m.try_lock_shared());
  EXPECT_FALSE(m.try_lock());
  m.unlock_shared();
}
