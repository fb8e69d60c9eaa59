#include <benchmark/benchmark.h>

#include "core/util/clock.h"

static void BM_ClockNow(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(hx::Clock::nowUtc());
}
BENCHMARK(BM_ClockNow);
