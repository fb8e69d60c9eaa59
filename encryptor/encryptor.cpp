#include "encryptor/encryptor.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "core/util/i18n.h"
#include "core/util/replacefile.h"
#include "scripting/host/scriptcrypt.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// A file that cannot be read or written; its text is the system's reason.
class FileFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

FileFailure fileFailure(const std::string& what, const fs::path& p) {
  return FileFailure(what + " \"" + p.string() + "\": " + std::strerror(errno));
}

std::string readFile(const fs::path& p) {
  errno = 0;
  std::ifstream in(p, std::ios::binary);
  if (!in)
    throw fileFailure(_("Cannot open file"), p);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad())
    throw fileFailure(_("Cannot read file"), p);
  return ss.str();
}

// Written beside and renamed over: a failed write (a full disk) leaves no cut-off file, and a script
// encrypted in place keeps its plain text.
void writeFile(const fs::path& p, const std::string& bytes) {
  errno = 0;
  if (!ReplaceFileContent(p, bytes))
    throw fileFailure(_("Cannot write file"), p);
}

void createFolder(const fs::path& dir) {
  std::error_code ec;
  if (!dir.empty())
    fs::create_directories(dir, ec);
  if (ec)
    throw FileFailure(std::string(_("Cannot create folder")) + " \"" + dir.string() + "\": " + ec.message());
}

void encryptFile(const fs::path& from, const fs::path& to, const std::string& password,
                 const std::string& comment, const std::string& key) {
  writeFile(to, ScriptEncrypt(readFile(from), password, key, comment, Z_BEST_COMPRESSION));
}

// The files of a folder, not its sub-folders, in name order; listed before anything is written, so a
// destination inside (or equal to) the source is safe.
std::vector<fs::path> filesOf(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (std::error_code e; it->is_regular_file(e))
      files.push_back(it->path().filename());
  if (ec)
    throw FileFailure(std::string(_("Cannot read folder")) + " \"" + dir.string() + "\": " + ec.message());
  std::sort(files.begin(), files.end());
  return files;
}

void usage(std::ostream& out) {
  out << _("Script Encryptor for Harlix") << "\n\n"
      << _("Usage:") << "\n"
      << "hxencrypt <script_filename> <destination_filename> <password> [comment]\n\n";
}

}  // namespace

int RunEncryptor(const std::vector<std::string>& args, std::ostream& out, const std::string& key) {
  if (args.size() < 3) {
    usage(out);
    return kEncryptorUsage;
  }
  const std::string& source = args[0];
  const std::string& dest = args[1];
  const std::string& password = args[2];
  const std::string comment = args.size() > 3 ? args[3] : std::string();

  std::error_code ec;
  const bool isFolder = fs::is_directory(source, ec);
  if (!isFolder && !fs::is_regular_file(source, ec)) {
    out << _("ERROR: File ") << '"' << source << '"' << _(" does not exists!") << "\n";
    return kEncryptorFailed;
  }
  if (password.empty()) {
    out << _("ERROR: Password cannot be empty!") << "\n";
    return kEncryptorFailed;
  }
  // The reader splits at the first 0x1A: a password or comment holding one would make a file nobody can read.
  if (password.find(kScriptEof) != std::string::npos) {
    out << _("ERROR: Password cannot contain the character #26!") << "\n";
    return kEncryptorFailed;
  }
  if (comment.find(kScriptEof) != std::string::npos) {
    out << _("ERROR: Comment cannot contain the character #26!") << "\n";
    return kEncryptorFailed;
  }

  try {
    if (!isFolder) {
      createFolder(fs::path(dest).parent_path());
      encryptFile(source, dest, password, comment, key);
    } else {
      // A folder is taken as the folder it names, with or without a trailing separator, on both sides.
      const fs::path to(dest);
      createFolder(to);
      for (const fs::path& name : filesOf(source))
        encryptFile(fs::path(source) / name, to / name, password, comment, key);
    }
  } catch (const std::exception& e) {
    out << _("ERROR: ") << e.what() << "\n";
    return kEncryptorFailed;
  }
  return kEncryptorOk;
}

std::string EncryptorProgDir(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    exe = fs::absolute(argv0 ? argv0 : "", ec);
  return exe.parent_path().string() + "/";
}

}  // namespace hx
