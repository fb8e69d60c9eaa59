#pragma once

#include <pthread.h>

namespace hx {

// A reader-writer lock whose waiting writer goes before readers that come after it. std::shared_mutex on
// glibc lets new readers in while a writer waits: readers that follow each other without a gap (the map
// server's threads answering a map page) kept the GUI thread waiting for its exclusive lock for seconds.
// A reader must not take it again while holding it: a writer waiting in between would wait for ever.
// Usable with std::unique_lock and std::shared_lock.
class TWriterFirstMutex {
 public:
  TWriterFirstMutex();
  ~TWriterFirstMutex();
  TWriterFirstMutex(const TWriterFirstMutex&) = delete;
  TWriterFirstMutex& operator=(const TWriterFirstMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t lock_;
};

}  // namespace hx
