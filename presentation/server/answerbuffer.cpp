#include "presentation/server/answerbuffer.h"

#include <mutex>
#include <utility>

namespace hx {

namespace {

// Smaller answers come from memory the allocator keeps anyway.
constexpr size_t kKeptFrom = size_t(1) << 20;

struct Kept {
  std::mutex lock;
  std::string buffer;
};

Kept& kept() {
  static Kept k;
  return k;
}

}  // namespace

std::string TakeAnswerBuffer() {
  Kept& k = kept();
  std::lock_guard g(k.lock);
  return std::exchange(k.buffer, std::string());
}

void KeepAnswerBuffer(std::string&& s) {
  if (s.capacity() < kKeptFrom)
    return;
  std::string smaller;  // freed outside the lock
  Kept& k = kept();
  std::lock_guard g(k.lock);
  if (s.capacity() <= k.buffer.capacity())
    return;
  s.clear();
  smaller = std::exchange(k.buffer, std::move(s));
}

void ReleaseAnswerBuffer() {
  std::string freed = TakeAnswerBuffer();
}

}  // namespace hx
