// libFuzzer harness: the Geocaching API's JSON answers as the program stores them. The input is an answer to
// a listing request (one cache or an array of them, with logs, waypoints, attributes, images and the personal
// note's coordinates) and to a status request, each into the fresh in-memory cache database; the input is
// also taken as a personal note whose coordinate lines become waypoints, as a date of the API and as a
// refusal whose reason is shown. A damaged answer may store nothing, never crash, leak or hang.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "services/gclive/gcliveimport.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"
#include "tests/support/fuzzdb.h"

namespace {
// The settings the import reads: the user's own name for the found logs, note waypoints on.
hx::TConfigRec& gcliveSettings() {
  static hx::TConfigRec cfg = [] {
    hx::TConfigRec c;
    c.gowner = "MyName, Other";
    c.importnotewp = true;
    return c;
  }();
  static hx::ScopedConfigRec scope(&cfg);
  return cfg;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)hx::fuzz::DataFolder("hx-fuzz-gclive");
  (void)gcliveSettings();
  (void)hx::fuzz::FuzzCacheDB();
  const std::string answer(reinterpret_cast<const char*>(data), size);
  hx::InfoForm().Clear();
  std::vector<std::string> asked{"GC12345", "GC1"};
  std::int64_t done = 0;
  (void)hx::ImportCaches(answer, asked, 2, done);
  // The status answer on top of what the listing stored: known caches are updated, unknown ones skipped.
  (void)hx::ImportStatus(answer, asked, 2, done);
  hx::note2wpt(answer, "GC12345");
  (void)hx::ApiDateTime(answer);
  (void)hx::GCliveRefusalReason(answer);
  hx::InfoForm().Clear();
  hx::fuzz::EmptyFuzzCacheDB();
  return 0;
}
