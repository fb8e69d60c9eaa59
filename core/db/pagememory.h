#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace hx {

// Blocks of a few fixed sizes cut from one reserved address range that the kernel may back with huge pages.
// SQLite's page cache takes thousands of blocks of one size as it fills; from the heap each fresh 4 KB page
// costs a page fault of its own, which on a virtual machine costs more than reading the database page into
// it. Here one fault brings 2 MB. Only what is used becomes resident; a block given back is kept for the
// next one of its size, as the heap would keep it.
class TPageArena {
 public:
  // Serves sizes from minBlock to maxBlock out of reserveBytes of address space (nothing is committed).
  TPageArena(size_t reserveBytes, size_t minBlock, size_t maxBlock);
  ~TPageArena();
  TPageArena(const TPageArena&) = delete;
  TPageArena& operator=(const TPageArena&) = delete;

  // False when the address range could not be reserved: every allocate() is then null.
  bool usable() const { return base_ != nullptr; }
  // A block of at least that size, or null when the size is not one it serves or its space is used up.
  void* allocate(size_t bytes);
  bool owns(const void* p) const {
    auto* c = static_cast<const char*>(p);
    return c >= base_ && c < base_ + reserved_;
  }
  // The size of a block it owns.
  size_t sizeOf(const void* p) const;
  void release(void* p);
  // Bytes of the blocks handed out and not given back.
  size_t bytesInUse() const;

  static constexpr size_t kRegion = size_t{2} << 20;  // one huge page

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  struct SizeClass {
    size_t size;
    FreeBlock* free = nullptr;
    char* next = nullptr;  // the rest of its newest region, never handed out yet
    char* end = nullptr;
  };

  char* mapping_ = nullptr;
  size_t mapped_ = 0;
  char* base_ = nullptr;  // the first region, on a huge-page boundary
  size_t reserved_ = 0;
  size_t minBlock_, maxBlock_;
  mutable std::mutex mutex_;
  size_t regionsUsed_ = 0;
  std::vector<uint32_t> regionBlock_;  // each region's block size, 0 while unused
  std::vector<SizeClass> classes_;
  size_t inUse_ = 0;
};

// Makes SQLite take page-sized blocks from one process-wide TPageArena (other blocks from its own allocator).
// Effective only before SQLite's initialisation; false when not installed (then SQLite allocates as before).
bool InstallSQLitePageMemory();
// Bytes of SQLite's blocks in that arena (0 when it is not installed).
size_t SQLitePageMemoryInUse();

}  // namespace hx
