#include "core/db/pagememory.h"

#include <sqlite3.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstring>

#include "core/base/configrec.h"

namespace hx {

namespace {

constexpr size_t kAlign = 16;  // what malloc gives; SQLite needs 8

size_t roundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

}  // namespace

TPageArena::TPageArena(size_t reserveBytes, size_t blockBytes) : block_(roundUp(blockBytes, kAlign)) {
#if defined(__linux__)
  reserveBytes = roundUp(reserveBytes, kHugePage);
  if (reserveBytes == 0 || block_ == 0)
    return;
  // One huge page more than asked, so that the range can start on a huge-page boundary.
  mapped_ = reserveBytes + kHugePage;
  void* m =
      mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) {
    mapped_ = 0;
    return;
  }
  mapping_ = static_cast<char*>(m);
  base_ = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(mapping_), kHugePage));
  reserved_ = reserveBytes;
  next_ = base_;
  // Not the first huge page: every run's small caches live there (below), and only what they touch is made
  // resident.
  filled_.store(base_ + std::min(reserved_, kHugePage), std::memory_order_relaxed);
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system gives huge pages on request only, this asks for them. Not for the first
  // 2 MB: every run's small caches (the start, a list's readers) live there, and a huge page would make all
  // of it resident for the few pages they use.
  if (reserved_ > kHugePage)
    madvise(base_ + kHugePage, reserved_ - kHugePage, MADV_HUGEPAGE);
#endif
#else
  (void)reserveBytes;
#endif
}

TPageArena::~TPageArena() {
  if (filler_.joinable())
    filler_.join();
#if defined(__linux__)
  if (mapping_)
    munmap(mapping_, mapped_);
#endif
}

void* TPageArena::allocate(size_t bytes) noexcept {
  if (!base_ || bytes > block_ || bytes + kAlign <= block_)
    return nullptr;
  void* block;
  const char* end = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    block = free_;
    if (free_) {
      free_ = free_->next;
    } else {
      if (static_cast<size_t>(base_ + reserved_ - next_) < block_)
        return nullptr;
      block = next_;
      next_ += block_;
      end = next_;
    }
    inUse_ += block_;
  }
  if (end)
    fillAhead(end);
  return block;
}

void TPageArena::fillAhead(const char* end) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  // The next huge page once the blocks handed out are half way into the last one filled.
  if (end + kHugePage / 2 <= filled_.load(std::memory_order_relaxed))
    return;
  // One request at a time: a thread that finds another asking, or the last request not done, goes on.
  std::unique_lock<std::mutex> lock(fillMutex_, std::try_to_lock);
  if (!lock.owns_lock() || !fillDone_.load(std::memory_order_acquire))
    return;
  if (filler_.joinable())
    filler_.join();
  char* const from = filled_.load(std::memory_order_relaxed);
  char* const to = std::min(from + kHugePage, base_ + reserved_);
  if (from >= to || end + kHugePage / 2 <= from)
    return;
  fillDone_.store(false, std::memory_order_relaxed);
  try {
    filler_ = std::thread([this, from, to] {
      // Only makes the pages resident: whatever a block handed out holds meanwhile stays as it is. A kernel
      // without the request (before Linux 5.14) refuses it, and the pages fault as before.
      madvise(from, static_cast<size_t>(to - from), MADV_POPULATE_WRITE);
      fillDone_.store(true, std::memory_order_release);
    });
    filled_.store(to, std::memory_order_relaxed);
  } catch (...) {
    fillDone_.store(true, std::memory_order_relaxed);
  }
#else
  (void)end;
#endif
}

void TPageArena::release(void* p) noexcept {
  std::lock_guard<std::mutex> lock(mutex_);
  auto* block = static_cast<FreeBlock*>(p);
  block->next = free_;
  free_ = block;
  inUse_ -= block_;
}

size_t TPageArena::bytesInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inUse_;
}

