// libFuzzer harness: a downloaded mail as the mail import reads it (MIME by GMime, the attachments the
// program saves). Whatever the mail names its attachments, only plain files land, directly in the data
// folder's pq folder, and nothing else is written; the subject test and the plain file name (which a web
// download's Content-Disposition name goes through as well) take any bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "services/download/maildown.h"
#include "services/download/pqfiles.h"
#include "tests/support/fuzzdb.h"

namespace fs = std::filesystem;

namespace {
// A name fit to be put into a folder: one component, neither "." nor "..", no separator of either system.
void checkPlainName(const std::string& name) {
  if (name.empty())
    return;
  if (name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos ||
      name.find('\0') != std::string::npos || name.size() > 255)
    std::abort();
}

// Only the mail file and the pq folder in the data folder (and its "temp"), only plain files in pq.
void checkMailConfined(const fs::path& data, const fs::path& mail) {
  for (const auto& e : fs::directory_iterator(data))
    if (e.path() != mail && e.path().filename() != "pq" && e.path().filename() != "temp")
      std::abort();
  const fs::path pq = data / "pq";
  if (!fs::exists(fs::symlink_status(pq)))
    return;
  if (!fs::is_directory(fs::symlink_status(pq)))
    std::abort();
  for (const auto& e : fs::directory_iterator(pq))
    if (!fs::is_regular_file(e.symlink_status()))
      std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = hx::fuzz::DataFolder("hx-fuzz-mail");
  static const fs::path mail = folder / "mail.eml";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(mail, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
      std::abort();
  }
  try {
    (void)hx::PopProcess(mail.string());
  } catch (const hx::EFileError&) {
    // A name the file system refuses is reported to the user; not a fault.
  }
  checkMailConfined(folder, mail);
  fs::remove_all(folder / "pq");

  const std::string line = bytes.substr(0, bytes.find('\n'));
  std::string name;
  (void)hx::PqSubjectName(line, name);
  checkPlainName(hx::PlainFileName(line));
  return 0;
}
