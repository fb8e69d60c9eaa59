/*
 * Exercises lists of coordinate points: reading them from text lines and files, writing them back,
 * keeping a bounding box, and the geometry built on them. Text goes through LoadFromStrings or
 * LoadFromFile into a TCoordList, which the polygon, distance and simplification functions then
 * take. Some calls change the list they are given, so the order of the checks within a test
 * matters.
 */
#include "core/coord/shapes.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/scriptdecrypt.h"
#include "core/coord/gpscoord.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

std::vector<std::pair<double, double>> Points(const TCoordList& s) {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < s.Count(); ++i)
    out.emplace_back(static_cast<double>(s.GetItem(i)->x), static_cast<double>(s.GetItem(i)->y));
  return out;
}

TCoordList Shape(std::initializer_list<std::pair<double, double>> pts) {
  TCoordList s("shape");
  for (auto [x, y] : pts)
    s.Add(x, y);
  return s;
}

using P = std::pair<double, double>;
using PV = std::vector<P>;

// An empty points list means the line is skipped without an error. A line gives a point here only
// if exactly two nonzero numbers remain before the comment.
TEST(ShapeLines, OneLineEach) {
  struct {
    const char* line;
    PV points;
  } cases[] = {
      {"50.08,14.42", {{50.08, 14.42}}},
      {"50.08 14.42", {{50.08, 14.42}}},
      {"50.08, 14.42", {{50.08, 14.42}}},
      {"50.08\t14.42", {{50.08, 14.42}}},
      {"50.08 , 14.42", {{50.08, 14.42}}},
      {"  50.08   14.42  ", {{50.08, 14.42}}},
      {"-33.5 -70.25", {{-33.5, -70.25}}},
      {"50.08 14.42 # a comment", {{50.08, 14.42}}},
      {"50.08 14.42 // a comment", {{50.08, 14.42}}},
      {"50.08;14.42", {}},  // ';' starts a comment
      {"50.08/14.42", {}},
      {"50.1,14.2,300", {}},  // a third column spoils the second number
      {"50.1 14.2 300", {}},
      {"0 14.42", {}},  // zero coordinates are never stored
      {"50.08 0", {}},
      {"50.08", {}},  // a single number is not a point
      {"abc def", {}},
      {"# 50.08 14.42", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TCoordList s;
    s.LoadFromStrings({c.line});
    ASSERT_EQ(s.Count(), static_cast<int>(c.points.size()));
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_NEAR(s.GetItem(int(i))->x, c.points[i].first, 1e-12);
      EXPECT_NEAR(s.GetItem(int(i))->y, c.points[i].second, 1e-12);
    }
  }
}

// Only a repeat of the point just before it is dropped: "50.08,14.42" goes, but the return to that
// point after 50.09 stays, which leaves three of the four. The name mark also works after other
// text on its line.
TEST(ShapeLines, NamesDuplicatesAndReload) {
  TCoordList s("old");
  s.Add(1, 1);
  s.LoadFromStrings({"#@ Prague district 1", "50.08 14.42", "50.08,14.42", "50.09 14.42", "50.08 14.42",
                     "#@   ", "x #@ \t Later name \t"});
  EXPECT_EQ(s.Name(), "Later name");  // a later name wins; an empty one does not count
  EXPECT_EQ(Points(s), (PV{{50.08, 14.42}, {50.09, 14.42}, {50.08, 14.42}}));
  EXPECT_NEAR(s.MinX(), 50.08, 1e-12);
  EXPECT_NEAR(s.MaxX(), 50.09, 1e-12);

  s.LoadFromStrings({"49 13"});  // clears first; the name stays
  EXPECT_EQ(Points(s), (PV{{49, 13}}));
  EXPECT_EQ(s.Name(), "Later name");
}

