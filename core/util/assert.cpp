/*
 * Logs a failed condition to stderr, flushed at once, and returns false.
 */
#include "core/util/assert.h"

#include <cstdio>

namespace hx {

bool AssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "ASSERTION %s FAILED at %s:%d\n", condition, file, line);
  std::fflush(stderr);
  return false;
}

}  // namespace hx
