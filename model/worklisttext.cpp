#include "model/worklisttext.h"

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

#include "model/listmemory.h"

namespace hx {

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

// Blocks of every list's texts, by size class (multiples of 8 bytes up to 256), carved from 2 MB chunks of
// the list memory and kept on free lists for the next fill. A general-purpose pool spent more on its own
// bookkeeping than the fill on its texts.
class TTextArena {
 public:
  static constexpr size_t kStep = 8;
  static constexpr size_t kLargest = 256;
  static constexpr size_t kChunk = size_t{2} << 20;

  void* allocate(size_t bytes) {
    if (bytes > kLargest)
      return ::operator new(bytes);
    const size_t cls = bytes / kStep;
    std::lock_guard lock(lock_);
    if (FreeBlock* b = free_[cls]) {
      free_[cls] = b->next;
      return b;
    }
    if (left_ < bytes) {
      // The chunk's rest is too small for this block: it goes to the free list of its own size.
      if (left_ >= kStep)
        push(next_, left_ / kStep);
      next_ = static_cast<char*>(ListMemory().allocate(kChunk, alignof(std::max_align_t)));
      left_ = kChunk;
    }
    void* mem = next_;
    next_ += bytes;
    left_ -= bytes;
    return mem;
  }
  void deallocate(void* mem, size_t bytes) {
    if (bytes > kLargest) {
      ::operator delete(mem);
      return;
    }
    std::lock_guard lock(lock_);
    push(mem, bytes / kStep);
  }

 private:
  struct FreeBlock {
    FreeBlock* next;
  };
  void push(void* mem, size_t cls) {
    auto* b = static_cast<FreeBlock*>(mem);
    b->next = free_[cls];
    free_[cls] = b;
  }

  TSpinLock lock_;
  FreeBlock* free_[kLargest / kStep + 1] = {};
  char* next_ = nullptr;
  size_t left_ = 0;
};

TTextArena& TextMemory() {
  // Never destroyed: lists in static storage may give texts back at exit.
  static auto* arena = new TTextArena;
  return *arena;
}

}  // namespace

// The blocks of shared texts, one per distinct text, never freed. Each thread first asks a small table of
// its own (no lock): a fill asks for the same few values over and over.
class TSharedTexts {
 public:
  // Texts longer than this, or past this many distinct texts, are not shared: a column of unique values
  // shared by mistake would otherwise grow the table without bound.
  static constexpr size_t kLongest = 64;
  static constexpr size_t kMostTexts = size_t{1} << 16;

  static TLineText::Block* find(std::string_view s) {
    struct Recent {
      std::array<TLineText::Block*, 256> slots{};
    };
    thread_local Recent recent;
    const size_t h = std::hash<std::string_view>()(s);
    TLineText::Block*& slot = recent.slots[h & (recent.slots.size() - 1)];
    if (slot && std::string_view(slot->chars, slot->size) == s)
      return slot;
    TLineText::Block* b = instance().lookUp(s);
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
  TLineText::Block* lookUp(std::string_view s) {
    std::lock_guard lock(mutex_);
    if (auto it = blocks_.find(s); it != blocks_.end())
      return it->second;
    if (s.size() > kLongest || blocks_.size() >= kMostTexts)
      return nullptr;
    auto* b = static_cast<TLineText::Block*>(::operator new(TLineText::kHeader + s.size() + 1));
    b->size = static_cast<uint32_t>(s.size());
    b->capacity = TLineText::kSharedBlock;
    std::memcpy(b->chars, s.data(), s.size());
    b->chars[s.size()] = '\0';
    blocks_.emplace(std::string_view(b->chars, s.size()), b);
    return b;
  }

  std::mutex mutex_;
  std::unordered_map<std::string_view, TLineText::Block*> blocks_;
};

void TLineText::assignShared(std::string_view s) {
  if (s.empty()) {
    clear();
    return;
  }
  if (Block* b = TSharedTexts::find(s)) {
    if (b != block_) {
      release();
      block_ = b;
    }
    return;
  }
  assign(s);
}

void TLineText::assign(std::string_view s) {
  if (s.empty()) {
    clear();
    return;
  }
  if (s.size() > UINT32_MAX - 64)
    throw std::length_error("list line text too long");
  if (!block_ || shared() || block_->capacity < s.size()) {
    // Rounded so that a block fills its size class; the closing NUL lies past the capacity.
    const size_t bytes = (kHeader + s.size() + 1 + 7) & ~size_t{7};
    auto* fresh = static_cast<Block*>(TextMemory().allocate(bytes));
    fresh->capacity = static_cast<uint32_t>(bytes - kHeader - 1);
    release();
    block_ = fresh;
  }
  // s may lie inside this block (a text assigned a part of itself): memmove.
  std::memmove(block_->chars, s.data(), s.size());
  block_->chars[s.size()] = '\0';
  block_->size = static_cast<uint32_t>(s.size());
}

void TLineText::clear() noexcept {
  if (shared()) {
    block_ = nullptr;
  } else if (block_) {
    block_->size = 0;
    block_->chars[0] = '\0';
  }
}

void TLineText::release() noexcept {
  if (shared()) {
    block_ = nullptr;
  } else if (block_) {
    TextMemory().deallocate(block_, kHeader + block_->capacity + 1);
    block_ = nullptr;
  }
}

std::ostream& operator<<(std::ostream& out, const TLineText& text) {
  return out << text.view();
}

}  // namespace hx
