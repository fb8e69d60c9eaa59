// Runs the geodesy, UTM and shape routines on the cases of a file and prints one answer line per case, for
// geooracle.py to compare with its model and its reference reckoners. A case is an operation and its
// arguments, tab-separated; numbers come as C hexadecimal floating literals and go back the same way (%La) so
// that no decimal reading stands between the two sides, texts as hexadecimal bytes ("-" for the empty text).
// A shape is its number of points and then x, y of each.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/coord/geodesy.h"
#include "core/coord/shapes.h"
#include "tests/support/oraclewire.h"

namespace {

// One case line split into its fields: field 0 is the operation, arguments count from 1. A missing
// field makes at() throw, which main reports as a bad case.
class GeoOracleCase {
 public:
  explicit GeoOracleCase(const std::string& line) : fields_(hx::test::OracleFields(line)) {}
  const std::string& text(std::size_t i) const { return fields_.at(i); }
  std::size_t size() const { return fields_.size(); }
  // strtold reads hexadecimal literals in the full long double width; going through double would
  // lose low bits.
  long double num(std::size_t i) const { return std::strtold(fields_.at(i).c_str(), nullptr); }
  // The shape whose point count stands at field i.
  hx::TCoordList shape(std::size_t i) const {
    hx::TCoordList out;
    // With i = 3 and a count of 2, the points are fields 4, 5 and 6, 7.
    const int count = std::stoi(text(i));
    for (int k = 0; k < count; ++k)
      out.Add(num(i + 1 + 2 * static_cast<std::size_t>(k)), num(i + 2 + 2 * static_cast<std::size_t>(k)));
    return out;
  }