// An empty list has an inverted box, with minimum 90 above maximum -90, so the first point added
// sets both ends. Clear restores that state but keeps the name.
TEST(CoordList, BoxOnlyWidensUntilClear) {
  TCoordList s("n");
  EXPECT_EQ(s.MinX(), 90);
  EXPECT_EQ(s.MaxX(), -90);
  EXPECT_EQ(s.MinY(), 180);
  EXPECT_EQ(s.MaxY(), -180);
  EXPECT_EQ(s.Add(50, 14), 0);
  EXPECT_EQ(s.Add(51, 13), 1);
  EXPECT_EQ(s.MinX(), 50);
  EXPECT_EQ(s.MaxX(), 51);
  EXPECT_EQ(s.MinY(), 13);
  EXPECT_EQ(s.MaxY(), 14);
  s.SetItem(1, std::make_unique<TCoord>(50.5, 13.5));  // replacing never narrows
  s.Delete(0);
  EXPECT_EQ(s.MinX(), 50);
  EXPECT_EQ(s.MaxX(), 51);
  EXPECT_EQ(Points(s), (PV{{50.5, 13.5}}));
  EXPECT_THROW(s.GetItem(5), std::out_of_range);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.MinX(), 90);
  EXPECT_EQ(s.MaxY(), -180);
  EXPECT_EQ(s.Name(), "n");
}

TEST(ListCoordList, BoundsOverAllShapes) {
  TListCoordList list;
  list.GetBounds();
  EXPECT_EQ(list.MinX(), 90);
  EXPECT_EQ(list.MaxX(), -90);
  auto a = std::make_unique<TCoordList>("a");
  a->Add(50, 14);
  a->Add(51, 15);
  auto b = std::make_unique<TCoordList>("b");
  b->Add(-10, -20);
  list.Add(std::move(a));
  list.Add(std::move(b));
  list.GetBounds();
  EXPECT_EQ(list.MinX(), -10);
  EXPECT_EQ(list.MaxX(), 51);
  EXPECT_EQ(list.MinY(), -20);
  EXPECT_EQ(list.MaxY(), 15);
  // The empty shape's inverted box contributes nothing, and the minimum returns from -10 to 50, so
  // GetBounds starts afresh instead of widening its last result.
  list.SetItem(1, std::make_unique<TCoordList>("c"));
  list.GetBounds();
  EXPECT_EQ(list.MinX(), 50);
  EXPECT_EQ(list.GetItem(1)->Name(), "c");
}

// The name is saved as "# Area", a plain comment without the @ that marks a name, so a reload
// cannot find it and uses the file name without its extension.
TEST(ShapeFile, SaveAppendsAndReloadTakesTheFileName) {
  test::TempEnv env;
  TCoordList s("Area");
  s.Add(50.08, 14.42);
  s.Add(-33.123456789012, 151.5);
  s.Add(1e-7, 2);
  std::vector<std::string> lines{"keep"};
  s.SaveToStrings(lines);
  EXPECT_EQ(lines,
            (std::vector<std::string>{"keep", "# Area", "50.08 14.42", "-33.123456789012 151.5", "1E-7 2"}));

  auto file = env.path("shapes/Zone.txt");
  s.SaveToFile(file);
  TCoordList back("other");
  back.LoadFromFile(file);
  EXPECT_EQ(back.Name(), "Zone");
  ASSERT_EQ(back.Count(), s.Count());
  for (int i = 0; i < s.Count(); ++i) {
    EXPECT_NEAR(back.GetItem(i)->x, s.GetItem(i)->x, 1e-14);
    EXPECT_NEAR(back.GetItem(i)->y, s.GetItem(i)->y, 1e-14);
  }
}

TEST(ShapeFile, EncodingsLineEndingsAndNames) {
  test::TempEnv env;
  TCoordList s("old");
  s.LoadFromFile(env.path("missing.txt"));
  EXPECT_EQ(s.Count(), 0);
  EXPECT_EQ(s.Name(), "old");

  // A byte order mark, then CRLF, a lone CR, a lone LF and an unterminated last line must all
  // leave the numbers intact. Only the last extension is cut from the name.
  env.writeFile("a/Mixed.poly.txt",
                "\xEF\xBB\xBF"
                "50.1 14.1\r\n50.2 14.2\r50.3 14.3\n50.4 14.4");
  s.LoadFromFile(env.path("a/Mixed.poly.txt"));
  EXPECT_EQ(s.Name(), "Mixed.poly");
  EXPECT_EQ(Points(s), (PV{{50.1, 14.1}, {50.2, 14.2}, {50.3, 14.3}, {50.4, 14.4}}));

  env.writeFile("a/Plain.txt", "#@ Kraj Vysočina\n49.5 15.5\n");
  s.LoadFromFile(env.root().string() + "\\a\\Plain.txt");  // stored paths may use '\'
  EXPECT_EQ(s.Name(), "Kraj Vysočina");
  EXPECT_EQ(Points(s), (PV{{49.5, 15.5}}));

  // A folder at the path is an error, unlike a missing file. The second path leads to the same
  // folder through its .. parts.
  std::filesystem::create_directories(env.path("a/dir.txt"));
  EXPECT_THROW(s.LoadFromFile(env.path("a/dir.txt")), std::filesystem::filesystem_error);
  EXPECT_THROW(TCoordList("x").SaveToFile(env.path("nofolder/x/../../a/dir.txt")),
               std::filesystem::filesystem_error);
}

