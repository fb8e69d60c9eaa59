// libFuzzer harness: the Geocaching API's JSON answers as the program stores them. The input is an answer to
// a listing request (one cache or an array of them, with logs, waypoints, attributes, images and the personal
// note's coordinates) and to a status request, each into the fresh in-memory cache database; the input is
// also taken as a personal note whose coordinate lines become waypoints, as a date of the API and as a
// refusal whose reason is shown. Cut at its record separators (0x1E) it is the pages of a paged answer,
// joined as the paged call joins them, with the walk's bound on pages; whole, it is written as the debug
// dumps write an answer and a token answer. A damaged answer may store nothing, never crash, leak or hang.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "services/gclive/gcliveimport.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gclivelogin.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"
#include "tests/support/fuzzdb.h"
#include "tests/support/fuzzmutate.h"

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

// Values a member may be given.
constexpr const char* kJsonValues[] = {"0",
                                       "-1",
                                       "1.5",
                                       "2147483647",
                                       "2147483648",
                                       "-2147483649",
                                       "9223372036854775807",
                                       "9223372036854775808",
                                       "18446744073709551616",
                                       "1e10",
                                       "-3e9",
                                       "1e300",
                                       "-1e300",
                                       "1e-300",
                                       "true",
                                       "null",
                                       "{}",
                                       "[]",
                                       "[{}]",
                                       "\"\"",
                                       "\"null\"",
                                       "\"GC\"",
                                       "\"GC1\"",
                                       "\"GCZZZZZZZZZZZZ\"",
                                       "\"Active\"",
                                       "\"Archived\"",
                                       "\"Locked\"",
                                       "\"Unpublished\"",
                                       "\"2024-01-02T12:30:00Z\"",
                                       "\"2024-01-02T12:30:00.9999+14:00\"",
                                       "\"2024-02-30T25:61:1e999\"",
                                       "\"0000-00-00\"",
                                       "\"N 50 07.500 E 14 27.000 Note\"",
                                       "\"&amp;&#0;&#x110000;&unknown;\"",
                                       "\"\\u0000\\ud800\\r\\n\"",
                                       "\"MyName\""};

// One member's value (after a ":") replaced; 0 when the input has none or the result does not fit.
std::size_t rewriteJsonValue(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                             std::minstd_rand& rng) {
  std::vector<hx::fuzz::TSpan> spans;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] != ':')
      continue;
    std::size_t at = i + 1;
    while (at < size && data[at] == ' ')
      ++at;
    std::size_t end = at;
    if (at < size && data[at] == '"') {
      for (end = at + 1; end < size && data[end] != '"'; ++end)
        if (data[end] == '\\')
          ++end;
      end = std::min(end + 1, size);
    } else {
      while (end < size && data[end] != ',' && data[end] != '}' && data[end] != ']' && data[end] != '{' &&
             data[end] != '[')
        ++end;
    }
    spans.push_back({at, end - at});
  }
  if (spans.empty())
    return 0;
  return hx::fuzz::Splice(data, size, maxSize, spans[rng() % spans.size()],
                          kJsonValues[rng() % std::size(kJsonValues)]);
}
}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  return hx::fuzz::MutateSometimes(data, size, maxSize, seed, rewriteJsonValue);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)hx::fuzz::DataFolder("hx-fuzz-gclive");
  (void)gcliveSettings();
  (void)hx::fuzz::FuzzCacheDB();
  const std::string answer(reinterpret_cast<const char*>(data), size);
  // Each input its own statistics: what one run counted cannot pile up over the next.
  hx::TInfoStats info;
  std::vector<std::string> asked{"GC12345", "GC1"};
  std::int64_t done = 0;
  (void)hx::ImportCaches(info, answer, asked, 2, done);
  // The status answer on top of what the listing stored: known caches are updated, unknown ones skipped.
  (void)hx::ImportStatus(answer, asked, 2, done);
  hx::note2wpt(info, answer, "GC12345");
  (void)hx::ApiDateTime(answer);
  (void)hx::GCliveRefusalReason(answer);
  // The paged path: pages joined (a small bound, so the bound is met too), and where the walk would end.
  hx::TPagedAnswer pages(size / 2 + 1);
  std::size_t from = 0;
  long long firstCount = -1;
  for (std::size_t at = 0; at <= size; ++at) {
    if (at < size && data[at] != 0x1E)
      continue;
    const std::string page = answer.substr(from, at - from);
    if (from == 0) {
      const nlohmann::json j = hx::ParseApiJson(page);
      firstCount = j.is_array() ? static_cast<long long>(j.size()) : -1;
    }
    if (!pages.add(page))
      break;
    from = at + 1;
  }
  (void)pages.text();
  (void)hx::GClivePlausibleTotal(info, static_cast<long long>(size) * 1000003, firstCount, 1 + size % 50,
                                 answer);
  // The debug dumps: an answer's, cut small so that the cut is met too, and a token answer's masked.
  (void)hx::ApiDumpText(answer);
  (void)hx::ApiDumpText(answer, 256);
  (void)hx::TokenDumpText(answer, "GC1", "GC12345");
  hx::fuzz::EmptyFuzzCacheDB();
  return 0;
}
