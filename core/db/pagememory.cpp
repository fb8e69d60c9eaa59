#include "core/db/pagememory.h"

#include <sqlite3.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstring>

namespace hx {

namespace {

constexpr size_t kAlign = 16;  // what malloc gives; SQLite needs 8

size_t roundUp(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

}  // namespace

TPageArena::TPageArena(size_t reserveBytes, size_t minBlock, size_t maxBlock)
    : minBlock_(minBlock), maxBlock_(std::min(maxBlock, kRegion)) {
#if defined(__linux__)
  reserveBytes = roundUp(reserveBytes, kRegion);
  if (reserveBytes == 0)
    return;
  // One region more than asked, so that the range can start on a huge-page boundary.
  mapped_ = reserveBytes + kRegion;
  void* m = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) {
    mapped_ = 0;
    return;
  }
  mapping_ = static_cast<char*>(m);
  base_ = reinterpret_cast<char*>(roundUp(reinterpret_cast<uintptr_t>(mapping_), kRegion));
  reserved_ = reserveBytes;
#ifdef MADV_HUGEPAGE
  // Only a hint: where the system gives huge pages on request only, this asks for them.
  madvise(base_, reserved_, MADV_HUGEPAGE);
#endif
  regionBlock_.assign(reserved_ / kRegion, 0);
#else
  (void)reserveBytes;
#endif
}

TPageArena::~TPageArena() {
#if defined(__linux__)
  if (mapping_)
    munmap(mapping_, mapped_);
#endif
}

void* TPageArena::allocate(size_t bytes) {
  if (!base_ || bytes < minBlock_ || bytes > maxBlock_)
    return nullptr;
  const size_t size = roundUp(bytes, kAlign);
  std::lock_guard<std::mutex> lock(mutex_);
  auto c = std::find_if(classes_.begin(), classes_.end(), [&](const SizeClass& k) { return k.size == size; });
  if (c == classes_.end()) {
    classes_.push_back({size});
    c = classes_.end() - 1;
  }
  void* block = nullptr;
  if (c->free) {
    block = c->free;
    c->free = c->free->next;
  } else {
    if (static_cast<size_t>(c->end - c->next) < size) {
      if (regionsUsed_ == regionBlock_.size())
        return nullptr;
      regionBlock_[regionsUsed_] = static_cast<uint32_t>(size);
      c->next = base_ + regionsUsed_ * kRegion;
      c->end = c->next + kRegion / size * size;
      ++regionsUsed_;
    }
    block = c->next;
    c->next += size;
  }
  inUse_ += size;
  return block;
}

size_t TPageArena::sizeOf(const void* p) const {
  // Set before any block of the region was handed out, and never changed after.
  return regionBlock_[static_cast<size_t>(static_cast<const char*>(p) - base_) / kRegion];
}

void TPageArena::release(void* p) {
  const size_t size = sizeOf(p);
  std::lock_guard<std::mutex> lock(mutex_);
  auto c = std::find_if(classes_.begin(), classes_.end(), [&](const SizeClass& k) { return k.size == size; });
  auto* block = static_cast<FreeBlock*>(p);
  block->next = c->free;
  c->free = block;
  inUse_ -= size;
}

size_t TPageArena::bytesInUse() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inUse_;
}

// ---------------------------------------------------------------------------------------------------------
// SQLite's allocator

namespace {

// The page sizes this program's databases have (4096) with SQLite's per-page header; other blocks, and the
// pages of databases with other page sizes, come from SQLite's own allocator.
constexpr size_t kPageBlockMin = 4096;
constexpr size_t kPageBlockMax = 4096 + 1024;
// Address space only: what the caches of every connection of a process could hold at most.
constexpr size_t kPageReserve = size_t{1} << 30;

TPageArena*& pageArena() {
  static TPageArena* arena = nullptr;
  return arena;
}

#if !defined(__SANITIZE_ADDRESS__)
sqlite3_mem_methods& heapMethods() {
  static sqlite3_mem_methods methods{};
  return methods;
}

void* pageMalloc(int n) {
  if (void* p = pageArena()->allocate(static_cast<size_t>(n)))
    return p;
  return heapMethods().xMalloc(n);
}

void pageFree(void* p) {
  if (pageArena()->owns(p))
    pageArena()->release(p);
  else
    heapMethods().xFree(p);
}

int pageSize(void* p) {
  if (pageArena()->owns(p))
    return static_cast<int>(pageArena()->sizeOf(p));
  return heapMethods().xSize(p);
}

void* pageRealloc(void* p, int n) {
  if (!pageArena()->owns(p))
    return heapMethods().xRealloc(p, n);
  void* moved = pageMalloc(n);
  if (!moved)
    return nullptr;  // the old block stays, as realloc leaves it
  std::memcpy(moved, p, std::min(pageArena()->sizeOf(p), static_cast<size_t>(n)));
  pageArena()->release(p);
  return moved;
}

int pageRoundup(int n) {
  return heapMethods().xRoundup(n);
}

int pageInit(void* data) {
  return heapMethods().xInit(data);
}

void pageShutdown(void* data) {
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
    auto* arena = new TPageArena(kPageReserve, kPageBlockMin, kPageBlockMax);
    if (!arena->usable()) {
      delete arena;
      return false;
    }
    heapMethods() = heap;
    pageArena() = arena;
    sqlite3_mem_methods methods{pageMalloc, pageFree,  pageRealloc,  pageSize,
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