// The user's regional settings never change coordinate or shape text.
TEST(DecimalText, IndependentOfTheUsersDecimalSeparator) {
  test::ScopedFormatSettings german(test::GermanFormatSettings());
  EXPECT_EQ(FormatCoordNum(50.20575L, 14.3909333L), "N50°12.345' E014°23.456'");
  EXPECT_EQ(FormatCoord("50.5", "14.25"), "N50°30.000' E014°15.000'");
  long double x = 0, y = 0;
  EXPECT_TRUE(ParseWgsStr("50.12345 14.6789", x, y));
  EXPECT_NEAR(x, 50.12345L, 1e-9L);
  TCoordList s("g");
  s.LoadFromStrings({"50.5 14.25"});
  std::vector<std::string> lines;
  s.SaveToStrings(lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"# g", "50.5 14.25"}));
}

// Answers one exact input with shape text and returns other bytes unchanged, so the expected
// points prove that the file's bytes passed through this service.
class FakeDecrypt : public IScriptDecrypt {
 public:
  std::string ScriptDecrypt(const std::string& bytes) override {
    return bytes == "SECRET" ? std::string("#@ Decrypted\n48.1 11.5\n") : bytes;
  }
};

TEST(ShapeFile, ReadsThroughTheScriptDecryption) {
  test::TempEnv env;
  FakeDecrypt fake;
  // Declared after fake so that it is destroyed first and does not outlive the object it points
  // to.
  ScopedService<IScriptDecrypt> scope(&fake);
  TCoordList s;
  s.LoadFromFile(env.writeFile("enc.txt", "SECRET"));
  EXPECT_EQ(s.Name(), "Decrypted");
  EXPECT_EQ(Points(s), (PV{{48.1, 11.5}}));
}

// InsidePolygon changes its argument: if the last point differs from the first, it appends the
// first, which supplies the edge from (0, 10) back to (0, 0). The box alone would admit (10, 10),
// but the edge x + y = 10 excludes it.
TEST(InsidePolygon, TriangleClosedOnFirstUse) {
  TCoordList tri = Shape({{0, 0}, {10, 0}, {0, 10}});
  EXPECT_TRUE(InsidePolygon(tri, 2, 2));
  EXPECT_EQ(tri.Count(), 4);  // the closing point was appended
  EXPECT_TRUE(InsidePolygon(tri, 2, 2));
  EXPECT_EQ(tri.Count(), 4);
  EXPECT_FALSE(InsidePolygon(tri, 10, 10));  // on the box's corner, outside the triangle
  EXPECT_FALSE(InsidePolygon(tri, 8, 8));
  EXPECT_FALSE(InsidePolygon(tri, 11, 1));  // outside the box
  EXPECT_FALSE(InsidePolygon(tri, -1, 1));

  TCoordList two = Shape({{0, 0}, {10, 10}});
  EXPECT_FALSE(InsidePolygon(two, 5, 5));
  EXPECT_EQ(two.Count(), 2);
}

TEST(InsidePolygon, ConcaveShapeAndRealCoordinates) {
  // A U open towards high x: the notch between the arms is outside.
  TCoordList u = Shape({{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 7}, {10, 7}, {10, 10}, {0, 10}, {0, 0}});
  struct {
    double x, y;
    bool inside;
  } cases[] = {{1, 5, true}, {5, 5, false}, {9, 1, true}, {9, 9, true}, {9, 5, false}, {2.9, 5, true}};
  for (const auto& c : cases)
    EXPECT_EQ(InsidePolygon(u, c.x, c.y), c.inside) << c.x << "," << c.y;
  EXPECT_EQ(u.Count(), 9);  // already closed: nothing appended

  TCoordList prague;
  prague.LoadFromStrings({"50.15 14.25", "50.15 14.70", "49.95 14.70", "49.95 14.25"});
  EXPECT_TRUE(InsidePolygon(prague, 50.08, 14.42));
  EXPECT_FALSE(InsidePolygon(prague, 50.2, 14.42));
}

