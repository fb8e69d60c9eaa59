// libFuzzer harness: a whole GPX or LOC file through the importer, its reading thread and packing threads
// included (for a share of the inputs), into a fresh in-memory cache database. A damaged file may be refused
// (reported in the result window), never crash, leak or hang the import.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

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

// A stable choice from the input itself: a quarter of the inputs go through the reading and packing threads,
// the rest are read on this thread (both store the same). Starting and waking three threads costs far more
// than reading a small file, most of all on a loaded machine.
bool threaded(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i)
    h = (h ^ data[i]) * 16777619u;
  return (h & 3) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = dataFolder() / "fuzz.gpx";  // GPX and LOC alike: the root element decides
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // The schema is made once; each run starts from a copy of the empty database.
  static hx::TSQLiteDatabase* empty = [] {
    auto* db = new hx::TSQLiteDatabase(":memory:");
    hx::CreateTable(*db);
    return db;
  }();
  hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(":memory:");
  if (hx::CacheDB->DBLoadHandle(empty->DB()) != 0)
    std::abort();
  hx::InfoForm().Clear();
  hx::ImportReadAhead() = threaded(data, size);
  (void)hx::ImportFile(file.string());
  hx::CacheDB.reset();
  hx::InfoForm().Clear();
  return 0;
}
