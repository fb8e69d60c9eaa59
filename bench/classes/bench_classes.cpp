// String lists at 100 000 lines, as scripts build them over a whole database: sorted inserts (codes in
// random order), look-ups in the sorted list, appends with one sort, and the text forms.

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"

namespace {

constexpr int kLines = 100000;

// Built on the first call and kept for the whole process, so all the benchmarks work on the same
// codes. The fixed seed makes the list the same from run to run.
const std::vector<std::u16string>& codes() {
  static const std::vector<std::u16string> all = [] {
    std::mt19937 rng(7);
    std::vector<std::u16string> v;
    for (int i = 0; i < kLines; ++i) {
      std::u16string s = u"GC";
      unsigned x = rng();
      // Each letter is the lowest base-26 digit of x, and the loop header then divides that digit
      // away: x = 27 gives B, B and four As, so GCBBAAAA.
      for (int k = 0; k < 6; ++k, x /= 26)
        s += static_cast<char16_t>(u'A' + x % 26);
      v.push_back(s);
    }
    return v;
  }();
  return all;
}

void BM_SortedAdd(benchmark::State& state) {
  for (auto _ : state) {
    pse::TStringList l;
    l.SetSorted(true);
    for (const auto& c : codes())
      l.Add(c);
    benchmark::DoNotOptimize(l.GetCount());
  }
}
BENCHMARK(BM_SortedAdd)->Unit(benchmark::kMillisecond);

void BM_SortedIndexOf(benchmark::State& state) {
  pse::TStringList l;
  l.SetSorted(true);
  for (const auto& c : codes())
    l.Add(c);
  for (auto _ : state) {
    int found = 0;
    for (const auto& c : codes())
      found += l.IndexOf(c) >= 0;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_SortedIndexOf)->Unit(benchmark::kMillisecond);

// The list stays unsorted while it grows, so the whole ordering cost falls on the one Sort call;
// set against BM_SortedAdd, which keeps the order at every insert of the same codes.
void BM_AddThenSort(benchmark::State& state) {
  for (auto _ : state) {
    pse::TStringList l;
    for (const auto& c : codes())
      l.Add(c);
    l.Sort();
    benchmark::DoNotOptimize(l.GetCount());
  }
}
BENCHMARK(BM_AddThenSort)->Unit(benchmark::kMillisecond);

void BM_TextAndCommaTextRoundTrip(benchmark::State& state) {
  pse::TStringList l;
  for (const auto& c : codes())
    l.Add(c + u" x");
  // Lines go from l to a as text and from a to b as comma text. Both targets start empty and l is
  // not changed, so every pass does equal work.
  for (auto _ : state) {
    pse::TStringList a, b;
    a.SetText(l.GetText());
    b.SetCommaText(a.GetCommaText());
    benchmark::DoNotOptimize(b.GetCount());
  }
}
BENCHMARK(BM_TextAndCommaTextRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace
