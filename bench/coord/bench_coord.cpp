/*
 * Times coordinate parsing, formatting, two distance functions and the point-in-polygon test, each
 * on its own. The benchmarks share no state: each prepares its input before the timed loop and
 * passes its results to DoNotOptimize, so the compiler cannot drop the calls. The single-call
 * benchmarks count one item per iteration, while the polygon one counts every tested point.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/coord/shapes.h"

namespace {

void BM_ParseWgsStr(benchmark::State& state) {
  const std::vector<std::string> texts = {"N50°12.345' E014°23.456'", "50.12345 14.6789",
                                          "S 12° 34.567 W 045° 12.345", "50°12'20.7\"N 14°23'27.4\"E"};
  size_t i = 0;
  for (auto _ : state) {
    long double x = 0, y = 0;
    // The index wraps over the four notations, so the reported time is an average over them; the
    // fifth pass parses the first text again.
    benchmark::DoNotOptimize(hx::ParseWgsStr(texts[i++ % texts.size()], x, y));
    benchmark::DoNotOptimize(x);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseWgsStr);

void BM_FormatCoordNum(benchmark::State& state) {
  long double x = 50.20575L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hx::FormatCoordNum(x, 14.3909333L));
    // The argument moves on every pass so that the call cannot be computed once and reused; a
    // million passes shift it by one degree.
    x += 1e-6L;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatCoordNum);

void BM_CoordDistance(benchmark::State& state) {
  long double lat2 = 40.42L;
  for (auto _ : state) {
    long double az = 0;
    benchmark::DoNotOptimize(hx::CoordDistance(50.08L, 14.42L, lat2, -3.70L, az));
    lat2 += 1e-7L;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordDistance);

void BM_CoordDistance4(benchmark::State& state) {
  long double lat2 = 40.42L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hx::CoordDistance4(50.08L, 14.42L, lat2, -3.70L));
    lat2 += 1e-7L;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordDistance4);

// 100 000 positions against a polygon of 1 000 vertices (a wobbly circle), per pass.
void BM_InsidePolygon100k(benchmark::State& state) {
  hx::TCoordList poly("area");
  const int vertices = 1000;
  for (int i = 0; i < vertices; ++i) {
    double a = 2 * std::numbers::pi * i / vertices;
    // The radius swings between 0.45 and 0.55 seven times around, which gives the outline inward
    // bends as well as outward ones.
    double r = 0.5 + 0.05 * std::sin(7 * a);
    poly.Add(50 + r * std::cos(a), 14 + r * std::sin(a));
  }
  std::vector<std::pair<double, double>> points;
  unsigned seed = 1;
  for (int i = 0; i < 100000; ++i) {
    seed = seed * 1103515245u + 12345u;
    // Dropping the low 8 bits of the 32-bit seed leaves 24, so the quotient is at least 0 and
    // below 1.
    double u = (seed >> 8) / double(1 << 24);
    seed = seed * 1103515245u + 12345u;
    double v = (seed >> 8) / double(1 << 24);
    // The square from 49.3 to 50.7 by 13.3 to 14.7 encloses the polygon, so both outcomes occur;
    // by area about 40 percent of the points fall inside.
    points.emplace_back(49.3 + 1.4 * u, 13.3 + 1.4 * v);
  }
  int inside = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the hits of one pass and not their sum.
    inside = 0;
    for (auto [x, y] : points)
      inside += hx::InsidePolygon(poly, x, y);
    benchmark::DoNotOptimize(inside);
  }
  state.counters["inside"] = inside;
  state.SetItemsProcessed(state.iterations() * points.size());
}
BENCHMARK(BM_InsidePolygon100k)->Unit(benchmark::kMillisecond);

}  // namespace
