// Reader benchmark driver: reads a pocket query with the threaded XML reader as the importer does (records
// handed to a consumer on the calling thread) and prints wall and CPU time, with a digest of everything the
// consumer saw so that two ways of reading can be compared.
//
//   bench_xmlread FILE [--repeat N] [--serial] [--threads N] [--prepare [N]] [--count] [--bytes N]
//
// --serial reads with ReadFile; --threads sets the parsing threads (0: as many as the machine gives), --bytes
// the bytes each takes at a time;
// --prepare adds the importer's preparing stage (PrepareWpt, as an unchanged re-import runs it; N times per
// record, standing for a costlier preparation); --count makes the consumer only count (no digest), so that
// the reading and preparing set the pace.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "services/import/importgpx.h"
#include "services/import/xmlreader.h"

namespace {

double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// FNV-1a over what the consumer sees of a node, its subtree and its ancestors' names.
struct Digest {
  uint64_t h = 1469598103934665603ull;
  void add(std::string_view s) {
    for (unsigned char c : s)
      h = (h ^ c) * 1099511628211ull;
    h = (h ^ 0xff) * 1099511628211ull;
  }
  void node(const hx::TXmlNode& n) {
    add(n.name);
    for (const auto& [k, v] : n.attrs) {
      add(k);
      add(v);
    }
    add(n.text);
    for (const auto& c : n.children)
      node(*c);
    add("/");
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_xmlread FILE [--repeat N] [--serial] [--threads N] [--prepare [N]] [--count] "
                 "[--bytes N]\n");
    return 2;
  }
  std::string file = argv[1];
  int repeat = 1, threads = 0;
  size_t bytes = 0;
  int prepare = 0;
  bool serial = false, countOnly = false;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--repeat" && i + 1 < argc)
      repeat = std::atoi(argv[++i]);
    else if (a == "--threads" && i + 1 < argc)
      threads = std::atoi(argv[++i]);
    else if (a == "--bytes" && i + 1 < argc)
      bytes = static_cast<size_t>(std::atol(argv[++i]));
    else if (a == "--serial")
      serial = true;
    else if (a == "--prepare")
      prepare = i + 1 < argc && std::atoi(argv[i + 1]) > 0 ? std::atoi(argv[++i]) : 1;
    else if (a == "--count")
      countOnly = true;
  }
  for (int r = 0; r < repeat; ++r) {
    hx::TXmlStreamReader reader;
    reader.parseThreads = threads;
    reader.parseBytes = bytes;
    reader.onBegin = [&](hx::TXmlNode& node) {
      if (reader.recordTag.empty() && node.name == "gpx")
        reader.recordTag = "wpt";
    };
    if (prepare > 0)
      reader.onPrepare = [&](hx::TXmlNode& record) {
        for (int i = 0; i < prepare && record.name == "wpt"; ++i)
          hx::PrepareWpt(record, false);
      };
    Digest d;
    size_t records = 0;
    int64_t last = -1;
    bool monotonic = true;
    reader.onEnd = [&](hx::TXmlNode& node, int64_t position, int64_t) {
      monotonic = monotonic && position >= last;
      last = position;
      records += node.name == "wpt";
      if (countOnly)
        return;
      d.add(node.path());
      d.node(node);
    };
    double c0 = cpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    try {
      serial ? reader.ReadFile(file) : reader.ReadFileThreaded(file);
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = cpuSeconds() - c0;
    std::printf("%s: %zu records, wall %.3f s, CPU %.3f s, digest %016llx%s\n",
                serial ? "serial" : "threaded", records, wall, cpu, static_cast<unsigned long long>(d.h),
                monotonic ? "" : " POSITIONS FALL");
  }
  return 0;
}
