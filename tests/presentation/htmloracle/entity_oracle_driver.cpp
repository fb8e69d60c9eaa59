// Decodes the character references of each line of a file (one text a line, as hexadecimal UTF-8, "-" for the
// empty text) and prints the result the same way, for htmloracle.py to compare with its model.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/util/htmlentities.h"
#include "tests/support/oraclewire.h"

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
    hx::UTF8HTMLDecode(hx::test::OracleText(line), result);
    std::cout << hx::test::OracleHex(result) << '\n';
  }
  std::cout.flush();
  return std::cout ? 0 : 2;
}
