// libFuzzer harness: a whole GPX or LOC file through the importer, its reading thread and packing threads
// included, into a fresh in-memory cache database. A damaged file may be refused (reported in the result
// window), never crash, leak or hang the import.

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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path file = dataFolder() / "fuzz.gpx";  // GPX and LOC alike: the root element decides
  {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  hx::CacheDB = std::make_unique<hx::TSQLiteDatabase>(":memory:");
  hx::CreateTable(*hx::CacheDB);
  hx::InfoForm().Clear();
  (void)hx::ImportFile(file.string());
  hx::CacheDB.reset();
  hx::InfoForm().Clear();
  return 0;
}