// Distances are in kilometres; half a degree of latitude is 55.6. A point at distance zero is
// skipped rather than ending the search, so the second point can still match.
TEST(NearPoints, StrictlyBetweenZeroAndTheDistance) {
  TCoordList pts = Shape({{50, 14}, {50.5, 14}});
  EXPECT_FALSE(NearPoints(pts, 50, 14, 1));   // its own position does not count
  EXPECT_TRUE(NearPoints(pts, 50, 14, 100));  // but the other point is 55.6 km away
  EXPECT_TRUE(NearPoints(pts, 50.001, 14, 1));
  EXPECT_FALSE(NearPoints(pts, 51, 14, 10));
  EXPECT_FALSE(NearPoints(TCoordList(), 50, 14, 1000));
}

// The limit is inclusive, so 0 accepts a point on a segment. A route of one point has no segment
// and gives false even at that point.
TEST(PolyDistance2, SegmentsOfTheRoute) {
  TCoordList route = Shape({{50, 14}, {50, 15}, {51, 15}});
  EXPECT_TRUE(PolyDistance2(route, 50, 14.5, 0));      // on the segment
  EXPECT_TRUE(PolyDistance2(route, 50.005, 14.5, 1));  // 0.56 km off the first segment
  EXPECT_FALSE(PolyDistance2(route, 50.05, 14.5, 1));  // 5.6 km off
  EXPECT_TRUE(PolyDistance2(route, 50.5, 15.01, 1));   // near the second segment
  EXPECT_FALSE(PolyDistance2(route, 52, 15, 50));      // beyond the end
  EXPECT_FALSE(PolyDistance2(Shape({{50, 14}}), 50, 14, 10));
}

// Both axes count alike, with no scaling of longitude. For (4, 3) against (0, 0) to (10, 0) the
// projection is 40 / 100 = 0.4 of the length, giving (4, 0). A segment of one point has zero
// length and must not reach that division.
TEST(SegmentGeometry, ClosestPointInPlaneDegrees) {
  struct {
    double px, py, ax, ay, bx, by, x, y;
  } cases[] = {
      {-1, 1, 0, 0, 10, 0, 0, 0},   // before the start
      {12, 1, 0, 0, 10, 0, 10, 0},  // beyond the end
      {4, 3, 0, 0, 10, 0, 4, 0},    // projected onto the middle
      {2, 2, 0, 0, 4, 4, 2, 2},     // on the segment
      {5, 5, 1, 1, 1, 1, 1, 1},     // a segment of one point
  };
  for (const auto& c : cases) {
    double x = -99, y = -99;
    ClosestPointOnSegmentFromPoint(c.px, c.py, c.ax, c.ay, c.bx, c.by, x, y);
    EXPECT_DOUBLE_EQ(x, c.x);
    EXPECT_DOUBLE_EQ(y, c.y);
  }
  // This one returns kilometres rather than degrees: 0.01 degree of latitude is 1.112.
  EXPECT_NEAR(MinimumDistanceFromPointToSegment(50.01, 14.5, 50, 14, 50, 15), 1.112, 0.001);
}

// The result is the number of points kept. The target is emptied first, even when a single source
// point yields 0.
TEST(PolySimplify2D, KeepsEndsPeaksAndTheFirstOfTies) {
  TCoordList target = Shape({{1, 1}, {2, 2}});
  EXPECT_EQ(PolySimplify2D(Shape({{5, 5}}), target, 0.1), 0);
  EXPECT_EQ(target.Count(), 0);

  EXPECT_EQ(PolySimplify2D(Shape({{0, 0}, {1, 1}, {2, 2}}), target, 0.001), 2);
  EXPECT_EQ(Points(target), (PV{{0, 0}, {2, 2}}));

  TCoordList zigzag = Shape({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}});
  // The peaks lie 1 off the chord. After the split at (1, 1), points 2 and 3 are 0.632 off the
  // chord to (4, 0), more than 0.5, so all five stay; at 0.8 they go.
  EXPECT_EQ(PolySimplify2D(zigzag, target, 0.5), 5);
  // Points 1 and 3 are equally far from the chord: the first is kept, after which 2 and 3 lie within 0.8.
  EXPECT_EQ(PolySimplify2D(zigzag, target, 0.8), 3);
  EXPECT_EQ(Points(target), (PV{{0, 0}, {1, 1}, {4, 0}}));
  EXPECT_EQ(PolySimplify2D(zigzag, target, 2), 2);

  // A closed loop (first == last) measures from the first point.
  TCoordList loop = Shape({{0, 0}, {0, 1}, {1, 1}, {1, 0}, {0, 0}});
  // The chord has no length, so (1, 1) at 1.414 is farthest and splits the loop. The other two
  // corners are then 0.707 off the diagonal and stay.
  EXPECT_EQ(PolySimplify2D(loop, target, 0.1), 5);

  // Simplifying a shape into itself keeps what it should.
  EXPECT_EQ(PolySimplify2D(zigzag, zigzag, 0.8), 3);
  EXPECT_EQ(Points(zigzag), (PV{{0, 0}, {1, 1}, {4, 0}}));
}

