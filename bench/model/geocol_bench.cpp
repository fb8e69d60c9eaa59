// Column sets and the list display: cell texts of the default columns, sorting 100 000 lines by a column, the
// cell cache at its limit, and the list's text order.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "model/geocolview.h"

namespace {

using namespace hx;

// Lines with varied names, codes, distances and states (fixed seed).
std::deque<TListNode>& Lines(size_t count) {
  // The lines outlive the call and are shared by the benchmarks; a call with another count clears
  // them and makes them anew, so a reference or node pointer from an earlier count must not be
  // kept. A deque does not move its elements while it grows at the end.
  static std::deque<TListNode> lines;
  if (lines.size() != count) {
    lines.clear();
    // Seeded anew at each rebuild, so the same count gives the same lines in every run.
    std::mt19937 rng(42);
    // The last two words start with a two-byte UTF-8 letter, so sorting meets text beyond ASCII.
    // The last literal is split because a hex escape takes in every hex digit that follows: the
    // "e" of "elezn" would become part of \xBD.
    const char* words[] = {"Old",
                           "mill",
                           "Castle",
                           "view",
                           "Lake",
                           "hidden",
                           "Bridge",
                           "Forest",
                           "\xC3\x9Aval",
                           "\xC5\xBD"
                           "elezn\xC3\xA1"};
    for (size_t i = 0; i < count; ++i) {
      TTreeRec& r = lines.emplace_back().rec;
      // From 1 to 5000000, never 0. Numbers are drawn independently, so two lines may share a
      // code.
      r.idnum = static_cast<int64_t>(rng() % 5000000) + 1;
      r.id = "GC" + std::to_string(r.idnum);
      r.name = std::string(words[rng() % 10]) + " " + words[rng() % 10] + " " + std::to_string(rng() % 100);
      r.author = words[rng() % 10];
      r.info = "TMA2";
      r.cachestatus = static_cast<int>(rng() % 3);
      r.x = 50 + (rng() % 1000) / 1000.0;
      r.y = 14 + (rng() % 1000) / 1000.0;
      r.distance = (rng() % 100000) / 100.0;
      r.azimut = rng() % 360;
      // About half the lines get 0, the rest a day number from 45000 to 45999.
      r.found = (rng() % 2) ? 45000 + (rng() % 1000) : 0;
      r.created = 40000 + (rng() % 5000);
    }
  }
  return lines;
}

void SetConfig() {
  // Both are static so that the configuration stays in force after this function returns. The
  // record is declared before the scope that points to it, so it is also destroyed after it.
  static TConfigRec cfg;
  static ScopedConfigRec scope(&cfg);
  cfg.dateformat = "dd.mm.yyyy";
  cfg.timeformat = "hh:nn";
}

void BM_CellTextDefaultColumns(benchmark::State& state) {
  SetConfig();
  TColList set;
  set.LoadDefault();
  TListDisplay view(set);
  auto& lines = Lines(10000);
  size_t cells = 0;
  for (auto _ : state) {
    for (const TListNode& n : lines)
      for (int c = 0; c < set.Count(); ++c) {
        benchmark::DoNotOptimize(view.CellText(&n, c));
        ++cells;
      }
  }
  // The cells of all passes are added up, and kIsRate divides the sum by the measured time.
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CellTextDefaultColumns)->Unit(benchmark::kMillisecond);

void SortBy(benchmark::State& state, TColId id, bool dirSort) {
  SetConfig();
  TColList set;
  auto col = std::make_unique<TColRec>();
  col->setId(id);
  set.Add(std::move(col));
  set.SetColumn(0);
  set.SetSortDirMode(dirSort);
  TListDisplay view(set);
  view.RebuildColumns();
  TLineCompare less = view.LineCompare();
  auto& lines = Lines(100000);
  // Only pointers are shuffled and sorted; the shared lines stay where they are, in the order they
  // were made.
  std::vector<TListNode*> order;
  for (TListNode& n : lines)
    order.push_back(&n);
  for (auto _ : state) {
    state.PauseTiming();
    // Without the shuffle each pass after the first would sort lines already in order. It is kept
    // out of the measured time, and its generator starts from the same seed in each pass.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    state.ResumeTiming();
    // As the list sorts its lines.
    less.Sort(order);
  }
}
void BM_Sort100kByName(benchmark::State& state) {
  SortBy(state, ci_name, false);
}
void BM_Sort100kByCode(benchmark::State& state) {
  SortBy(state, ci_id, false);
}
void BM_Sort100kByDirection(benchmark::State& state) {
  SortBy(state, ci_distance, true);
}
BENCHMARK(BM_Sort100kByName)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort100kByCode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sort100kByDirection)->Unit(benchmark::kMillisecond);

void BM_CellCacheAtLimit(benchmark::State& state) {
  TCellCache cache;
  // The bytes are never read as nodes: their addresses only serve as 5000 distinct keys, with the
  // address of column as the second part of the key.
  std::vector<char> nodes(5000);
  char column = 0;
  size_t i = 0;
  TCellCache::Cell cell;
  for (auto _ : state) {
    // Goes round the keys in turn, so a key is asked for again only after the 4999 others. A cache
    // that holds fewer cells than that and drops the oldest would miss each time and take the
    // adding path below.
    const void* node = &nodes[i++ % nodes.size()];
    if (!cache.TreeCacheGet(node, &column, cell))
      cache.TreeCacheAdd(node, &column, {"text", 0x00FF00, {}});
  }
}
BENCHMARK(BM_CellCacheAtLimit);

}  // namespace
