/*
 * Times the small core helpers: the clock, number parsing and formatting, compression and HTML
 * entity decoding. The number benchmarks cycle through six fixed values, while the compression and
 * decoding ones share the text of SampleText. Inputs are prepared before each timed loop, and
 * every result goes to DoNotOptimize so that the call is kept.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/htmlentities.h"
#include "core/util/numbers.h"

namespace {

// About 10 KB of listing-like text: words in a pseudo-random order (a fixed sequence, so runs compare),
// numbers, and an entity every few words.
std::string SampleText() {
  static const char* kWords[] = {
      "the",     "cache",     "is",        "hidden",      "near",    "old",     "oak",
      "tree",    "behind",    "a",         "stone",       "wall",    "parking", "look",
      "for",     "small",     "container", "magnetic",    "bench",   "bridge",  "river",
      "path",    "north",     "south",     "please",      "replace", "it",      "carefully",
      "muggles", "around",    "weekend",   "coordinates", "hint",    "spoiler", "&amp;",
      "&quot;",  "&lt;b&gt;", "&#228;",    "&#x1F600;",   "&euro;",  "&nbsp;",  "M&uuml;hle"};
  // 42 words, eight of them with named, decimal or hexadecimal entities.
  constexpr size_t kCount = sizeof kWords / sizeof kWords[0];
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < 10240) {
    // Unsigned arithmetic wraps modulo 2^32, giving the same sequence everywhere. The first step
    // yields 3554416254; its upper half 54236 modulo 45 is 11, which picks "wall".
    x = x * 1103515245u + 12345u;
    // The three values past the last word select a number instead, about one pick in 15.
    size_t w = (x >> 16) % (kCount + 3);
    if (w >= kCount)
      s += std::to_string((x >> 8) % 1000);
    else
      s += kWords[w];
    // The low five bits repeat with period 32, so every 32nd word ends a sentence.
    s += (x & 0x1F) == 0 ? ".\n" : " ";
  }
  // Cuts the overshoot, possibly inside a word or entity; BM_zDecompress10K counts on exactly
  // 10240 bytes.
  s.resize(10240);
  return s;
}

void BM_ClockNow(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::Clock::nowUtc());
}
BENCHMARK(BM_ClockNow);

void BM_strtofl(benchmark::State& state) {
  const hx::TFormatSettings fs = hx::TFormatSettings::Invariant();
  const char* values[] = {"52.123456", "-13.5", "0.000123", "1234567.25", "1E-5", "47"};
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::strtofl(values[i++ % 6], fs));
}
BENCHMARK(BM_strtofl);

void BM_fltostr(benchmark::State& state) {
  const double values[] = {52.123456, -13.5, 0.000123, 1234567.25, 1e-5, 47};
  size_t i = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::fltostr(values[i++ % 6]));
}
BENCHMARK(BM_fltostr);

void BM_zCompress10K(benchmark::State& state) {
  const std::string text = SampleText();
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::zCompress(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_zCompress10K);

void BM_zDecompress10K(benchmark::State& state) {
  const std::string packed = hx::zCompress(SampleText());
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::zDecompress(packed));
  // Throughput counts unpacked bytes, comparable with BM_zCompress10K.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 10240);
}
BENCHMARK(BM_zDecompress10K);

void BM_HtmlDecode10K(benchmark::State& state) {
  const std::string text = SampleText();
  std::string out;
  for (auto _ : state) {
    hx::UTF8HTMLDecode(text, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(BM_HtmlDecode10K);

}  // namespace
