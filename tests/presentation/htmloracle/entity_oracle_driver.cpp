// Decodes the character references of each line of a file (one text a line, as hexadecimal UTF-8, "-" for the
// empty text) and prints the result the same way, for htmloracle.py to compare with its model.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/util/htmlentities.h"

namespace {

std::string entityOracleText(const std::string& hex) {
  std::string out;
  if (hex == "-")
    return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string entityOracleHex(const std::string& text) {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: entity_oracle_driver CASES\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::string result = "left over";
    hx::UTF8HTMLDecode(entityOracleText(line), result);
    std::cout << entityOracleHex(result) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 2;
}
