// libFuzzer harness: a whole GPX or LOC file through the importer, its reading thread and packing threads
// included (for a share of the inputs), into a fresh in-memory cache database. A damaged file may be refused
// (reported in the result window), never crash, leak or hang the import.
//
// Besides libFuzzer's byte mutations, a quarter of the steps rewrite one value of the file (an attribute's
// value or an element's text) as a whole: to a text the importer's number, date and code readers must refuse
// or take (other notations, edges of ranges, entities), or the value itself in another number notation. Byte
// mutations almost never turn "51.5" into "5.15e1", and a value's reader is where such faults sit.

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "tests/support/fuzzmutate.h"

namespace fs = std::filesystem;

namespace {
// The error boxes of refused files would flood the fuzzer's output.
class QuietMessages : public hx::IMessages {
 public:
  int MyShowMessage(const std::string&) override { return hx::mrOk; }
  void MyErrorMessage(const std::string&) override {}
  int MyConfirmMessage(const std::string&) override { return hx::mrNo; }
  int MessBox(const std::string&, const std::string&, unsigned) override { return hx::mrCancel; }
  void ShowLongMessage(const std::string&, const std::string&) override {}
  void ShowHTMLMessage(const std::string&, const std::string&) override {}
  void ShowHTMLMessageSize(const std::string&, const std::string&, int, int) override {}
  bool SaveDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenFilesDlg(const std::string&, const std::string&, const std::string&,
                    std::vector<std::string>&) override {
    return false;
  }
  std::string AdvSelectDirectory(const std::string&, const std::string&) override { return {}; }
};

// One data folder for the process (the importer's temporary files go below it).
const fs::path& dataFolder() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "hx-fuzz-import-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    fs::create_directories(fs::path(tmpl) / "temp");
    hx::DataDir() = tmpl;
    static QuietMessages quiet;
    hx::SetService<hx::IMessages>(&quiet);
    return fs::path(tmpl);
  }();
  return root;
}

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

// The cache database of the process, made once with its schema. A new connection per run parsed the whole
// schema again on its first statement and prepared every statement anew: a third of a run's time.
hx::TSQLiteDatabase& cacheDB() {
  if (!hx::CacheDB) {
    hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(":memory:");
    hx::CreateTable(*hx::CacheDB);
  }
  return *hx::CacheDB;
}

// Every row the run stored goes, so the next input starts from the empty database as a run on a fresh one
// would (the same input reaches the same code). Tables an import made on the way are emptied as well. The
// statements are SQLite's own, kept for the process: the wrapper's statement cache is emptied by every
// import, and preparing them anew each run cost as much as the rest of the clean-up.
class TTableEmptier {
 public:
  void run(sqlite3* db) {
    if (!version_ || db != db_) {
      db_ = db;
      version_ = prepare("PRAGMA schema_version");
    }
    if (sqlite3_step(version_.get()) != SQLITE_ROW)
      std::abort();
    const std::int64_t version = sqlite3_column_int64(version_.get(), 0);
    sqlite3_reset(version_.get());
    if (version != schemaVersion_) {
      schemaVersion_ = version;
      deletes_.clear();
      for (const std::string& name : tableNames())
        deletes_.push_back(prepare("DELETE FROM \"" + name + "\""));
    }
    // Twice: a delete's trigger may write a row into a table emptied before it.
    for (int pass = 0; pass < 2; ++pass)
      for (const Statement& d : deletes_) {
        if (sqlite3_step(d.get()) != SQLITE_DONE)
          std::abort();
        sqlite3_reset(d.get());
      }
  }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

  Statement prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      std::abort();
    return Statement(s);
  }

  // Every table but SQLite's own and the tables a virtual table keeps its rows in (emptied through it).
  std::vector<std::string> tableNames() {
    std::vector<std::string> names, virtuals;
    Statement q = prepare(
        "SELECT name, sql LIKE 'CREATE VIRTUAL TABLE%' FROM sqlite_master WHERE type='table' "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0)));
      if (sqlite3_column_int(q.get(), 1))
        virtuals.push_back(names.back() + "_");
    }
    std::vector<std::string> out;
    for (const std::string& name : names)
      if (std::none_of(virtuals.begin(), virtuals.end(),
                       [&](const std::string& v) { return name.compare(0, v.size(), v) == 0; }))
        out.push_back(name);
    return out;
  }

  sqlite3* db_ = nullptr;
  Statement version_;
  std::int64_t schemaVersion_ = -1;
  std::vector<Statement> deletes_;
};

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
  static const fs::path file = dataFolder() / "fuzz.gpx";  // GPX and LOC alike: the root element decides
  if (!writeInput(file, data, size))
    std::abort();
  hx::TSQLiteDatabase& db = cacheDB();
  hx::InfoForm().Clear();
  hx::ImportReadAhead() = threaded(data, size);
  (void)hx::ImportFile(file.string());
  hx::InfoForm().Clear();
  static TTableEmptier emptier;
  emptier.run(db.DB());
  return 0;
}