// A chain that splits next to its end every time: a recursive simplification would nest once per point.
void* SimplifyDeepChain(void* result) {
  TCoordList chain;
  // The swing grows with k, so the farthest point from each chord is the last but one: 7998 for
  // the chord to 7999, then 7997, peeling off one point per split.
  const int n = 8000;
  for (int k = 0; k < n; ++k)
    chain.Add(k, (k % 2 ? -1 : 1) * k * 1e-3);
  TCoordList target;
  *static_cast<int*>(result) = PolySimplify2D(chain, target, 0);
  return nullptr;
}

TEST(PolySimplify2D, DeepSplitsNeedNoDeepStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // With 8000 nested calls, 256 KiB would leave about 32 bytes for each.
  pthread_attr_setstacksize(&attr, 256 * 1024);
  int kept = 0;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, SimplifyDeepChain, &kept), 0);
  // The thread writes kept, which lives on this stack, so it may be read only after the join.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_EQ(kept, 8000);
}

TEST(PolySimplify2D, MillionPointTrackStaysWithinTolerance) {
  const int n = 1000000;
  const double tol = 0.002;
  TCoordList track;
  uint64_t seed = 12345;
  double x = 50, y = 14;
  for (int i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The shifted seed is a 24-bit number scaled to between 0 and 1, so x moves at most 0.00005
    // degree per step. The 0.45 for y leaves a mean drift of 5e-6 per point, about 5 degrees over
    // the track.
    x += (static_cast<double>(seed >> 40) / double(1 << 24) - 0.5) * 1e-4;
    y += (static_cast<double>((seed >> 16) & 0xFFFFFF) / double(1 << 24) - 0.45) * 1e-4;
    track.Add(x, y);
  }
  TCoordList target;
  int kept = PolySimplify2D(track, target, tol);
  ASSERT_EQ(kept, target.Count());
  ASSERT_GE(kept, 2);
  EXPECT_LT(kept, n / 10);
  // Every dropped point lies within the tolerance of the kept segment that spans it.
  int seg = 0;
  // Kept points are copies in their original order, so seg can walk along target: reaching the
  // coordinates of the next kept point moves on to the next segment.
  for (int i = 0; i < n; ++i) {
    const TCoord& p = *track.GetItem(i);
    const TCoord* a = target.GetItem(seg);
    if (seg + 1 < kept && p.x == target.GetItem(seg + 1)->x && p.y == target.GetItem(seg + 1)->y) {
      ++seg;
      continue;
    }
    if (p.x == a->x && p.y == a->y)
      continue;
    const TCoord* b = target.GetItem(std::min(seg + 1, kept - 1));
    double cx = 0, cy = 0;
    ClosestPointOnSegmentFromPoint(static_cast<double>(p.x), static_cast<double>(p.y),
                                   static_cast<double>(a->x), static_cast<double>(a->y),
                                   static_cast<double>(b->x), static_cast<double>(b->y), cx, cy);
    double d = std::hypot(static_cast<double>(p.x) - cx, static_cast<double>(p.y) - cy);
    ASSERT_LE(d, tol * (1 + 1e-9)) << "point " << i;
  }
  // Holds only if the kept points were all met in order along the track; one that is not a track
  // point would leave seg behind.
  EXPECT_EQ(seg, kept - 1);
}

}  // namespace
}  // namespace hx
