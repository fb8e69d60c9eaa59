/*
 * Holds shapes as lists of points with running bounds, reads and writes them as text lines, and
 * answers geometric questions about them. Loading runs from the file's bytes through decryption
 * and line splitting to LoadFromStrings, which adds a point per usable line and so widens the
 * bounds. Saving builds the whole text first and replaces the file in one step. The geometry
 * functions work on plain latitude/longitude degrees and turn to the sphere only for kilometres. A
 * list of shapes merges its members' bounds only when GetBounds is called, so that call has to
 * follow any change.
 */
#include "core/coord/shapes.h"

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "core/base/scriptdecrypt.h"
#include "core/coord/geodesy.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/replacefile.h"

namespace hx {
namespace {

// The empty box is inside out, minimum above maximum, so the first point in range replaces all
// four limits: x = 50 is below 90 and above -90. An empty shape therefore also leaves the merged
// box in GetBounds unchanged.
constexpr long double kEmptyMinX = 90, kEmptyMaxX = -90, kEmptyMinY = 180, kEmptyMaxY = -180;

// Strips control characters as well as spaces. The unsigned comparison keeps UTF-8 bytes from 0x80
// up, which a signed char would make negative and so trim.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

std::string_view CutAt(std::string_view s, char c) {
  size_t p = s.find(c);
  return p == std::string_view::npos ? s : s.substr(0, p);
}

// Like CutAt, gives back the whole text when the character is absent, which lets LoadFromStrings
// chain these calls over several possible separators.
std::string_view After(std::string_view s, char c) {
  size_t p = s.find(c);
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

// Shape files always have '.' as decimal point, whatever the user's locale.
const TFormatSettings& shapesInvariant() {
  static const TFormatSettings settings = TFormatSettings::Invariant();
  return settings;
}

long double NumberOrZero(std::string_view s) {
  long double v = 0;
  return TryStrToFloat(s, v, shapesInvariant()) ? v : 0;
}

// CR, LF and CR LF each end one line. Empty lines are kept, but a final line break adds no extra
// one.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n')
      continue;
    lines.emplace_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

// Stored paths may use '\' as separator; it is read as one on every platform.
std::filesystem::path NativePath(const std::filesystem::path& p) {
  std::string s = p.string();
  for (char& c : s)
    if (c == '\\')
      c = '/';
  return std::filesystem::path(s);
}

// An err of 0 becomes EIO, so the exception never carries a code that means success.
[[noreturn]] void ThrowFileError(const char* what, const std::filesystem::path& p, int err) {
  throw std::filesystem::filesystem_error(_(what), p,
                                          std::error_code(err ? err : EIO, std::generic_category()));
}

std::string ReadAll(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f)
    ThrowFileError("Cannot open file", path, errno);
  std::string bytes;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
    bytes.append(buf, n);
  if (std::ferror(f.get()))
    ThrowFileError("Cannot read file", path, errno);
  return bytes;
}

}  // namespace

// ---- TCoordList ----

TCoordList::TCoordList() : fminx(kEmptyMinX), fmaxx(kEmptyMaxX), fminy(kEmptyMinY), fmaxy(kEmptyMaxY) {}

TCoordList::TCoordList(std::string name) : TCoordList() {
  FName = std::move(name);
}

// Only ever grows the box. SetItem and Delete do not shrink it, so the limits enclose every point
// but may be wider than the points need until Clear resets them.
void TCoordList::widen(const TCoord& c) {
  if (c.x < fminx)
    fminx = c.x;
  if (c.x > fmaxx)
    fmaxx = c.x;
  if (c.y < fminy)
    fminy = c.y;
  if (c.y > fmaxy)
    fmaxy = c.y;
}

int TCoordList::Add(std::unique_ptr<TCoord> item) {
  // Has to come before the move, which leaves item null.
  widen(*item);
  items_.push_back(std::move(item));
  return Count() - 1;
}

void TCoordList::SetItem(int index, std::unique_ptr<TCoord> item) {
  // at() throws before anything changes; a negative index becomes a huge size_t and is refused the
  // same way.
  auto& slot = items_.at(static_cast<size_t>(index));
  widen(*item);
  slot = std::move(item);
}

void TCoordList::Delete(int index) {
  items_.at(static_cast<size_t>(index));  // range check
  items_.erase(items_.begin() + index);
}

void TCoordList::Clear() {
  items_.clear();
  fminx = kEmptyMinX;
  fmaxx = kEmptyMaxX;
  fminy = kEmptyMinY;
  fmaxy = kEmptyMaxY;
}

void TCoordList::LoadFromFile(const std::filesystem::path& fileName) {
  Clear();
  std::filesystem::path path = NativePath(fileName);
  std::error_code ec;
  // A missing file is no error: the list ends up empty and keeps its previous name.
  if (!std::filesystem::exists(path, ec))
    return;
  std::string content = ScriptDecrypt(ReadAll(path));
  // Text is UTF-8 either way here; only the byte-order mark is dropped.
  std::string_view text(content);
  if (text.size() >= 4 && text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::vector<std::string> lines = SplitLines(text);
  // Set before the lines are read, so that a "#@" line in the file can override the name taken
  // from the file.
  FName = path.stem().string();
  LoadFromStrings(lines);
}

void TCoordList::LoadFromStrings(const std::vector<std::string>& lines) {
  Clear();
  long double prevX = 0, prevY = 0;
  for (const std::string& line : lines) {
    std::string_view s(line);
    // Looked for before the cut at '#' below, which would remove it. The last non-empty name wins.
    if (size_t at = s.find("#@"); at != std::string_view::npos) {
      std::string_view name = Trim(s.substr(at + 2));
      if (!name.empty())
        FName = std::string(name);
    }
    s = Trim(CutAt(CutAt(CutAt(s, '#'), ';'), '/'));
    if (s.empty())
      continue;
    // A single number would otherwise be read as both coordinates.
    if (s.find_first_of(", \t") == std::string_view::npos)
      continue;
    // Comma, space and tab all separate. "50.1, 14.4" gives "50.1" before the comma; after it
    // remains " 14.4", and the step past the space leaves "14.4".
    std::string_view first = Trim(CutAt(CutAt(CutAt(s, ','), ' '), '\t'));
    std::string_view second = Trim(After(After(After(s, ','), ' '), '\t'));
    long double x = NumberOrZero(first);
    long double y = NumberOrZero(second);
    // NumberOrZero gives 0 for unreadable text, so 0 marks a bad line here; a point with a
    // coordinate of exactly 0 is skipped with them.
    if (x == 0 || y == 0)
      continue;
    // Drops only consecutive repeats, so a closing point equal to the first one survives.
    if (x == prevX && y == prevY)
      continue;
    Add(x, y);
    prevX = x;
    prevY = y;
  }
}

void TCoordList::SaveToStrings(std::vector<std::string>& lines) const {
  // On loading, this line is cut as a comment; only "#@" sets a name.
  lines.push_back("# " + FName);
  for (const auto& c : items_)
    lines.push_back(FloatToStr(c->x, shapesInvariant()) + " " + FloatToStr(c->y, shapesInvariant()));
}

void TCoordList::SaveToFile(const std::filesystem::path& fileName) const {
  std::vector<std::string> lines;
  SaveToStrings(lines);
  std::string text;
  for (const std::string& l : lines)
    text += l + '\n';
  const std::filesystem::path path = NativePath(fileName);
  // Replaced whole: an edit the disk cannot take leaves the shape as it was.
  errno = 0;
  // With errno cleared beforehand, a failure that sets no code is reported as EIO and not as some
  // earlier error.
  if (!ReplaceFileContent(path, text))
    ThrowFileError("Cannot write file", path, errno);
}

// ---- TListCoordList ----

TListCoordList::TListCoordList()
    : fminx(kEmptyMinX), fmaxx(kEmptyMaxX), fminy(kEmptyMinY), fmaxy(kEmptyMaxY) {}

void TListCoordList::SetItem(int index, std::unique_ptr<TCoordList> item) {
  items_.at(static_cast<size_t>(index)) = std::move(item);
}

int TListCoordList::Add(std::unique_ptr<TCoordList> item) {
  items_.push_back(std::move(item));
  return Count() - 1;
}

void TListCoordList::Delete(int index) {
  items_.at(static_cast<size_t>(index));  // range check
  items_.erase(items_.begin() + index);
}

void TListCoordList::Clear() {
  items_.clear();
}

void TListCoordList::GetBounds() {
  fminx = kEmptyMinX;
  fmaxx = kEmptyMaxX;
  fminy = kEmptyMinY;
  fmaxy = kEmptyMaxY;
  for (const auto& shape : items_) {
    fminx = std::min(fminx, shape->MinX());
    fmaxx = std::max(fmaxx, shape->MaxX());
    fminy = std::min(fminy, shape->MinY());
    fmaxy = std::max(fmaxy, shape->MaxY());
  }
}

// ---- Geometry ----

bool InsidePolygon(TCoordList& shape, long double x, long double y) {
  int n = shape.Count();
  if (n < 3 || x < shape.MinX() || x > shape.MaxX() || y < shape.MinY() || y > shape.MaxY())
    return false;
  const TCoord* first = shape.GetItem(0);
  const TCoord* last = shape.GetItem(n - 1);
  // An open outline is closed by appending its first point to the caller's shape, so its count can
  // grow by one. Later calls find it closed already.
  if (last->x != first->x || last->y != first->y) {
    shape.Add(first->x, first->y);
    ++n;
  }
  bool inside = false;
  for (int i = 0; i + 1 < n; ++i) {
    const TCoord& pi = shape.At(i);
    const TCoord& pj = shape.At(i + 1);
    // Even-odd rule: each edge crossed at a smaller x flips the result. The half-open range counts
    // a vertex shared by two edges once and excludes edges of constant y, so the division below
    // never meets zero. For pi (2, 4), pj (1, 0) and the point (3, 2), xc = 1 + 2/4 * 1 = 1.5,
    // which flips.
    if (((pj.y < y && y <= pi.y) || (pi.y < y && y <= pj.y)) && (pi.x <= x || pj.x <= x)) {
      long double xc = pj.x + (y - pj.y) / (pi.y - pj.y) * (pi.x - pj.x);
      if (xc < x)
        inside = !inside;
    }
  }
  return inside;
}

bool NearPoints(const TCoordList& shape, long double x, long double y, double distance) {
  for (int i = 0; i < shape.Count(); ++i) {
    const TCoord& p = shape.At(i);
    long double d = CoordDistance4(x, y, p.x, p.y);
    // A vertex at distance 0, such as the point itself, does not count as near.
    if (d > 0 && d < distance)
      return true;
  }
  return false;
}

bool PolyDistance2(const TCoordList& shape, long double x, long double y, double distance) {
  // Tests only stored segments: a single point gives false, and the gap from last to first point
  // is not bridged.
  for (int i = 0; i + 1 < shape.Count(); ++i) {
    const TCoord& a = shape.At(i);
    const TCoord& b = shape.At(i + 1);
    double d = MinimumDistanceFromPointToSegment(static_cast<double>(x), static_cast<double>(y),
                                                 static_cast<double>(a.x), static_cast<double>(a.y),
                                                 static_cast<double>(b.x), static_cast<double>(b.y));
    if (d >= 0 && d <= distance)
      return true;
  }
  return false;
}

void ClosestPointOnSegmentFromPoint(double px, double py, double ax, double ay, double bx, double by,
                                    double& x, double& y) {
  double wx = bx - ax, wy = by - ay;
  // t is the projection onto the segment scaled by len2. For a (0, 0), b (4, 0), p (1, 3), t = 4
  // and len2 = 16, so the foot lies a quarter along, at (1, 0). A segment of zero length gives t =
  // 0 and takes the first branch, before any division.
  double t = (px - ax) * wx + (py - ay) * wy;
  double len2 = wx * wx + wy * wy;
  if (t <= 0) {
    x = ax;
    y = ay;
  } else if (t >= len2) {
    x = bx;
    y = by;
  } else {
    x = ax + t / len2 * wx;
    y = ay + t / len2 * wy;
  }
}

double MinimumDistanceFromPointToSegment(double px, double py, double ax, double ay, double bx, double by) {
  double cx = 0, cy = 0;
  ClosestPointOnSegmentFromPoint(px, py, ax, ay, bx, by, cx, cy);
  // The nearest point is chosen in plain degrees, with longitude not scaled by latitude; only the
  // resulting distance is in kilometres.
  return static_cast<double>(CoordDistance4(px, py, cx, cy));
}

int PolySimplify2D(const TCoordList& source, TCoordList& target, double tolerance) {
  // Read the source before clearing the target, so that simplifying a shape into itself keeps its points.
  int n = source.Count();
  std::vector<TCoord> points;
  points.reserve(n);
  for (int i = 0; i < n; ++i)
    points.push_back(*source.GetItem(i));
  target.Clear();
  if (n < 2)
    return 0;
  std::vector<double> px(n), py(n);
  for (int i = 0; i < n; ++i) {
    px[i] = static_cast<double>(points[i].x);
    py[i] = static_cast<double>(points[i].y);
  }
  std::vector<char> kept(n, 0);
  // Both ends always stay; the Douglas-Peucker splitting below decides on the points between them.
  kept[0] = kept[n - 1] = 1;
  // Tolerance is in the coordinates' own degrees, not kilometres; comparing squares avoids a root
  // per point.
  const double tol2 = tolerance * tolerance;
  // An explicit stack of spans in place of recursion: a track of a million points must not exhaust the stack.
  std::vector<std::pair<int, int>> spans{{0, n - 1}};
  while (!spans.empty()) {
    auto [first, last] = spans.back();
    spans.pop_back();
    if (last - first < 2)
      continue;
    double wx = px[last] - px[first], wy = py[last] - py[first];
    double b = wx * wx + wy * wy;
    int best = -1;
    double bestD = -1;
    for (int k = first + 1; k < last; ++k) {
      double vx = px[k] - px[first], vy = py[k] - py[first];
      double e = vx * wx + vy * wy;
      double d;
      // Squared distance to the segment, not to the endless line. On a closed track first and last
      // coincide, so e and b are 0 and the distance to the first point is used without dividing.
      if (e <= 0) {
        d = vx * vx + vy * vy;
      } else if (e <= b) {
        double dx = px[k] - (px[first] + e / b * wx), dy = py[k] - (py[first] + e / b * wy);
        d = dx * dx + dy * dy;
      } else {
        double dx = px[k] - px[last], dy = py[k] - py[last];
        d = dx * dx + dy * dy;
      }
      if (d > bestD) {
        bestD = d;
        best = k;
      }
    }
    // With ends (0, 0) and (10, 0), the point (5, 2) has d = 4: tolerance 1 keeps it and splits
    // there, tolerance 2 drops it. Without a split, all points inside the span go.
    if (bestD > tol2) {
      kept[best] = 1;
      spans.emplace_back(best, last);
      spans.emplace_back(first, best);
    }
  }
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (kept[i]) {
      target.Add(points[i].x, points[i].y);
      ++count;
    }
  }
  return count;
}

}  // namespace hx