// ---------------------------------------------------------------------------------------------------------
// SQLite's allocator

namespace {

// The page size of this program's databases (and of SQLite's temporary ones).
[[maybe_unused]] constexpr int kPageSize = 4096;  // unused under ASan, where SQLite keeps its allocator

TPageArena*& pageArena() {
  static TPageArena* arena = nullptr;
  return arena;
}

#if !defined(__SANITIZE_ADDRESS__)
// SQLite calls these from C: noexcept, so that nothing thrown could cross into it.
sqlite3_mem_methods& heapMethods() {
  static sqlite3_mem_methods methods{};
  return methods;
}

// The system's SQLite is built without its per-connection lookaside memory, so every statement run takes its
// cursors and register buffers from the heap and gives them back when it ends: hundreds of thousands of
// pairs in one import. Each thread keeps a few freed blocks of each small size to hand out again. A block
// kept is an ordinary heap block of exactly its class's size, so any block of that size serves.
// Up to 1 KB by the heap's own grain (SQLite's allocator rounds every size to 8): such a live block costs no
// more than before. Above, up to 4 KB, by 64 bytes: the cursors of a statement on a wide table (~1.2 KB, two
// or three a statement) and its 4 KB buffers, rounded up by at most 63 bytes.
constexpr size_t kSmallGrain = 8, kSmallMax = 1024, kMediumGrain = 64, kMediumMax = 4096;
constexpr size_t kSmallClasses = kSmallMax / kSmallGrain + (kMediumMax - kSmallMax) / kMediumGrain;
constexpr unsigned kSmallPerClass = 8;
constexpr size_t kSmallBytesMax = 128 * 1024;  // kept by one thread

struct TSmallBlocks {
  void* blocks[kSmallClasses][kSmallPerClass];
  unsigned char count[kSmallClasses];
  size_t bytes;
  bool registered;  // the thread's end gives the blocks back
  bool ended;       // after that, blocks go straight to the heap
};
// Trivially destructible: usable until the thread is gone, also by other thread-local destructors.
thread_local TSmallBlocks tlSmall{};

// The class of a size from 1 to kMediumMax, and the size of a class's blocks.
size_t smallClass(size_t n) {
  return n <= kSmallMax ? (n - 1) / kSmallGrain
                        : kSmallMax / kSmallGrain + (n - kSmallMax - 1) / kMediumGrain;
}

size_t smallClassSize(size_t c) {
  constexpr size_t kFine = kSmallMax / kSmallGrain;
  return c < kFine ? (c + 1) * kSmallGrain : kSmallMax + (c - kFine + 1) * kMediumGrain;
}

void smallBlocksEnd() noexcept {
  TSmallBlocks& s = tlSmall;
  s.ended = true;
  for (size_t c = 0; c < kSmallClasses; ++c)
    for (unsigned i = 0; i < s.count[c]; ++i)
      heapMethods().xFree(s.blocks[c][i]);
  std::memset(s.count, 0, sizeof s.count);
  s.bytes = 0;
}

struct TSmallBlocksEnd {
  ~TSmallBlocksEnd() { smallBlocksEnd(); }
};

// Keeps a freed heap block of a small class size; false when it should go back to the heap.
bool keepSmall(void* p, size_t size) noexcept {
  TSmallBlocks& s = tlSmall;
  if (size == 0 || size > kMediumMax || s.ended)
    return false;
  const size_t c = smallClass(size);
  if (smallClassSize(c) != size || s.count[c] >= kSmallPerClass || s.bytes + size > kSmallBytesMax)
    return false;
  if (!s.registered) {
    s.registered = true;
    static thread_local TSmallBlocksEnd end;  // constructed (and its end registered) here, once a thread
    (void)end;
  }
  s.blocks[c][s.count[c]++] = p;
  s.bytes += size;
  return true;
}

void* pageMalloc(int n) noexcept {
  const auto bytes = static_cast<size_t>(n);
  if (bytes <= kMediumMax) {
    const size_t c = smallClass(bytes == 0 ? 1 : bytes);
    const size_t size = smallClassSize(c);
    TSmallBlocks& s = tlSmall;
    if (s.count[c] > 0) {
      s.bytes -= size;
      return s.blocks[c][--s.count[c]];
    }
    return heapMethods().xMalloc(static_cast<int>(size));
  }
  if (void* p = pageArena()->allocate(bytes))
    return p;
  return heapMethods().xMalloc(n);
}

void pageFree(void* p) noexcept {
  if (!p)
    return;
  if (pageArena()->owns(p))
    pageArena()->release(p);
  else if (!keepSmall(p, static_cast<size_t>(heapMethods().xSize(p))))
    heapMethods().xFree(p);
}

int pageSize(void* p) noexcept {
  if (pageArena()->owns(p))
    return static_cast<int>(pageArena()->blockSize());
  return heapMethods().xSize(p);
}

void* pageRealloc(void* p, int n) noexcept {
  if (!pageArena()->owns(p))
    return heapMethods().xRealloc(p, n);
  void* moved = pageMalloc(n);
  if (!moved)
    return nullptr;  // the old block stays, as realloc leaves it
  std::memcpy(moved, p, std::min(pageArena()->blockSize(), static_cast<size_t>(n)));
  pageArena()->release(p);
  return moved;
}

int pageRoundup(int n) noexcept {
  if (n > 0 && static_cast<size_t>(n) <= kMediumMax)
    return static_cast<int>(smallClassSize(smallClass(static_cast<size_t>(n))));
  return heapMethods().xRoundup(n);
}

int pageInit(void* data) noexcept {
  return heapMethods().xInit(data);
}

void pageShutdown(void* data) noexcept {
  heapMethods().xShutdown(data);
}
#endif

}  // namespace

