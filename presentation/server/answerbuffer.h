#pragma once

// The memory of large answers kept for the next ones (an answer and the parts of a heat list read beside it).
// The map's answer for a whole area is tens of megabytes, and memory new to the process comes a page fault
// per page: on a virtual machine that cost a third of such an answer, every other time, as the allocator gave
// the memory back and took it again.

#include <string>

namespace hx {

// An empty string with the largest kept memory, or an empty string when none is kept. Any thread.
std::string TakeAnswerBuffer();
// Keeps s's memory, emptied, for a later TakeAnswerBuffer() when it is large, and while fewer than four are
// kept or it is larger than the smallest kept one (which then goes); otherwise it goes with s. Any thread.
void KeepAnswerBuffer(std::string&& s);
// Frees all kept memory (the server stops).
void ReleaseAnswerBuffer();

}  // namespace hx
