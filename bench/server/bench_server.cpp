// The box answer of the local server: over 100 000 caches (the heat list) and over an area of 5000 caches,
// through the handler alone and over a keep-alive connection.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/base/appstate.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/util/numbers.h"
#include "presentation/server/httpserver.h"
#include "presentation/server/mapdata.h"

namespace fs = std::filesystem;

namespace {

// 100 000 caches on a 316 x 316 grid of 0.001 degree steps from 50 N 14 E, without waypoints (the imported
// database of bench/imported has them: HX_BENCH_SERVER_DB below).
struct Fixture {
  fs::path dir;
  Fixture() {
    dir = fs::temp_directory_path() / ("hx_bench_server_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    hx::DataDir() = dir.string();
    hx::CurrentDBName() = "bench";
    hx::RunKey() = "0BE7C4A1";
    hx::TSQLiteDatabase db((dir / "bench.db3").string());
    hx::CreateTable(db);
    db.ExecSQL("BEGIN");
    for (int i = 0; i < 100000; ++i) {
      const double x = 50 + (i / 316) * 0.001, y = 14 + (i % 316) * 0.001;
      db.ParamsClear();
      db.AddParamText(":id", "GC" + std::to_string(100000 + i));
      db.AddParamText(":x", hx::fltostr(x));
      db.AddParamText(":y", hx::fltostr(y));
      db.ExecSQL(
          "INSERT INTO geocache (id, x, y, cachetype, name) VALUES (:id, :x, :y, 'Traditional Cache', 'n')");
      const int64_t key = db.LastInsertRowID();
      db.ParamsClear();
      db.AddParamInt(":k", key);
      db.AddParamFloat(":x", x);
      db.AddParamFloat(":y", y);
      db.ExecSQL("INSERT INTO coord_index VALUES (:k, :x, :x, :y, :y)");
    }
    db.ExecSQL("COMMIT");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// HX_BENCH_SERVER_DB=FILE.db3 measures an existing database (say one imported from pocket queries) instead,
// with HX_BENCH_SERVER_AREA and HX_BENCH_SERVER_ALL as its boxes (south,west,north,east).
void fixture() {
  if (const char* file = std::getenv("HX_BENCH_SERVER_DB")) {
    static const bool set = [&] {
      hx::DataDir() = fs::path(file).parent_path().string();
      hx::SetCurrentDBName(fs::path(file).stem().string());
      hx::RunKey() = "0BE7C4A1";
      return true;
    }();
    (void)set;
    return;
  }
  static Fixture f;
}

const char* area(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

// 4992 caches: 16 rows of 312, just under the detail limit.
const char* kArea5000 = area("HX_BENCH_SERVER_AREA", "49.9995,13.9995,50.0155,14.3115");
const char* kAreaAll = area("HX_BENCH_SERVER_ALL", "49,13,51,15");

void BM_BoxHeat100k(benchmark::State& state) {
  fixture();
  std::string out;
  for (auto _ : state) {
    hx::AjaxBox(out, kAreaAll);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_BoxHeat100k)->Unit(benchmark::kMillisecond);

void BM_BoxArea5000(benchmark::State& state) {
  fixture();
  std::string out;
  for (auto _ : state) {
    hx::AjaxBox(out, kArea5000);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = double(out.size());
}
BENCHMARK(BM_BoxArea5000)->Unit(benchmark::kMillisecond);

int daemonPort() {
  static hx::TTCPHttpDaemon daemon;
  static bool started = [] {
    daemon.Bind(hx::kHttpFirstPort);
    daemon.Resume();
    return true;
  }();
  (void)started;
  return daemon.port();
}

void httpBox(benchmark::State& state, const char* area) {
  fixture();
  httplib::Client client("127.0.0.1", daemonPort());
  client.set_keep_alive(true);
  const std::string target = std::string("/ajaxmap/box?") + area + "&nc=" + hx::RunKey();
  size_t bytes = 0;
  for (auto _ : state) {
    auto r = client.Get(target.c_str());
    if (!r || r->status != 200 || r->body.empty()) {
      state.SkipWithError("request failed");
      break;
    }
    bytes = r->body.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["bytes"] = double(bytes);
}

void BM_HttpBoxHeat100k(benchmark::State& state) {
  httpBox(state, kAreaAll);
}
BENCHMARK(BM_HttpBoxHeat100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HttpBoxArea5000(benchmark::State& state) {
  httpBox(state, kArea5000);
}
BENCHMARK(BM_HttpBoxArea5000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Small answers on a kept connection while 1000 idle connections and 40 clients that send a header line
// now and then are open (the attacks that once stalled the server).
void BM_HttpRootWithIdleAndSlowClients(benchmark::State& state) {
  fixture();
  const int port = daemonPort();
  std::vector<int> held;
  auto open = [&](const char* first) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && first)
      (void)!::send(fd, first, std::strlen(first), MSG_NOSIGNAL);
    held.push_back(fd);
  };
  for (int i = 0; i < 40; ++i)
    open("GET / HTTP/1.1\r\nX-Slow: 1\r\n");
  for (int i = 0; i < 1000; ++i)
    open(nullptr);
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  for (auto _ : state) {
    auto r = client.Get("/");
    if (!r || r->status != 200) {
      state.SkipWithError("request failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  for (int fd : held)
    ::close(fd);
}
BENCHMARK(BM_HttpRootWithIdleAndSlowClients)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
