// The listing page of one cache (20 waypoints, 50 logs) in a database of 10 000 caches, once in a crowded
// area (the nearby search ends after one radius) and once alone (101 radii); and the Exif round trip of a
// photo.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "presentation/geolisting.h"
#include "presentation/imagejpeg.h"
#include "presentation/jpegexif.h"

namespace hx {
namespace {

// Runs once per process; both listing benchmarks read the same database in memory.
void buildDatabase() {
  static bool built = false;
  if (built)
    return;
  built = true;
  CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
  CreateTable(*CacheDB);
  // One transaction spans all the saves, so they are not committed one by one.
  TTransactionGuard transaction(*CacheDB);
  for (int i = 0; i < 10000; ++i) {
    TGeo g;
    g.SetID("GC" + std::to_string(100000 + i));
    g.SetDefault();
    g.SetCacheStatus(0);
    // A grid of 100 by 100 caches: i = 1234 lies at 49 + 34 * 0.002 = 49.068 and, by integer
    // division, 14 + 12 * 0.003 = 14.036.
    g.SetLatNum(49 + (i % 100) * 0.002);
    g.SetLonNum(14 + (i / 100) * 0.003);
    g.Save();
  }
  for (const char* code : {"GCBUSY", "GCLONE"}) {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetCacheStatus(0);
    // The third letter tells the two codes apart: GCBUSY is put inside the grid, GCLONE at 10, 10,
    // far from every other cache.
    g.SetLatNum(code[2] == 'B' ? 49.05 : 10);
    g.SetLonNum(code[2] == 'B' ? 14.05 : 10);
    g.Save();
    g.UpdateListing(std::string(20000, 'L'), "short", "hint", 1, 1);
    for (int k = 0; k < 50; ++k) {
      TGeoLog* l = g.AddLog();
      l->Setdate(45000 - k);
      l->Setlogtype("Found it");
      l->Setfinder("Finder " + std::to_string(k));
      l->Settext("Thanks for the **cache**, " + std::string(400, 'x'));
      l->Save();
    }
    for (int k = 0; k < 20; ++k) {
      TWpt w;
      w.SetParentID(code);
      w.SetDefault();
      // Gives the prefixes SA to ST, so the 20 waypoints of a cache differ in them.
      w.SetPrefixID("S" + std::string(1, static_cast<char>('A' + k)));
      w.SetLatNum(g.LatNum() + k * 0.001);
      w.SetLonNum(g.LonNum());
      w.Save();
    }
  }
  transaction.commit();
}

void listing(benchmark::State& state, const char* code) {
  buildDatabase();
  for (auto _ : state) {
    // A new object in each pass, so that reading the cache from the database is timed along with
    // making the page.
    TGeo g;
    g.LoadByGC(code);
    TListingLines lines;
    GenHtmlListing(lines, g);
    benchmark::DoNotOptimize(lines.data());
  }
}
BENCHMARK_CAPTURE(listing, crowded, "GCBUSY")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(listing, alone, "GCLONE")->Unit(benchmark::kMillisecond);

void exifRoundTrip(benchmark::State& state) {
  // A minimal JPEG frame: start marker, a table segment of length 0x43 = 67 (2 length bytes and 65
  // of filling), a scan header of length 8, the scan data and the end marker. The lengths are
  // passed explicitly because some literals contain zero bytes, at which a plain conversion to a
  // string would stop.
  std::string photo = std::string("\xFF\xD8", 2) + std::string("\xFF\xDB\x00\x43", 4) + std::string(65, 'q') +
                      std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) +
                      std::string(3000000, 'd') + std::string("\xFF\xD9", 2);
  // This first write is not timed. Each pass then starts from the same photo that has been through
  // one write, since the result goes to a separate string, and sets a position with the other sign
  // of latitude.
  photo = ImageGPSWrite(photo, 49.5, 16.25);
  for (auto _ : state) {
    std::string out = ImageGPSWrite(photo, -33.5, 151.25);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(photo.size()));
}
BENCHMARK(exifRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace hx
