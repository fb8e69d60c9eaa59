/*
 * Gathers the report in two steps into one vector: the two resident sizes picked out of
 * /proc/self/status, then the mallinfo2 counters in the fixed order of a table.
 */
#include "platform/memreport.h"

#include <malloc.h>

#include <fstream>

namespace hx {

std::vector<std::string> MemoryReport() {
  std::vector<std::string> lines;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0 || line.rfind("VmHWM:", 0) == 0) {
      // Skips the padding after the colon, so "VmRSS:\t  1234 kB" becomes "VmRSS: 1234 kB"; the
      // unit stays in the text.
      const size_t value = line.find_first_not_of(" \t", line.find(':') + 1);
      lines.push_back(line.substr(0, line.find(':') + 1) + " " +
                      (value == std::string::npos ? std::string() : line.substr(value)));
    }
  }
  const struct mallinfo2 m = mallinfo2();
  const std::pair<const char*, size_t> stats[] = {
      {"arena", m.arena},       {"ordblks", m.ordblks},   {"hblks", m.hblks},      {"hblkhd", m.hblkhd},
      {"uordblks", m.uordblks}, {"fordblks", m.fordblks}, {"keepcost", m.keepcost}};
  for (const auto& [name, value] : stats)
    lines.push_back(std::string(name) + ": " + std::to_string(value));
  return lines;
}

}  // namespace hx
