#pragma once

// The line protocol of the oracle drivers (the oracle folders under tests/): a case is one line of fields
// separated by tabs; a text travels as the hexadecimal of its bytes ("-" when empty), so that any byte
// crosses the pipe unchanged.

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace hx::test {

inline std::vector<std::string> OracleFields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t'))
    out.push_back(field);
  return out;
}

inline std::string OracleText(const std::string& hex) {
  std::string out;
  if (hex == "-")
    return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

inline std::string OracleHex(const std::string& text) {
  if (text.empty())
    return "-";
  std::string out;
  char buf[3];
  for (unsigned char c : text) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

}  // namespace hx::test
