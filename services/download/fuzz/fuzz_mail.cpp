// libFuzzer harness: a downloaded mail as the mail import reads it (MIME by GMime, the attachments the
// program saves). Whatever the mail names its attachments, only plain files land, directly in the data
// folder's pq folder, and nothing else is written; the subject test and the plain file name (which a web
// download's Content-Disposition name goes through as well) take any bytes. A second mail carries many parts
// of one name made from the input: each lands under a name of its own, and no more than the bound of parts
// (harlixboot.ini [mail] MaxParts, set low here) are saved.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "services/download/maildown.h"
#include "services/download/pqfiles.h"
#include "services/import/importinfo.h"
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

constexpr int kMaxParts = 5;

// A mail of 1 to 12 parts (the input's first byte), each named by the input's first line and holding the
// rest.
std::string manyParts(const std::string& bytes) {
  const int count = bytes.empty() ? 1 : 1 + static_cast<unsigned char>(bytes[0]) % 12;
  const size_t eol = bytes.find('\n');
  std::string name = bytes.substr(0, std::min<size_t>(eol, 60));
  std::erase_if(name, [](char c) { return c == '"' || c == '\\' || c == '\r' || c == '\0'; });
  const std::string body = eol == std::string::npos ? std::string() : bytes.substr(eol + 1);
  std::string m =
      "Subject: [GPX] many\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n";
  for (int i = 0; i < count; ++i)
    m += "--B\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
         name + ".gpx\"\r\n\r\n" + body + "\r\n";
  return m + "--B--\r\n";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& folder = hx::fuzz::DataFolder("hx-fuzz-mail");
  static const fs::path mail = folder / "mail.eml";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  hx::TInfoStats info;
  {
    std::ofstream out(mail, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
      std::abort();
  }
  try {
    (void)hx::PopProcess(info, mail.string());
  } catch (const hx::EFileError&) {
    // A name the file system refuses is reported to the user; not a fault.
  }
  checkMailConfined(folder, mail);
  fs::remove_all(folder / "pq");

  static const bool bounded = [&] {
    const fs::path prog = folder.string() + "-prog";
    fs::create_directories(prog);
    std::ofstream(prog / "harlixboot.ini") << "[mail]\nMaxParts=" << kMaxParts << "\n";
    hx::ProgDir() = prog.string();
    return true;
  }();
  (void)bounded;
  {
    std::ofstream out(mail, std::ios::binary | std::ios::trunc);
    out << manyParts(bytes);
    if (!out.flush())
      std::abort();
  }
  try {
    const hx::TMailParts parts = hx::SaveMailParts(info, mail.string(), "many");
    size_t files = 0;
    if (fs::exists(folder / "pq"))
      files =
          static_cast<size_t>(std::distance(fs::directory_iterator(folder / "pq"), fs::directory_iterator()));
    // Parts are left out only once the bound is reached, and each saved one is a file of its own.
    if (parts.saved > kMaxParts || (parts.leftOut > 0 && parts.saved != kMaxParts) ||
        files != static_cast<size_t>(parts.saved))
      std::abort();
  } catch (const hx::EFileError&) {
    // As above: a name the file system refuses is reported.
  }
  checkMailConfined(folder, mail);
  fs::remove_all(folder / "pq");

  const std::string line = bytes.substr(0, bytes.find('\n'));
  std::string name;
  (void)hx::PqSubjectName(line, name);
  checkPlainName(hx::PlainFileName(line));
  return 0;
}