bool InstallSQLitePageMemory() {
#if defined(__SANITIZE_ADDRESS__)
  // Under the address sanitizer every block stays one the sanitizer watches.
  return false;
#else
  static const bool installed = [] {
    sqlite3_mem_methods heap{};
    if (sqlite3_config(SQLITE_CONFIG_GETMALLOC, &heap) != SQLITE_OK || !heap.xMalloc)
      return false;
    // Never destroyed: SQLite may hold blocks until the process ends.
    // A cache page's block: the page and the headers SQLite keeps beside it.
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK || header <= 0)
      return false;
    const auto block = static_cast<size_t>(kPageSize + header);
    // The whole huge pages that the largest cache of one connection fills (an import's, or the default size
    // when that is larger); pages beyond them come from the heap as before. Once they are full none is
    // resident in part, so a process that fills such a cache holds no more memory at its peak than it did
    // with the heap alone, and takes a fault per 2 MB instead of one per page.
    const size_t largest = std::max(static_cast<size_t>(std::max(TConfigRec().sqlcache, 0)) * block,
                                    static_cast<size_t>(kLargestSQLiteCacheKiB) * 1024);
    const size_t reserve = largest / TPageArena::kHugePage * TPageArena::kHugePage;
    if (reserve == 0)
      return false;
    auto* arena = new TPageArena(reserve, block);
    if (!arena->usable()) {
      delete arena;
      return false;
    }
    heapMethods() = heap;
    pageArena() = arena;
    sqlite3_mem_methods methods{pageMalloc,  pageFree, pageRealloc,  pageSize,
                                pageRoundup, pageInit, pageShutdown, heap.pAppData};
    if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) {
      // SQLite was initialised already: it keeps its allocator.
      pageArena() = nullptr;
      delete arena;
      return false;
    }
    return true;
  }();
  return installed;
#endif
}

size_t SQLitePageMemoryInUse() {
  return pageArena() ? pageArena()->bytesInUse() : 0;
}

}  // namespace hx
