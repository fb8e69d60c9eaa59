#include "model/worklisttext.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <ostream>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/listmemory.h"

namespace hx {

std::atomic<char*> TLineText::regions_[TLineText::kRegions];

namespace {

// A lock held for a few instructions: a fill takes it for each of its ~400 000 texts and a list's end for
// each it gives back, where a mutex's calls cost more than the work they guard.
class TSpinLock {
 public:
  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire))
      while (held_.load(std::memory_order_relaxed))
        std::this_thread::yield();
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

// Blocks of every list's texts, by size class, carved from 2 MB chunks of the list memory and kept on free
// lists for the next fill: multiples of 4 bytes up to 256, powers of two above, up to a region; a larger
// block is a region of its own. A general-purpose pool spent more on its own bookkeeping than the fill on its
// texts. Each chunk and large block is a region of TLineText's table, so a text names its block in 4 bytes.
class TTextArena {
 public:
  static constexpr size_t kStep = 4;
  static constexpr size_t kLargest = 256;
  static constexpr size_t kChunk = TLineText::kRegionBytes;

  // The bytes a block of at least `bytes` takes: what its text may fill.
  static size_t rounded(size_t bytes) {
    bytes = (bytes + kStep - 1) & ~(kStep - 1);
    if (bytes <= kLargest)
      return bytes;
    size_t p = 2 * kLargest;
    while (p < bytes && p < kChunk)
      p *= 2;
    return p < bytes ? bytes : p;
  }

  // A block of rounded(bytes) bytes and its handle.
  std::pair<uint32_t, void*> allocate(size_t bytes) {
    bytes = rounded(bytes);
    std::lock_guard lock(lock_);
    if (bytes > kChunk) {
      void* mem = ::operator new(bytes);
      try {
        return {region(static_cast<char*>(mem)) << TLineText::kPlaceBits, mem};
      } catch (...) {
        ::operator delete(mem);
        throw;
      }
    }
    const size_t cls = classOf(bytes);
    if (uint32_t h = free_[cls]) {
      FreeBlock* b = at(h);
      free_[cls] = b->next;
      return {h, b};
    }
    if (left_ < bytes) {
      // The chunk's rest goes to the free lists, in the largest blocks it holds.
      while (left_ >= kStep) {
        size_t piece = left_ <= kLargest ? left_ : kLargest;
        for (size_t p = 2 * kLargest; p <= left_ && p <= kChunk; p *= 2)
          piece = p;
        push(next_, piece);
        next_ += static_cast<uint32_t>(piece / kStep);
        left_ -= piece;
      }
      auto* chunk = static_cast<char*>(ListMemory().allocate(kChunk, alignof(std::max_align_t)));
      next_ = region(chunk) << TLineText::kPlaceBits;
      left_ = kChunk;
    }
    const uint32_t h = next_;
    next_ += static_cast<uint32_t>(bytes / kStep);
    left_ -= bytes;
    return {h, at(h)};
  }
  void deallocate(uint32_t handle, size_t bytes) {
    bytes = rounded(bytes);
    std::lock_guard lock(lock_);
    if (bytes > kChunk) {
      const uint32_t r = handle >> TLineText::kPlaceBits;
      ::operator delete(TLineText::regions_[r].load(std::memory_order_relaxed));
      TLineText::regions_[r].store(nullptr, std::memory_order_relaxed);
      freeRegions_.push_back(r);
      return;
    }
    push(handle, bytes);
  }

 private:
  struct FreeBlock {
    uint32_t next;
  };
  static FreeBlock* at(uint32_t handle) {
    char* region = TLineText::regions_[handle >> TLineText::kPlaceBits].load(std::memory_order_relaxed);
    return reinterpret_cast<FreeBlock*>(region + (size_t{handle & ((1u << TLineText::kPlaceBits) - 1)} << 2));
  }
  static size_t classOf(size_t bytes) {
    if (bytes <= kLargest)
      return bytes / kStep;
    size_t cls = kLargest / kStep + 1;
    for (size_t p = 2 * kLargest; p < bytes; p *= 2)
      ++cls;
    return cls;
  }
  // Enters a region in the table; region 0 stays unused, so that no block's handle is 0.
  uint32_t region(char* mem) {
    uint32_t r;
    if (!freeRegions_.empty()) {
      r = freeRegions_.back();
      freeRegions_.pop_back();
    } else {
      if (regionsUsed_ == TLineText::kRegions)
        throw std::bad_alloc();
      r = static_cast<uint32_t>(regionsUsed_++);
    }
    TLineText::regions_[r].store(mem, std::memory_order_relaxed);
    return r;
  }
  void push(uint32_t handle, size_t bytes) {
    const size_t cls = classOf(bytes);
    at(handle)->next = free_[cls];
    free_[cls] = handle;
  }

  TSpinLock lock_;
  // Small classes, then the powers of two from 512 to a chunk.
  static constexpr size_t kClasses = kLargest / kStep + 1 + 13;
  static_assert(size_t{2 * kLargest} << (kClasses - kLargest / kStep - 2) == kChunk);
  uint32_t free_[kClasses] = {};
  uint32_t next_ = 0;
  size_t left_ = 0;
  std::vector<uint32_t> freeRegions_;
  size_t regionsUsed_ = 1;
};

TTextArena& TextMemory() {
  // Never destroyed: lists in static storage may give texts back at exit.
  static auto* arena = new TTextArena;
  return *arena;
}

}  // namespace

