#include "core/util/replacefile.h"

#include <fstream>
#include <system_error>

namespace hx {

namespace fs = std::filesystem;

namespace {

// perms: given to the file before anything is written into it (a file only its owner may read keeps its
// content from others all the time).
bool writeAll(const fs::path& file, std::string_view bytes, fs::perms perms = fs::perms::unknown) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out)
    return false;
  if (perms != fs::perms::unknown) {
    std::error_code ec;
    fs::permissions(file, perms, fs::perm_options::replace, ec);
    if (ec)
      return false;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool ReplaceFileContent(const fs::path& file, std::string_view bytes, fs::perms perms) {
  std::error_code ec;
  fs::path target = file;
  if (fs::is_symlink(fs::symlink_status(file, ec))) {
    target = fs::weakly_canonical(file, ec);
    if (ec)
      return false;
  }
  const fs::file_status status = fs::status(target, ec);
  if (fs::exists(status) && !fs::is_regular_file(status))
    return writeAll(target, bytes);
  fs::path tmp = target;
  tmp += ".hxnew";
  // Unless told otherwise, the new file has the former one's permissions.
  if (perms == fs::perms::unknown && fs::exists(status))
    perms = status.permissions() & fs::perms::all;
  fs::remove(tmp, ec);
  if (!writeAll(tmp, bytes, perms)) {
    fs::remove(tmp, ec);
    return false;
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

}  // namespace hx
