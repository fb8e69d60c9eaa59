// pascal_run FILE [--listing] [--check-temps]: compiles and runs a Pascal program; WriteLn and Write go to
// standard output, compiler messages and run-time errors to standard error. Exit 0 on success, 1 on a compile
// error, 2 on an uncaught run-time error. --check-temps: the compiler checks its use of temporary registers.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "scripting/engine/math/mathlib.h"
#include "scripting/engine/pascalrun.h"
#ifdef PSE_HAVE_CLASSES
#include "scripting/engine/classes/classes_lib.h"
#endif
#ifdef PSE_HAVE_XML
#include "scripting/engine/xml/simplexml_lib.h"
#endif

namespace {

// A compile builds its tables out of many small blocks. This process lives for one program, so its heap
// grows in one large step that the kernel may back with huge pages: otherwise every 4 KB of compiler state
// costs a page fault, and on a virtual machine a large program spends a third of its time in them. Only a
// hint: where it is not taken, the runner is as before.
void growHeapInLargePages() {
#if defined(__linux__) && defined(__GLIBC__)
  constexpr std::size_t kStep = 64u << 20, kHuge = 2u << 20;
  // Large blocks (the code, the text) come from the same heap; what is freed stays for the next blocks.
  if (!mallopt(M_MMAP_THRESHOLD, 32 << 20) || !mallopt(M_TOP_PAD, static_cast<int>(kStep)) ||
      !mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * kStep)))
    return;
  void* grow = std::malloc(1u << 20);  // more than the heap holds at start: it grows by the step
  if (!grow)
    return;
  auto from = (reinterpret_cast<std::uintptr_t>(grow) + kHuge - 1) & ~(std::uintptr_t{kHuge} - 1);
  auto to = reinterpret_cast<std::uintptr_t>(sbrk(0));
  if (to > from)
    madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(grow);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  growHeapInLargePages();
  if (argc < 2) {
    std::fprintf(stderr, "usage: pascal_run FILE [--listing] [--check-temps]\n");
    return 64;
  }
  std::string out, err;
#ifdef PSE_HAVE_CLASSES
  const pse::Library* extra[] = {&pse::classesLibrary(), &pse::mathLibrary()};
#else
  const pse::Library* extra[] = {&pse::mathLibrary()};
#endif
#ifdef PSE_HAVE_XML
  const pse::UnitLibrary units[] = {{"SIMPLEXML", &pse::simpleXmlLibrary()}};
#else
  std::span<const pse::UnitLibrary> units;
#endif
  bool listing = false, checkTemps = false;
  for (int i = 2; i < argc; ++i) {
    listing = listing || std::string(argv[i]) == "--listing";
    checkTemps = checkTemps || std::string(argv[i]) == "--check-temps";
  }
  int rc = pse::RunPascalFile(argv[1], out, err, listing, 0, extra, units, checkTemps);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return rc;
}
