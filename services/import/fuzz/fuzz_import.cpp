// libFuzzer harness: a whole GPX or LOC file through the importer, its reading thread and packing threads
// included (for a share of the inputs), into a fresh in-memory cache database. A damaged file may be refused
// (reported in the result window), never crash, leak or hang the import.
//
// Besides libFuzzer's byte mutations, a quarter of the steps rewrite one value of the file (an attribute's
// value or an element's text) as a whole: to a text the importer's number, date and code readers must refuse
// or take (other notations, edges of ranges, entities), or the value itself in another number notation. Byte
// mutations almost never turn "51.5" into "5.15e1", and a value's reader is where such faults sit.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "tests/support/fuzzdb.h"
#include "tests/support/fuzzmutate.h"

namespace fs = std::filesystem;

namespace {
// A stable choice from the input itself: an eighth of the inputs go through the reading and packing threads,
// the rest are read on this thread (both store the same). Starting and waking those threads costs far more
// than reading a small file, most of all on a loaded machine.
bool threaded(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i)
    h = (h ^ data[i]) * 16777619u;
  return (h & 7) == 0;
}

// The input's file, written in place and cut to its length: a file emptied and written again is flushed to
// the disk on close (the file system's guard for programs that replace a file so), a disk write per run for
// nothing. It stays in the data folder, below the fuzzing script's temporary folder, even after a crash.
bool writeInput(const fs::path& file, const std::uint8_t* data, std::size_t size) {
  static const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0)
      return false;
    done += static_cast<std::size_t>(n);
  }
  return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
}

// Texts a value may be replaced by.
constexpr const char* kValues[] = {"",
                                   " ",
                                   "0",
                                   "-0",
                                   "1",
                                   "-1",
                                   "+1",
                                   "90",
                                   "-90",
                                   "90.0000001",
                                   "180",
                                   "-180.5",
                                   "360",
                                   "1e1",
                                   "-5.15E+1",
                                   "1e-3",
                                   "1E400",
                                   "-1e-400",
                                   "0x10",
                                   "1,5",
                                   "51.5.3",
                                   " 51.5 ",
                                   "N 51 30.000",
                                   "nan",
                                   "inf",
                                   "-INF",
                                   "99999999999999999999",
                                   "-2147483649",
                                   "4294967296",
                                   "9223372036854775808",
                                   "2024-03-15T10:30:00Z",
                                   "2024-03-15T10:30:00.1234567-07:00",
                                   "2024-02-30T25:61:61",
                                   "0001-01-01T00:00:00",
                                   "9999-12-31T23:59:59+14:00",
                                   "1899-12-30",
                                   "2024-03-15",
                                   "T",
                                   "True",
                                   "False",
                                   "true",
                                   "GC1",
                                   "GC",
                                   "GCZZZZZZZ",
                                   "gc12 34",
                                   "OC1AB",
                                   "TB1",
                                   "WM1AB",
                                   "PK1",
                                   "Geocache|Traditional Cache",
                                   "Waypoint|Parking Area",
                                   "Geocache|",
                                   "|",
                                   "&amp;",
                                   "&#0;",
                                   "&#x1F600;",
                                   "&#xD800;",
                                   "&lt;b&gt;",
                                   "&unknown;",
                                   "<![CDATA[x]]>",
                                   "\xc3\x28"};

// One value rewritten; 0 when the file has none or the result does not fit.
std::size_t rewriteValue(std::uint8_t* data, std::size_t size, std::size_t maxSize, std::minstd_rand& rng) {
  std::vector<hx::fuzz::TSpan> spans;
  for (std::size_t i = 0; i + 1 < size; ++i) {
    const std::uint8_t close = data[i] == '>' ? '<' : data[i] == '=' && data[i + 1] == '"' ? '"' : 0;
    if (!close)
      continue;
    const std::size_t start = data[i] == '>' ? i + 1 : i + 2;
    const void* end = start < size ? std::memchr(data + start, close, size - start) : nullptr;
    if (!end)
      break;
    const std::size_t len = static_cast<const std::uint8_t*>(end) - (data + start);
    if (close == '"' || len > 0)
      spans.push_back({start, len});
  }
  if (spans.empty())
    return 0;
  const hx::fuzz::TSpan s = spans[rng() % spans.size()];
  std::string text;
  if (rng() % 3 == 0) {
    // The value in another notation: an exponent, a sign or blanks around it, a comma for the point.
    text.assign(reinterpret_cast<const char*>(data + s.at), s.len);
    switch (rng() % 5) {
      case 0:
        text += rng() % 2 ? "e0" : "E+1";
        break;
      case 1:
        text.insert(0, rng() % 2 ? "+" : " ");
        break;
      case 2:
        text += std::string(1 + rng() % 20, '0');
        break;
      case 3:
        if (std::size_t dot = text.find('.'); dot != std::string::npos)
          text[dot] = ',';
        break;
      default:
        text += " ";
    }
  } else {
    text = kValues[rng() % std::size(kValues)];
  }
  return hx::fuzz::Splice(data, size, maxSize, s, text);
}
}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  return hx::fuzz::MutateSometimes(data, size, maxSize, seed, rewriteValue);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path file = hx::fuzz::DataFolder("hx-fuzz-import") / "fuzz.gpx";  // GPX and LOC alike
  if (!writeInput(file, data, size))
    std::abort();
  (void)hx::fuzz::FuzzCacheDB();
  hx::InfoForm().Clear();
  hx::ImportReadAhead() = threaded(data, size);
  (void)hx::ImportFile(file.string());
  hx::InfoForm().Clear();
  hx::fuzz::EmptyFuzzCacheDB();
  return 0;
}
