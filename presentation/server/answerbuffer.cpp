#include "presentation/server/answerbuffer.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace hx {

namespace {

// Smaller answers come from memory the allocator keeps anyway.
constexpr size_t kKeptFrom = size_t(1) << 20;
// An answer and the parts of a heat list read beside it.
constexpr size_t kKeptBuffers = 4;

struct Kept {
  std::mutex lock;
  std::vector<std::string> buffers;  // the smallest first
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

std::string TakeAnswerBuffer() {
  Kept& k = kept();
  std::lock_guard g(k.lock);
  if (k.buffers.empty())
    return std::string();
  std::string s = std::move(k.buffers.back());
  k.buffers.pop_back();
  return s;
}

void KeepAnswerBuffer(std::string&& s) {
  if (s.capacity() < kKeptFrom)
    return;
  std::string smaller;  // freed outside the lock
  Kept& k = kept();
  std::lock_guard g(k.lock);
  if (k.buffers.size() == kKeptBuffers) {
    if (s.capacity() <= k.buffers.front().capacity())
      return;
    smaller = std::move(k.buffers.front());
    k.buffers.erase(k.buffers.begin());
  }
  s.clear();
  const auto at = std::upper_bound(k.buffers.begin(), k.buffers.end(), s.capacity(),
                                   [](size_t n, const std::string& b) { return n < b.capacity(); });
  k.buffers.insert(at, std::move(s));
}

void ReleaseAnswerBuffer() {
  std::vector<std::string> freed;
  Kept& k = kept();
  std::lock_guard g(k.lock);
  freed.swap(k.buffers);
}

}  // namespace hx
