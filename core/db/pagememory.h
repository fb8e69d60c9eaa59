#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace hx {

// Blocks of one size cut from one reserved address range that the kernel may back with huge pages. SQLite's
// page cache takes thousands of blocks of one size as it fills; from the heap each fresh 4 KB page costs a
// page fault of its own, which on a virtual machine costs more than reading the database page into it. Here
// one fault brings 2 MB. Only what is used becomes resident; a block given back is kept for the next one, as
// the heap would keep it. Even so a fault costs the thread that takes the block the zeroing of its 2 MB: a
// thread of the arena's own makes the next huge page resident once the blocks handed out are half way into
// the last one (beyond the first), so that the thread filling a cache finds its pages there.
class TPageArena {
 public:
  // Blocks of blockBytes (rounded up to 16) out of reserveBytes of address space (nothing is committed).
  TPageArena(size_t reserveBytes, size_t blockBytes);
  ~TPageArena();
  TPageArena(const TPageArena&) = delete;
  TPageArena& operator=(const TPageArena&) = delete;

  // False when the address range could not be reserved: every allocate() is then null.
  bool usable() const { return base_ != nullptr; }
  size_t blockSize() const { return block_; }
  // A block, or null when the size is not the one it serves or its space is used up.
  void* allocate(size_t bytes) noexcept;
  bool owns(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return c >= base_ && c < base_ + reserved_;
  }
  void release(void* p) noexcept;
  // Bytes of the blocks handed out and not given back.
  size_t bytesInUse() const;

  static constexpr size_t kHugePage = size_t{2} << 20;

 private:
  struct FreeBlock {
    FreeBlock* next;
  };

  // Asks the filling thread for the next huge page when the blocks handed out came near the end of what it
  // made resident (end: the first block never handed out), unless it is still at the last one.
  void fillAhead(const char* end) noexcept;

  char* mapping_ = nullptr;
  size_t mapped_ = 0;
  char* base_ = nullptr;  // on a huge-page boundary
  size_t reserved_ = 0;
  size_t block_;
  mutable std::mutex mutex_;
  char* next_ = nullptr;  // never handed out from here on
  FreeBlock* free_ = nullptr;
  size_t inUse_ = 0;
  // Filling ahead: up to where the range was asked to be resident, the thread of the last request and
  // whether it is done; written under fillMutex_.
  std::mutex fillMutex_;
  std::atomic<char*> filled_{nullptr};
  std::thread filler_;
  std::atomic<bool> fillDone_{true};
};

// The page cache an import starts with, in KiB as `PRAGMA cache_size=-N` takes it. 16 MB: with the file
// mapped, pages the cache lets go are read again where they lie, so twice that stored a new or unchanged file
// no faster and held 16 MB more at an import's peak.
constexpr int kImportSQLiteCacheKiB = 16 * 1024;
// The largest page cache this program gives a connection: an import's once it rewrites stored rows. Those
// rows dirty pages all over the file, and a cache too small for them writes the same pages out again and
// again before the import ends. The arena holds such a cache, whose pages would otherwise cost a page fault
// each.
constexpr int kLargestSQLiteCacheKiB = 2 * kImportSQLiteCacheKiB;

// Makes SQLite take the blocks of its cache pages of 4 KB from one process-wide TPageArena as far as it holds
// them (other blocks, those beyond it, and the pages of databases with another page size come from SQLite's
// own allocator).
// Effective only before SQLite's initialisation; false when not installed (then SQLite allocates as before).
bool InstallSQLitePageMemory();
// Bytes of SQLite's blocks in that arena (0 when it is not installed).
size_t SQLitePageMemoryInUse();

}  // namespace hx
