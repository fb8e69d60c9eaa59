#pragma once

// Test support: GNU .mo catalogues made in memory, for the script translation tests.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace hx::test {

// A GNU .mo catalogue of the pairs (the "" header first when given), in either byte order.
inline std::string makeMo(std::vector<std::pair<std::string, std::string>> pairs, bool bigEndian) {
  std::string out;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<char>(bigEndian ? v >> (24 - 8 * i) : v >> (8 * i)));
  };
  const uint32_t n = static_cast<uint32_t>(pairs.size());
  const uint32_t origAt = 28, transAt = origAt + 8 * n;
  uint32_t strAt = transAt + 8 * n;
  std::string strings;
  std::vector<uint32_t> table;
  for (int side = 0; side < 2; ++side)
    for (const auto& p : pairs) {
      const std::string& t = side == 0 ? p.first : p.second;
      table.push_back(static_cast<uint32_t>(t.size()));
      table.push_back(strAt + static_cast<uint32_t>(strings.size()));
      strings += t;
      strings.push_back('\0');
    }
  put(0x950412de);
  put(0);
  put(n);
  put(origAt);
  put(transAt);
  put(0);
  put(0);
  for (uint32_t v : table)
    put(v);
  return out + strings;
}

}  // namespace hx::test
