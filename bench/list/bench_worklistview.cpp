// What the list view asks of its model: a reload of 100 000 caches with 2 waypoints each shown in an
// offscreen view, then one paint. The counters give the data() calls and the lines they touched.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "app/gui/list/worklistmodel.h"
#include "core/db/geodb.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

constexpr int kCaches = 100000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench-list-view";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

void OpenDatabase() {
  if (CacheDB)
    return;
  const auto file = std::filesystem::temp_directory_path() / "hx_bench_worklistview.db3";
  std::filesystem::remove(file);
  CacheDB = std::make_unique<TSQLiteDatabase>(file.string());
  CreateTable(*CacheDB);
  test::GenerateCaches(*CacheDB, kCaches, 2);
}

void BM_ReloadIntoView(benchmark::State& state) {
  App();
  OpenDatabase();
  TWorkList list;
  list.SetGUIfilter(TListFilter{});
  auto view = std::make_unique<TWorkListView>(list);
  view->resize(800, 600);
  view->show();
  QApplication::processEvents();
  for (auto _ : state) {
    view->listModel()->ResetDataCounts();
    list.FillListExecute();
    QApplication::processEvents();
    view->viewport()->repaint();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    view->viewport()->repaint();
  }
  state.counters["rows"] = view->listModel()->rowCount();
  state.counters["visible_rows"] = view->viewport()->height() / view->sizeHintForRow(0) + 1;
  state.counters["data_lines"] = view->listModel()->DataLines();
  state.counters["data_calls"] = static_cast<double>(view->listModel()->DataCalls());
  view.reset();
  list.DeleteListExecute();
}
BENCHMARK(BM_ReloadIntoView)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace hx
