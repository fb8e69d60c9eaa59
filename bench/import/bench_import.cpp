// Import benchmark driver: a synthetic pocket query into an empty cache database (fresh), the same file again
// (nothing changed), and a file of the same caches with other content (changed), each in the "dataimport"
// savepoint as the main window runs it; GPSBabel's read-and-write of the same file as the baseline.
//
//   bench_import --caches 20000 [--dir /tmp/hximport] [--rss-only | --repeat-again N | --count-statements]
//                [--keep-db PREFIX] [--logcount N]
//
// --keep-db copies the database after each of the three imports to PREFIX.fresh.db3, PREFIX.again.db3 and
// PREFIX.changed.db3 (for comparing the stored rows of two builds) and leaves GPSBabel out.
// --count-statements lists the statements of a fresh import and of an unchanged re-import.
// --logcount sets the logs kept per cache (-1: all; the default keeps 5 and prunes the rest).
//
// Files come from gen_pq.py (deterministic by seed). --rss-only imports once and prints the peak of the
// process's own memory (anonymous pages, sampled; the resident size beside it also counts the clean pages of
// the mapped database file, which the system reclaims at will), so that two sizes can be compared in separate
// processes.

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "services/import/knownrecords.h"

namespace fs = std::filesystem;

namespace {

double seconds(const std::function<void()>& fn) {
  auto t0 = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void generate(const std::string& file, int caches, int seed) {
  if (fs::exists(file))
    return;
  std::string cmd = "python3 " HX_SOURCE_ROOT "/../shared/tools/gen_pq.py --caches " +
                    std::to_string(caches) + " --seed " + std::to_string(seed) + " --out " + file;
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "cannot run: %s\n", cmd.c_str());
    std::exit(2);
  }
}

double cpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU time of the last import: on this (the storing) thread and on the others (the reading thread). On a
// loaded machine these say more than the wall time. Of the storing thread also the kernel's share, its page
// faults and how often it gave up its core (mostly waiting for the other threads).
double lastMainCpu = 0, lastOtherCpu = 0, lastMainSys = 0;
long lastMainFaults = 0, lastMainWaits = 0;

rusage threadUsage() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u;
}

double seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
}

double importOnce(const std::string& file) {
  hx::InfoForm().Clear();
  // Under callgrind each import is a profile of its own, apart from the set-up before it.
  CALLGRIND_DUMP_STATS_AT("before import");
  double main0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID), all0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const rusage u0 = threadUsage();
  double wall = seconds([&] {
    hx::CacheDB->Start("dataimport");
    hx::ImportFile(file);
    hx::CacheDB->Commit("dataimport");
  });
  CALLGRIND_DUMP_STATS_AT("import");
  lastMainCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - main0;
  lastOtherCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - all0 - lastMainCpu;
  const rusage u1 = threadUsage();
  lastMainSys = seconds(u1.ru_stime) - seconds(u0.ru_stime);
  lastMainFaults = u1.ru_minflt - u0.ru_minflt + u1.ru_majflt - u0.ru_majflt;
  lastMainWaits = u1.ru_nvcsw - u0.ru_nvcsw;
  return wall;
}

std::string cpuNote() {
  char buf[160];
  std::snprintf(
      buf, sizeof buf,
      "[CPU: storing thread %.2f s (kernel %.2f s, %ld page faults, %ld waits), other threads %.2f s]",
      lastMainCpu, lastMainSys, lastMainFaults, lastMainWaits, lastOtherCpu);
  return buf;
}

long maxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// RssAnon + RssShmem of this process in kB.
long ownKb() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f)
    return 0;
  long total = 0, kb = 0;
  char line[256];
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "RssAnon: %ld", &kb) == 1 || std::sscanf(line, "RssShmem: %ld", &kb) == 1)
      total += kb;
  std::fclose(f);
  return total;
}

