// The Geocaching API import against the GPX import of the same caches: a pocket query from gen_pq.py, the
// same caches as the API's JSON (gpx_to_api.py) served by an in-process loopback fake of the service, each
// imported into an empty cache database; caches per second of each, wall and CPU. Then a run cancelled at
// half way, to show what stays.
//
//   bench_gclive [--caches 5000] [--logs 10] [--dir /tmp/hxgclive]
//
// The API import runs as the user paths run it: ZUZUpdateListing2 in full mode (batches of 50 codes, as the
// menu's "Update listing" calls it), the script routine GcLiveUpdateListing2 through the import services, and
// a search (ZUZGetListing, pages of 50, as the search dialog and GCLiveGetListing run it); each opens its own
// savepoint, nothing around it. The GPX import is ImportFile inside the "dataimport" savepoint, as the main
// window runs it.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliverest.h"
#include "services/gclive/gcliveservices.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "tests/support/loopback_http.h"

namespace fs = std::filesystem;

namespace {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Timing {
  double wall = 0, cpu = 0;
};

Timing timed(const std::function<void()>& fn) {
  const double cpu0 = cpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  fn();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpuSeconds() - cpu0};
}

void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "cannot run: %s\n", cmd.c_str());
    std::exit(2);
  }
}

// Counts the progress the import reports and cancels once it reaches cancelAt (0: never).
class CountingBusy : public hx::IBusy {
 public:
  int progressCalls = 0, lastProgress = 0, cancelAt = 0;
  void StartBusy() override {}
  void StopBusy() override {}
  bool TestBusy() override { return cancelAt > 0 && lastProgress >= cancelAt; }
  void BusyCaption(const std::string&) override {}
  void BusyKind(const std::string&) override {}
  void BusyKindLazy(const std::string&) override {}
  void BusyValue(const std::string&) override {}
  void BusyValue2(const std::string&) override {}
  void BusyProgress(int value, int) override {
    ++progressCalls;
    lastProgress = value;
  }
  void BusyClear() override {}
  void BusyRepaint() override {}
  bool BusyHeartbeat() override { return false; }
  bool SocketStatus(hx::SocketReason, const std::string&, int64_t) override { return false; }
  void SocketStatusClear() override {}
  void ProgressStatus(int, int64_t, int64_t) override {}
};

void openDb(const std::string& file) {
  hx::CacheDB.reset();
  fs::remove(file);
  hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(file);
  hx::CreateTable(*hx::CacheDB);
  hx::InfoForm().Clear();
}

int64_t stored(const char* table) {
  return hx::CacheDB->GetTableValue(std::string("SELECT count(*) FROM ") + table);
}

}  // namespace

