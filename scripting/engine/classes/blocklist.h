#pragma once

// A sequence with index access in which inserting and deleting in the middle cost O(block size + block
// count) instead of O(n): the elements live in blocks of at most 2 * kBlock, found through the first index of
// each block. A sorted string list of 100 000 lines inserts in the middle on every Add; a flat vector would
// move half of it each time.

#include <algorithm>
#include <cassert>
#include <tuple>
#include <utility>
#include <vector>

namespace pse {

template <class T>
class BlockList {
 public:
  static constexpr int kBlock = 512;

  int size() const { return size_; }
  bool empty() const { return size_ == 0; }

  T& operator[](int i) {
    auto [b, off] = locate(i);
    return blocks_[static_cast<size_t>(b)][static_cast<size_t>(off)];
  }
  const T& operator[](int i) const { return const_cast<BlockList*>(this)->operator[](i); }

  // 0 <= i <= size().
  void insert(int i, T value) {
    assert(i >= 0 && i <= size_);
    if (blocks_.empty()) {
      blocks_.emplace_back();
      starts_.push_back(0);
    }
    int b, off;
    if (i == size_) {
      b = static_cast<int>(blocks_.size()) - 1;
      off = static_cast<int>(blocks_.back().size());
    } else {
      std::tie(b, off) = locate(i);
    }
    auto& blk = blocks_[static_cast<size_t>(b)];
    blk.insert(blk.begin() + off, std::move(value));
    ++size_;
    for (size_t k = static_cast<size_t>(b) + 1; k < starts_.size(); ++k)
      ++starts_[k];
    if (blk.size() > 2 * kBlock)
      split(b);
  }

  void erase(int i) {
    auto [b, off] = locate(i);
    auto& blk = blocks_[static_cast<size_t>(b)];
    blk.erase(blk.begin() + off);
    --size_;
    for (size_t k = static_cast<size_t>(b) + 1; k < starts_.size(); ++k)
      --starts_[k];
    if (blk.empty()) {
      blocks_.erase(blocks_.begin() + b);
      starts_.erase(starts_.begin() + b);
      hint_ = 0;
    }
  }

  void clear() {
    blocks_.clear();
    starts_.clear();
    size_ = 0;
    hint_ = 0;
  }

  // The elements in order, moved out (the list is left empty), and back in.
  std::vector<T> take() {
    std::vector<T> all;
    all.reserve(static_cast<size_t>(size_));
    for (auto& blk : blocks_)
      for (auto& v : blk)
        all.push_back(std::move(v));
    clear();
    return all;
  }
  void assign(std::vector<T>&& all) {
    clear();
    for (size_t p = 0; p < all.size(); p += kBlock) {
      size_t e = std::min(all.size(), p + kBlock);
      starts_.push_back(static_cast<int>(p));
      blocks_.emplace_back(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(p)),
                           std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(e)));
    }
    size_ = static_cast<int>(all.size());
  }

  // Calls f for each element in order.
  template <class F>
  void forEach(F&& f) const {
    for (const auto& blk : blocks_)
      for (const auto& v : blk)
        f(v);
  }

 private:
  // Block and offset of an existing index; the last block found is tried first, so walking the list in
  // order costs O(1) per step.
  std::pair<int, int> locate(int i) const {
    assert(i >= 0 && i < size_);
    auto inBlock = [&](int b) {
      return b < static_cast<int>(blocks_.size()) && i >= starts_[static_cast<size_t>(b)] &&
             i - starts_[static_cast<size_t>(b)] < static_cast<int>(blocks_[static_cast<size_t>(b)].size());
    };
    if (!inBlock(hint_)) {
      if (inBlock(hint_ + 1)) {
        ++hint_;
      } else {
        hint_ = static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
      }
    }
    return {hint_, i - starts_[static_cast<size_t>(hint_)]};
  }

  void split(int b) {
    auto& blk = blocks_[static_cast<size_t>(b)];
    std::vector<T> tail(std::make_move_iterator(blk.begin() + kBlock), std::make_move_iterator(blk.end()));
    blk.resize(kBlock);
    int start = starts_[static_cast<size_t>(b)] + kBlock;
    blocks_.insert(blocks_.begin() + b + 1, std::move(tail));
    starts_.insert(starts_.begin() + b + 1, start);
  }

  std::vector<std::vector<T>> blocks_;
  std::vector<int> starts_;  // index of each block's first element
  int size_ = 0;
  mutable int hint_ = 0;
};

}  // namespace pse
