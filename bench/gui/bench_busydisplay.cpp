// What the busy display costs the storing thread during an import of 20 000 caches in one second: the calls
// an import makes (the second value line for every record, the read position every 32 KB of a 127 MB file)
// on a shown offscreen window, the clock moved on 50 µs per record so that the display's rates decide the
// draws as in a real run. Instruction counts (callgrind) are the stable figure on a shared host.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QStackedWidget>
#include <chrono>
#include <cstdlib>
#include <string>

#include "app/gui/busypage.h"
#include "app/gui/busyservice.h"
#include "app/gui/smallforms.h"
#include "core/base/busy.h"
#include "core/util/clock.h"

namespace hx {
namespace {

constexpr int kRecords = 20000;
constexpr int64_t kFileSize = 127151036;
constexpr int64_t kStep = 32 * 1024;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench-busy";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The importer's per-record call.
void ShowCounts(IBusy& busy, int gccount, int wpcount) {
  if (busy.BusyValue2Due())
    busy.BusyValue2(std::to_string(gccount) + " - " + std::to_string(wpcount));
}

void BM_ImportDisplay(benchmark::State& state) {
  App();
  QWidget window;
  auto* pages = new QStackedWidget(&window);
  auto* list = new QWidget(pages);
  auto* page = new TBusyPage(pages);
  pages->addWidget(list);
  pages->addWidget(page);
  TBusyService busy(&window, pages, list, page);
  window.resize(1000, 700);
  pages->resize(1000, 700);
  window.show();
  QApplication::processEvents();
  const auto t0 = std::chrono::system_clock::now();
  for (auto _ : state) {
    Clock::setFixed(t0);
    busy.StartBusy();
    busy.BusyCaption("Importing...");
    busy.BusyKind("pq20000.gpx");
    busy.ProgressStatus(kProgressStart, 0, 0);
    int64_t shown = 0;
    for (int i = 0; i < kRecords; ++i) {
      Clock::setFixed(t0 + std::chrono::microseconds(50 * i));
      const int64_t position = kFileSize * (i + 1) / kRecords;
      if (i == 0 || position - shown >= kStep) {
        shown = position;
        busy.ProgressStatus(kProgressRun, kFileSize, position);
      }
      ShowCounts(busy, i, i / 3);
      // HX_BENCH_GRAB=file.png keeps a picture of the page half-way, to compare the look of two builds.
      if (i == kRecords / 2 && std::getenv("HX_BENCH_GRAB"))
        window.grab().save(QString::fromLocal8Bit(std::getenv("HX_BENCH_GRAB")));
    }
    busy.ProgressStatus(kProgressEnd, 0, 0);
    busy.StopBusy();
    QApplication::processEvents();
  }
  Clock::reset();
}
BENCHMARK(BM_ImportDisplay)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace hx