 private:
  std::vector<std::string> fields_;
};

// Without a precision, %La prints as many digits as the exact value needs, so nothing is rounded
// on the way out.
std::string geoNum(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%La", v);
  return buf;
}

// Picks the routine by the operation name and returns its results joined by tabs, without a line
// end. An unknown name throws rather than giving an empty answer, which would pass for a result.
std::string geoAnswer(const GeoOracleCase& c) {
  const std::string& op = c.text(0);
  const auto tab = std::string("\t");
  if (op == "dist") {
    // No valid azimuth is negative, so an output the routine never set would stand out.
    long double az = -1;
    const long double d = hx::CoordDistance(c.num(1), c.num(2), c.num(3), c.num(4), az);
    return geoNum(d) + tab + geoNum(az);
  }
  if (op == "dist4")
    return geoNum(hx::CoordDistance4(c.num(1), c.num(2), c.num(3), c.num(4)));
  if (op == "proj") {
    // Starting values that show up in the answer if the routine leaves an output unset.
    long double lat = 7, lon = 7;
    hx::ProjectPoint(c.num(1), c.num(2), c.num(3), c.num(4), lat, lon);
    return geoNum(lat) + tab + geoNum(lon);
  }
  if (op == "dir")
    return std::to_string(hx::AzimutDirection(c.num(1)));
  if (op == "null")
    return std::to_string(hx::isNullCoord(c.num(1), c.num(2))) + tab +
           std::to_string(hx::sameCoord(c.num(1), c.num(2), c.num(3), c.num(4)));
  if (op == "ll2utm") {
    hx::TUtmPos utm;
    // Only the exact text "1" sets the force flag; any other text leaves it off.
    hx::LLtoUTM(c.text(1) == "1", c.num(2), c.num(3), utm);
    return geoNum(utm.northing) + tab + geoNum(utm.easting) + tab + std::to_string(utm.zone) + tab +
           std::string(1, utm.band);
  }
  if (op == "utm2ll") {
    hx::TUtmPos utm;
    utm.northing = c.num(1);
    utm.easting = c.num(2);
    utm.zone = std::stoi(c.text(3));
    utm.band = c.text(4).at(0);
    long double lat = 7, lon = 7;
    hx::UTMtoLL(utm, lat, lon);
    return geoNum(lat) + tab + geoNum(lon);
  }
  if (op == "tlr") {
    std::string north, east;
    hx::UTMtoTLR(c.num(1), c.num(2), north, east);
    return north + tab + east;
  }
  if (op == "inside") {
    // The count is read after the call, so any change InsidePolygon makes to the list shows in the
    // answer.
    hx::TCoordList shape = c.shape(3);
    const bool in = hx::InsidePolygon(shape, c.num(1), c.num(2));
    return std::to_string(in) + tab + std::to_string(shape.Count());
  }
  if (op == "near") {
    // The distance is field 3, so the shape starts one field later than for "inside".
    const hx::TCoordList shape = c.shape(4);
    const auto dist = static_cast<double>(c.num(3));
    return std::to_string(hx::NearPoints(shape, c.num(1), c.num(2), dist)) + tab +
           std::to_string(hx::PolyDistance2(shape, c.num(1), c.num(2), dist));
  }
  if (op == "closest") {
    double v[6];
    for (std::size_t i = 0; i < 6; ++i)
      v[i] = static_cast<double>(c.num(i + 1));
    double x = 7, y = 7;
    hx::ClosestPointOnSegmentFromPoint(v[0], v[1], v[2], v[3], v[4], v[5], x, y);
    return geoNum(x) + tab + geoNum(y) + tab +
           geoNum(hx::MinimumDistanceFromPointToSegment(v[0], v[1], v[2], v[3], v[4], v[5]));
  }
  if (op == "simplify") {
    const hx::TCoordList source = c.shape(2);
    hx::TCoordList target;
    target.Add(1, 1);  // must be cleared
    // The returned number is printed besides the target's points, so a disagreement between the
    // two can be seen.
    const int kept = hx::PolySimplify2D(source, target, static_cast<double>(c.num(1)));
    std::string out = std::to_string(kept);
    for (int k = 0; k < target.Count(); ++k)
      out += tab + geoNum(target.At(k).x) + tab + geoNum(target.At(k).y);
    return out;
  }
  if (op == "load") {
    std::vector<std::string> lines;
    for (std::size_t i = 1; i < c.size(); ++i)
      lines.push_back(hx::test::OracleText(c.text(i)));
    // The name given here shows in the answer whether loading replaced it.
    hx::TCoordList shape("orig");
    shape.LoadFromStrings(lines);
    std::string out = hx::test::OracleHex(shape.Name()) + tab + std::to_string(shape.Count());
    for (int k = 0; k < shape.Count(); ++k)
      out += tab + geoNum(shape.At(k).x) + tab + geoNum(shape.At(k).y);
    return out;
  }
  if (op == "save") {
    hx::TCoordList shape = c.shape(2);
    shape.setName(hx::test::OracleText(c.text(1)));
    std::vector<std::string> lines;
    shape.SaveToStrings(lines);
    // An empty line is written as "-", so out is empty only before the first line and the
    // separator comes out right even for empty texts.
    std::string out;
    for (const std::string& line : lines)
      out += (out.empty() ? "" : tab) + hx::test::OracleHex(line);
    return out;
  }
  throw std::runtime_error("unknown operation " + op);
}

}  // namespace

// Returns 0 when every case was answered and written, and 2 for wrong usage, an unreadable file, a
// bad case or failed output.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: geo_oracle_driver CASES\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot read " << argv[1] << '\n';
    return 2;
  }
  std::string line;
  // The try block encloses the whole loop: the first bad case ends the run, and answers printed
  // before it stay.
  try {
    while (std::getline(in, line))
      std::cout << geoAnswer(GeoOracleCase(line)) << '\n';
  } catch (const std::exception& e) {
    std::cerr << "bad case '" << line << "': " << e.what() << '\n';
    return 2;
  }
  // Flushed before the stream is tested, because a write error may surface only when the buffer
  // goes out.
  std::cout.flush();
  return std::cout ? 0 : 2;
}
