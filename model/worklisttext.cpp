#include "model/worklisttext.h"

#include <cstring>
#include <memory_resource>
#include <new>
#include <ostream>
#include <stdexcept>

#include "model/worklist.h"

namespace hx {

namespace {

// Blocks of every list's texts; blocks given back are kept for the next fill.
std::pmr::memory_resource& TextMemory() {
  static auto* pool = new std::pmr::synchronized_pool_resource(
      std::pmr::pool_options{.max_blocks_per_chunk = 0, .largest_required_pool_block = 1024}, &ListMemory());
  return *pool;
}

}  // namespace

void TLineText::assign(std::string_view s) {
  if (s.empty()) {
    clear();
    return;
  }
  if (s.size() > UINT32_MAX - 64)
    throw std::length_error("list line text too long");
  if (!block_ || block_->capacity < s.size()) {
    // Rounded so that a block fills its size class; the closing NUL lies past the capacity.
    const size_t bytes = (kHeader + s.size() + 1 + 7) & ~size_t{7};
    auto* fresh = static_cast<Block*>(TextMemory().allocate(bytes, alignof(Block)));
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
  if (block_) {
    block_->size = 0;
    block_->chars[0] = '\0';
  }
}

void TLineText::release() noexcept {
  if (block_) {
    TextMemory().deallocate(block_, kHeader + block_->capacity + 1, alignof(Block));
    block_ = nullptr;
  }
}

std::ostream& operator<<(std::ostream& out, const TLineText& text) {
  return out << text.view();
}

}  // namespace hx