int main(int argc, char** argv) {
  int caches = 5000, logs = 10;
  std::string dir = "/tmp/hxgclive";
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--caches")
      caches = std::atoi(argv[++i]);
    else if (a == "--logs")
      logs = std::atoi(argv[++i]);
    else if (a == "--dir")
      dir = argv[++i];
  }
  fs::create_directories(dir + "/data/temp");
  fs::create_directories(dir + "/local");
  fs::create_directories(dir + "/prog");
  const std::string n = std::to_string(caches) + "_" + std::to_string(logs);
  const std::string gpx = dir + "/pq" + n + ".gpx", api = dir + "/api" + n + ".json";
  if (!fs::exists(gpx))
    run("python3 " HX_SOURCE_ROOT "/tests/support/gen_pq.py --caches " + std::to_string(caches) + " --logs " +
        std::to_string(logs) + " --wpts 0 --seed 1 --out " + gpx);
  if (!fs::exists(api))
    run("python3 " HX_SOURCE_ROOT "/bench/gclive/gpx_to_api.py " + gpx + " " + api);

  // The fake answers each batch from the caches' JSON, serialized once here so that the fake's share of the
  // time is the joining and sending.
  std::map<std::string, std::string> byCode;
  std::vector<std::string> codes;
  for (const auto& c : nlohmann::json::parse(hx::FileToString(api))) {
    const std::string code = c["referenceCode"].get<std::string>();
    codes.push_back(code);
    byCode[code] = c.dump();
  }
  hx::test::LoopbackHttpServer fake;
  fake.server().Get("/v1/users/me", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"username":"bench","membershipLevelId":3,"geocacheLimits":)"
                    R"({"liteCallsRemaining":10000,"fullCallsRemaining":16000}})",
                    "application/json");
  });
  fake.server().Get("/v1/geocaches", [&](const httplib::Request& req, httplib::Response& res) {
    std::string out = "[", list = req.get_param_value("referenceCodes");
    for (size_t p = 0; p < list.size();) {
      size_t comma = list.find(',', p);
      auto it = byCode.find(list.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
      if (it != byCode.end())
        out += (out.size() > 1 ? "," : "") + it->second;
      p = comma == std::string::npos ? list.size() : comma + 1;
    }
    res.set_content(out + "]", "application/json");
  });
  fake.server().Get("/v1/geocaches/search", [&](const httplib::Request& req, httplib::Response& res) {
    const size_t skip = std::stoul(req.get_param_value("skip")),
                 take = std::stoul(req.get_param_value("take"));
    std::string out = "[";
    for (size_t i = skip; i < std::min(codes.size(), skip + take); ++i)
      out += (out.size() > 1 ? "," : "") + byCode[codes[i]];
    res.set_header("x-total-count", std::to_string(codes.size()));
    res.set_content(out + "]", "application/json");
  });
  // Without it the fake's answers wait for the client's delayed acknowledgement (Nagle), 40 ms a batch.
  fake.server().set_tcp_nodelay(true);
  fake.start();

  hx::ProgDir() = dir + "/prog/";
  hx::DataDir() = dir + "/data";
  hx::LocalDataDir() = dir + "/local";
  {
    std::ofstream ini(hx::ProgDir() + "harlixboot.ini", std::ios::binary);
    ini << "[gclive]\nApiUrl=" << fake.url("") << "\nOAuthUrl=" << fake.url("/oauth")
        << "\nTokenUrl=" << fake.url("/token") << "\n[keys]\nGcClientId=ID\nGcClientSecret=S\n";
  }
  hx::TConfigRec& cfg = hx::ConfigRec();
  cfg.proxyena = 0;
  cfg.gclivedebug = false;
  cfg.gclivetoken = "T";
  cfg.gcliverefresh = "R";
  cfg.gcliveusertype = 3;
  cfg.logcount = -1;  // both imports keep every log
  hx::GCliveSaveIni(cfg);
  CountingBusy busy;
  hx::ScopedService<hx::IBusy> busyScope(&busy);

  openDb(dir + "/gpx.db3");
  const Timing g = timed([&] {
    hx::CacheDB->Start("dataimport");
    hx::ImportFile(gpx);
    hx::CacheDB->Commit("dataimport");
  });
  const int64_t gpxCaches = stored("geocache"), gpxLogs = stored("geolog");

  openDb(dir + "/api.db3");
  busy.progressCalls = 0;
  const Timing a = timed([&] {
    std::vector<std::string> asked = codes;
    hx::ZUZUpdateListing2(hx::InfoForm(), asked, hx::kGcModeFull);
  });
  const int64_t apiCaches = stored("geocache"), apiLogs = stored("geolog");
  const int apiProgress = busy.progressCalls;

  // The script routine, through the import services as the script host calls it.
  openDb(dir + "/api1.db3");
  hx::TGCliveRegistration services(hx::InfoForm());
  std::string lines;
  for (const std::string& c : codes)
    lines += c + "\r\n";
  const Timing a1 = timed([&] { hx::ImportServices().GcLiveUpdateListing2(lines, hx::kGcModeFull); });
  const int64_t api1Caches = stored("geocache");

  // A search whose answers are every cache, page by page.
  openDb(dir + "/api2.db3");
  const Timing a2 = timed([&] {
    hx::TGCLSearch search;
    search.mode = hx::kGcModeFull;
    hx::ZUZGetListing(hx::InfoForm(), search);
  });
  const int64_t api2Caches = stored("geocache");

  std::printf("%d caches, %d logs each (nproc %u)\n", caches, logs, std::thread::hardware_concurrency());
  std::printf("GPX import: %lld caches, %lld logs stored, %.2f s wall, %.2f s CPU, %.0f caches/s\n",
              static_cast<long long>(gpxCaches), static_cast<long long>(gpxLogs), g.wall, g.cpu,
              static_cast<double>(gpxCaches) / g.wall);
  const double gpxRate = static_cast<double>(gpxCaches) / g.wall;
  std::printf(
      "API update (menu action): %lld caches, %lld logs stored, %.2f s wall, %.2f s CPU, %.0f caches/s, "
      "%d progress reports\n",
      static_cast<long long>(apiCaches), static_cast<long long>(apiLogs), a.wall, a.cpu,
      static_cast<double>(apiCaches) / a.wall, apiProgress);
  std::printf("API update (script routine): %lld caches, %.2f s wall, %.2f s CPU, %.0f caches/s\n",
              static_cast<long long>(api1Caches), a1.wall, a1.cpu, static_cast<double>(api1Caches) / a1.wall);
  std::printf("API search: %lld caches, %.2f s wall, %.2f s CPU, %.0f caches/s\n",
              static_cast<long long>(api2Caches), a2.wall, a2.cpu, static_cast<double>(api2Caches) / a2.wall);
  std::printf("API rate / GPX rate: update %.2f, script %.2f, search %.2f\n",
              static_cast<double>(apiCaches) / a.wall / gpxRate,
              static_cast<double>(api1Caches) / a1.wall / gpxRate,
              static_cast<double>(api2Caches) / a2.wall / gpxRate);

  // The transfers alone: the same batches asked, nothing imported.
  size_t bytes = 0;
  const Timing t = timed([&] {
    for (size_t i = 0; i < codes.size(); i += 50) {
      std::string joined, answer;
      for (size_t j = i; j < std::min(codes.size(), i + 50); ++j)
        joined += (joined.empty() ? "" : ",") + codes[j];
      hx::GCliveRest("GET", "v1/geocaches?referenceCodes=" + joined + "&lite=false&take=50", "", "", answer);
      bytes += answer.size();
    }
  });
  std::printf("API transfers alone: %zu batches, %.1f MB, %.2f s wall, %.2f s CPU\n",
              (codes.size() + 49) / 50, static_cast<double>(bytes) / 1e6, t.wall, t.cpu);

  // Cancel half way: the caches imported before it stay.
  openDb(dir + "/cancel.db3");
  busy.lastProgress = 0;
  busy.cancelAt = caches / 2;
  std::vector<std::string> asked = codes;
  hx::ZUZUpdateListing2(hx::InfoForm(), asked, hx::kGcModeFull);
  std::printf("Cancelled at %d: %lld caches stored\n", caches / 2,
              static_cast<long long>(stored("geocache")));
  hx::CacheDB.reset();
  return 0;
}
