/*
 * Copies dropped files and folders into the attachment folder of a code. The code is checked and
 * the folder made before the first entry is looked at; after that, entries are taken in order and
 * either skipped or copied. An error while copying throws and ends the run.
 */
#include "model/attachdrop.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/env/files.h"
#include "core/util/codes.h"

namespace fs = std::filesystem;

namespace hx {

std::string DropAttachDir(const std::string& code) {
  if (!IsvalidID(code) || !IsValidFileName(code))
    return {};
  return GetAttachDir(code);
}

int CopyDroppedFiles(const std::string& code, const std::vector<std::string>& files,
                     const std::function<bool(const std::string&)>& replace) {
  const std::string dir = DropAttachDir(code);
  if (dir.empty())
    throw std::runtime_error("No attachment folder for the code " + code);
  std::error_code ec;
  fs::create_directories(fs::path(dir), ec);
  if (ec)
    throw fs::filesystem_error("cannot create the attachment folder", fs::path(dir), ec);
  int copied = 0;
  for (const std::string& file : files) {
    const fs::path source(file);
    const fs::path name = source.filename();
    // A path with a trailing slash, such as /a/b/, has an empty filename and is skipped.
    if (name.empty() || name == "." || name == "..")
      continue;
    const fs::path target = fs::path(dir) / name;
    // An error here, such as a missing target, counts as not the same file.
    if (fs::equivalent(source, target, ec))
      continue;  // already the attachment itself
    // Looks at the link itself, so a dangling link at the target still counts as existing and is
    // asked about.
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    if (exists && !(replace && replace(target.string())))
      continue;
    ec.clear();
    if (fs::is_directory(source, ec))
      fs::copy(source, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    else
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
      throw fs::filesystem_error("cannot copy the file", source, target, ec);
    ++copied;
  }
  return copied;
}

}  // namespace hx