// The peak of ownKb, sampled every 2 ms for the life of the program.
class OwnPeak {
 public:
  OwnPeak()
      : thread_([this] {
          while (!stop_.load()) {
            peak_ = std::max(peak_.load(), ownKb());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~OwnPeak() {
    stop_ = true;
    thread_.join();
  }
  long kb() const { return std::max(peak_.load(), ownKb()); }

 private:
  std::atomic<long> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  OwnPeak ownPeak;
  int caches = 20000;
  std::string dir = "/tmp/hximport";
  bool rssOnly = false;
  int repeatAgain = 0;  // profiling aid: only re-imports after the first import
  bool countStatements = false;
  std::string keepDb;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--caches" && i + 1 < argc)
      caches = std::atoi(argv[++i]);
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
    else if (a == "--rss-only")
      rssOnly = true;
    else if (a == "--count-statements")
      countStatements = true;
    else if (a == "--repeat-again" && i + 1 < argc)
      repeatAgain = std::atoi(argv[++i]);
    else if (a == "--keep-db" && i + 1 < argc)
      keepDb = argv[++i];
    else if (a == "--logcount" && i + 1 < argc)
      hx::ConfigRec().logcount = std::atoi(argv[++i]);
  }
  fs::create_directories(dir + "/data/temp");
  hx::DataDir() = dir + "/data";
  std::string n = std::to_string(caches);
  std::string fileA = dir + "/pq" + n + "_s1.gpx", fileB = dir + "/pq" + n + "_s2.gpx";
  generate(fileA, caches, 1);
  std::string db = dir + "/bench" + n + ".db3";
  fs::remove(db);
  hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(db);
  hx::CreateTable(*hx::CacheDB);

  // Profiling aid: the statements one import runs, by text, most frequent first.
  auto countedImport = [&](const char* title) {
    std::map<std::string, int> counts;
    hx::CacheDB->SetOnQuery([&](hx::TSQLiteDatabase&, const std::string& sql) {
      if (sql.rfind("Parameter:", 0) != 0)
        ++counts[sql];
    });
    importOnce(fileA);
    hx::CacheDB->SetOnQuery(nullptr);
    std::vector<std::pair<int, std::string>> byCount;
    for (const auto& [sql, n] : counts)
      byCount.emplace_back(n, sql);
    std::sort(byCount.rbegin(), byCount.rend());
    std::printf("%s\n", title);
    for (const auto& [n, sql] : byCount)
      std::printf("%8d  %s\n", n, sql.substr(0, 150).c_str());
  };
  if (countStatements) {
    countedImport("fresh import:");
    countedImport("unchanged re-import:");
    return 0;
  }
  auto keep = [&](const char* step) {
    if (keepDb.empty())
      return;
    std::string copy = keepDb + "." + step + ".db3";
    fs::remove(copy);
    hx::CacheDB->ExecSQL("VACUUM INTO '" + copy + "'");
  };
  double fresh = importOnce(fileA);
  keep("fresh");
  std::string freshCpu = cpuNote();
  int got = hx::InfoForm().gccount;
  if (repeatAgain > 0) {
    std::printf("fresh %.2f s %s\n", fresh, freshCpu.c_str());
    for (int i = 0; i < repeatAgain; ++i) {
      double t = importOnce(fileA);
      std::printf("again %.2f s %s\n", t, cpuNote().c_str());
    }
    return 0;
  }
  if (rssOnly) {
    std::printf("caches %d  fresh %.2f s  own memory %ld kB (RSS %ld kB) %s\n", got, fresh, ownPeak.kb(),
                maxRssKb(), freshCpu.c_str());
    return 0;
  }
  double again = importOnce(fileA);
  keep("again");
  std::string againCpu = cpuNote();
  const int64_t againSkipped = hx::TKnownRecords::Skipped();
  int ignoredLogs = hx::InfoForm().logcountign, logs = hx::InfoForm().logcount;
  generate(fileB, caches, 2);
  double changed = importOnce(fileB);
  keep("changed");
  std::string changedCpu = cpuNote();
  if (!keepDb.empty()) {
    std::printf("fresh %.2f s, again %.2f s, changed %.2f s; databases kept as %s.*.db3\n", fresh, again,
                changed, keepDb.c_str());
    return 0;
  }
  double babel = seconds([&] {
    std::string cmd = "gpsbabel -i gpx -f " + fileA + " -o gpx -F /dev/null";
    if (std::system(cmd.c_str()) != 0)
      std::fprintf(stderr, "gpsbabel failed\n");
  });
  std::printf("caches %d (file %.1f MB)\n", got, static_cast<double>(fs::file_size(fileA)) / 1e6);
  std::printf("fresh    %.2f s  %.0f caches/s  (GPSBabel %.2f s: ratio %.2f) %s\n", fresh, got / fresh, babel,
              babel / fresh, freshCpu.c_str());
  std::printf(
      "again    %.2f s  %.0f caches/s  (%.2fx GPSBabel; logs unchanged %d of %d; records left unread %lld) "
      "%s\n",
      again, got / again, babel / again, ignoredLogs, logs, static_cast<long long>(againSkipped),
      againCpu.c_str());
  std::printf("changed  %.2f s  %.0f caches/s %s\n", changed, got / changed, changedCpu.c_str());
  std::printf("own memory %ld kB (RSS %ld kB)\n", ownPeak.kb(), maxRssKb());
  hx::CacheDB.reset();
  return 0;
}
