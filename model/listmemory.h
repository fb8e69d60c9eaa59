#pragma once

// The memory of the working list's lines and their texts.

#include <cstddef>
#include <memory_resource>

namespace hx {

// The huge page size: the list memory's large blocks start on its boundaries.
inline constexpr size_t kHugePage = size_t{2} << 20;

// Memory for the list's many small records, taken from the system in large blocks that it may back with huge
// pages: a first fill of a long list touches some 200 MB, and page faults would otherwise lead its cost.
// Process-wide, thread-safe, never freed.
std::pmr::memory_resource& ListMemory();

}  // namespace hx
