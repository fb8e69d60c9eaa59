// Runs the coordinate text routines on the cases of a file and prints one answer line per case, for
// coordoracle.py to compare with its own model. A case is an operation and its arguments, tab-separated:
// texts as hexadecimal UTF-8 ("-" for the empty text), numbers as C hexadecimal floating literals so that
// every bit of a long double reaches the routine; numbers come back the same way (%La). A second argument
// sets the user's decimal separator first, which must change none of the answers.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/coord/gpscoord.h"
#include "core/util/formatsettings.h"
#include "tests/support/oraclewire.h"

namespace {

long double oracleNum(const std::string& text) {
  return std::strtold(text.c_str(), nullptr);
}

std::string oracleNumText(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return buf;
}

std::string oracleAnswer(const std::vector<std::string>& f) {
  const std::string& op = f.at(0);
  if (op == "wgs") {
    long double x = 7, y = 7;
    const bool ok = hx::ParseWgsStr(hx::test::OracleText(f.at(1)), x, y);
    return std::string(ok ? "1" : "0") + '\t' + oracleNumText(x) + '\t' + oracleNumText(y);
  }
  if (op == "coord") {
    long double v = 7;
    const bool ok = hx::ParseCoordStr(hx::test::OracleText(f.at(1)), v);
    return std::string(ok ? "1" : "0") + '\t' + oracleNumText(v);
  }
  if (op == "fmtnum")
    return hx::test::OracleHex(hx::FormatCoordNum(oracleNum(f.at(1)), oracleNum(f.at(2))));
  if (op == "fmt")
    return hx::test::OracleHex(hx::FormatCoord(hx::test::OracleText(f.at(1)), hx::test::OracleText(f.at(2))));
  if (op == "round") {
    const long double x = oracleNum(f.at(1));
    int degrees = 0;
    long double minutes = 0;
    hx::DegToMin(x, degrees, minutes);
    return oracleNumText(hx::DegRound(x)) + '\t' + std::to_string(degrees) + '\t' + oracleNumText(minutes);
  }
  if (op == "valid") {
    const long double x = oracleNum(f.at(1));
    return oracleNumText(hx::validlat(x)) + '\t' + oracleNumText(hx::validlon(x));
  }
  if (op == "m2d")
    return oracleNumText(hx::MinToDeg(std::stoi(f.at(1)), oracleNum(f.at(2))));
  throw std::runtime_error("unknown operation " + op);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::cerr << "usage: coord_oracle_driver CASES [DECIMAL_SEPARATOR]\n";
    return 2;
  }
  if (argc == 3) {
    hx::TFormatSettings fs = hx::TFormatSettings::Invariant();
    fs.DecimalSeparator = argv[2];
    fs.ThousandSeparator = fs.DecimalSeparator == "," ? "." : ",";
    hx::SetFormatSettings(fs);
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  std::string line;
  try {
    while (std::getline(in, line))
      std::cout << oracleAnswer(hx::test::OracleFields(line)) << '\n';
  } catch (const std::exception& e) {
    std::cerr << "bad case '" << line << "': " << e.what() << '\n';
    return 2;
  }
  std::cout.flush();
  return std::cout ? 0 : 2;
}
