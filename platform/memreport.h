#pragma once

// The process's memory as Linux and the C library report it: what the developer window's memory button
// shows in place of a memory manager's own tracker.

#include <string>
#include <vector>

namespace hx {

// "VmRSS" and "VmHWM" (resident and peak resident size) of /proc/self/status as "name: value" lines, then
// the allocator's statistics of mallinfo2 as "name: bytes" lines (arena, ordblks, hblks, hblkhd, uordblks,
// fordblks, keepcost). A value the system does not give is left out.
std::vector<std::string> MemoryReport();

}  // namespace hx