// The blocks of shared texts, one per distinct text, never freed. Each thread first asks a table of its own
// (no lock): a fill asks for the same values over and over, most of them its lines' tags (a few thousand
// combinations of type, size and ratings), which a table of 256 slots missed nine times in ten.
class TSharedTexts {
 public:
  // Texts longer than this, or past this many distinct texts, are not shared: a column of unique values
  // shared by mistake would otherwise grow the table without bound.
  static constexpr size_t kLongest = 64;
  static constexpr size_t kMostTexts = size_t{1} << 16;

  // The handle of the shared block of s, or 0.
  static uint32_t find(std::string_view s) {
    struct Recent {
      std::array<uint32_t, 4096> slots{};
    };
    thread_local Recent recent;
    const size_t h = std::hash<std::string_view>()(s);
    uint32_t& slot = recent.slots[h & (recent.slots.size() - 1)];
    if (slot) {
      const TLineText::Block* b = TLineText::blockOf(slot);
      if (std::string_view(TLineText::charsOf(b), b->size) == s)
        return slot;
    }
    const uint32_t b = instance().lookUp(s);
    if (b)
      slot = b;
    return b;
  }

 private:
  static TSharedTexts& instance() {
    // Never destroyed: lines in static storage may hold shared texts at exit.
    static auto* texts = new TSharedTexts;
    return *texts;
  }
  uint32_t lookUp(std::string_view s) {
    std::lock_guard lock(mutex_);
    if (auto it = blocks_.find(s); it != blocks_.end())
      return it->second;
    if (s.size() > kLongest || blocks_.size() >= kMostTexts)
      return 0;
    const auto [handle, mem] = TextMemory().allocate(TLineText::kHeader + s.size() + 1);
    auto* b = static_cast<TLineText::Block*>(mem);
    b->size = static_cast<uint16_t>(s.size());
    b->capacity = TLineText::kSharedBlock;
    char* chars = TLineText::charsOf(b);
    std::memcpy(chars, s.data(), s.size());
    chars[s.size()] = '\0';
    blocks_.emplace(std::string_view(chars, s.size()), handle);
    return handle;
  }

  std::mutex mutex_;
  std::unordered_map<std::string_view, uint32_t> blocks_;
};

void TLineText::assignShared(std::string_view s) {
  if (s.empty()) {
    clear();
    return;
  }
  if (const uint32_t b = TSharedTexts::find(s)) {
    if (b != handle_) {
      release();
      handle_ = b;
    }
    return;
  }
  assign(s);
}

void TLineText::setSize(Block* b, size_t n) noexcept {
  if (b->capacity == kLongBlock)
    reinterpret_cast<LongBlock*>(b)->size = static_cast<uint32_t>(n);
  else
    b->size = static_cast<uint16_t>(n);
  charsOf(b)[n] = '\0';
}

void TLineText::assign(std::string_view s) {
  if (s.empty()) {
    clear();
    return;
  }
  if (s.size() > UINT32_MAX - 64)
    throw std::length_error("list line text too long");
  Block* b = block();
  if (b && b->capacity != kSharedBlock) {
    const size_t capacity =
        b->capacity == kLongBlock ? reinterpret_cast<const LongBlock*>(b)->capacity : b->capacity;
    if (capacity >= s.size()) {
      // s may lie inside this block (a text assigned a part of itself): memmove.
      std::memmove(charsOf(b), s.data(), s.size());
      setSize(b, s.size());
      return;
    }
  }
  // Rounded so that a block fills its size class; the closing NUL lies past the capacity.
  const bool isLong = s.size() > kMostShort;
  const size_t header = isLong ? kLongHeader : kHeader;
  const size_t bytes = TTextArena::rounded(header + s.size() + 1);
  const auto [handle, mem] = TextMemory().allocate(bytes);
  auto* fresh = static_cast<Block*>(mem);
  if (isLong) {
    auto* l = static_cast<LongBlock*>(mem);
    l->head = {0, kLongBlock};
    l->capacity = static_cast<uint32_t>(bytes - header - 1);
  } else {
    fresh->capacity = static_cast<uint16_t>(std::min(bytes - header - 1, kMostShort));
  }
  // s may lie inside the old block: copied before it goes.
  std::memcpy(charsOf(fresh), s.data(), s.size());
  setSize(fresh, s.size());
  release();
  handle_ = handle;
}

void TLineText::clear() noexcept {
  Block* b = block();
  if (!b)
    return;
  if (b->capacity == kSharedBlock)
    handle_ = 0;
  else
    setSize(b, 0);
}

void TLineText::release() noexcept {
  Block* b = block();
  if (!b)
    return;
  if (b->capacity == kLongBlock)
    TextMemory().deallocate(handle_, kLongHeader + reinterpret_cast<const LongBlock*>(b)->capacity + 1);
  else if (b->capacity != kSharedBlock)
    TextMemory().deallocate(handle_, kHeader + b->capacity + 1);
  handle_ = 0;
}

void TLineDate::assign(double v) {
  uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  const auto high = static_cast<uint32_t>(u >> 32);
  if (static_cast<uint32_t>(u) == 0 && (high & 1) == 0) {
    release();
    bits_ = high;
    return;
  }
  if (boxed()) {
    // Written over in place.
    std::memcpy(TLineText::blockOf(bits_ >> 1), &u, sizeof u);
    return;
  }
  const auto [handle, mem] = TextMemory().allocate(sizeof u);
  if (handle >> 31) {
    TextMemory().deallocate(handle, sizeof u);
    throw std::bad_alloc();
  }
  std::memcpy(mem, &u, sizeof u);
  bits_ = handle << 1 | 1;
}

void TLineDate::release() noexcept {
  if (boxed())
    TextMemory().deallocate(bits_ >> 1, sizeof(uint64_t));
  bits_ = 0;
}

std::ostream& operator<<(std::ostream& out, const TLineText& text) {
  return out << text.view();
}

}  // namespace hx
