#pragma once

// Programmer errors: HX_ASSERT logs the failed condition with file and line to stderr and lets the caller
// recover. It evaluates to the condition, so code can write `if (!HX_ASSERT(p)) return;`.

namespace hx {
// Logs "ASSERTION <cond> FAILED at <file>:<line>" and returns false.
bool AssertFailed(const char* condition, const char* file, int line);
}  // namespace hx

#define HX_ASSERT(cond) (static_cast<bool>(cond) ? true : ::hx::AssertFailed(#cond, __FILE__, __LINE__))
