#include "model/listmemory.h"

#include <algorithm>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace hx {

namespace {

// Large blocks on huge-page boundaries with the hint to back them so; small ones as usual.
class TBigPageResource final : public std::pmr::memory_resource {
  static size_t alignFor(size_t bytes, size_t align) {
    return std::max(align, bytes >= kHugePage ? kHugePage : alignof(std::max_align_t));
  }
  void* do_allocate(size_t bytes, size_t align) override {
    void* mem = ::operator new (bytes, std::align_val_t{alignFor(bytes, align)});
#ifdef MADV_HUGEPAGE
    // Only a hint: where the system gives huge pages on request only, this asks for them.
    if (bytes >= kHugePage)
      madvise(mem, bytes, MADV_HUGEPAGE);
#endif
    return mem;
  }
  void do_deallocate(void* p, size_t bytes, size_t align) override {
    ::operator delete (p, bytes, std::align_val_t{alignFor(bytes, align)});
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }
};

}  // namespace

std::pmr::memory_resource& ListMemory() {
  // Never destroyed: lists in static storage may give memory back at exit.
  static auto* resource = new TBigPageResource;
  return *resource;
}

}  // namespace hx
