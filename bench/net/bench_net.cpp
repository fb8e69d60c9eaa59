/*
 * Times the HTTP client against a server on the loopback interface, and one load and save of the
 * settings file. Both HTTP benchmarks clear the proxy environment and put a configuration without
 * a proxy in force before the first request, so that nothing stands between client and server.
 * They end the client with HttpClientDone while the server and the configuration still exist. The
 * settings benchmark works in a temporary data folder and puts the old one back at its end.
 */
#include <benchmark/benchmark.h>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/net/http.h"
#include "model/settings.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback.h"
#include "tests/support/tempenv.h"

namespace {

using hx::test::RawHttpServer;

// One small request on a kept-alive loopback connection: the client's own overhead per call.
void BM_HttpAskSmall(benchmark::State& state) {
  hx::test::ClearedProxyEnv noProxy;
  hx::TConfigRec cfg;
  cfg.proxyena = 0;
  hx::ScopedConfigRec scope(&cfg);
  RawHttpServer srv([](const hx::test::RawRequest&) { return RawHttpServer::Answer(200, {}, "ok"); });
  std::string dl;
  for (auto _ : state) {
    if (!hx::HttpAsk("GET", srv.url("/"), "", "", dl))
      state.SkipWithError("request failed");
  }
  hx::HttpClientDone();
}
BENCHMARK(BM_HttpAskSmall)->Unit(benchmark::kMicrosecond);

// A large body: the download path must stay linear (bytes appended, heartbeat not throttling the transfer).
void BM_HttpAskDownload(benchmark::State& state) {
  hx::test::ClearedProxyEnv noProxy;
  hx::TConfigRec cfg;
  cfg.proxyena = 0;
  hx::ScopedConfigRec scope(&cfg);
  // Built once before the loop, so that making the body is not timed. The server's handler holds
  // it by reference, so it must be declared before the server to outlive it.
  const std::string answer =
      RawHttpServer::Answer(200, {}, std::string(static_cast<size_t>(state.range(0)), 'x'));
  RawHttpServer srv([&](const hx::test::RawRequest&) { return answer; });
  std::string dl;
  for (auto _ : state) {
    if (!hx::HttpAsk("GET", srv.url("/big"), "", "", dl))
      state.SkipWithError("request failed");
  }
  // Counts the body only, without the headers: ten passes with 1 << 20 give 10 MiB.
  state.SetBytesProcessed(state.iterations() * state.range(0));
  hx::HttpClientDone();
}
BENCHMARK(BM_HttpAskDownload)
    ->Arg(1 << 20)
    ->Arg(8 << 20)
    ->Arg(16 << 20)
    ->Arg(64 << 20)
    ->Unit(benchmark::kMillisecond);

// loadini then saveini of a settings file with every key set.
void BM_LoadSaveIni(benchmark::State& state) {
  hx::test::TempEnv env;
  hx::test::ClearedProxyEnv noProxy;
  hx::test::RecordingImportServices import;
  // DataDir is shared by the whole process, so the old value is kept here and restored after the
  // loop.
  std::string saved = hx::DataDir();
  hx::DataDir() = env.path("data/x").parent_path().string();
  hx::TConfigRec cfg;
  cfg.proxyena = 1;
  hx::TMainFormState form;
  form.bands = hx::DefaultBands();
  // Writes the file once, so that the first timed loadini already finds one to read.
  hx::saveini(cfg, form);
  for (auto _ : state) {
    import.calls.clear();
    hx::loadini(cfg, form);
    hx::saveini(cfg, form);
  }
  hx::DataDir() = saved;
}
BENCHMARK(BM_LoadSaveIni)->Unit(benchmark::kMicrosecond);

}  // namespace
