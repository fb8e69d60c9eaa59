#include "services/download/pqfiles.h"

#include <filesystem>
#include <system_error>

#include "core/base/appstate.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {

std::string GetSaveName(const std::string& path) {
  int next = 0;
  return GetSaveName(path, next);
}

std::string GetSaveName(const std::string& path, int& next) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec)))
    return path;
  const fs::path p(path);
  const std::string stem = p.stem().string(), ext = p.extension().string();
  for (;; ++next) {
    fs::path candidate = p.parent_path() / (stem + "_" + std::to_string(next) + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec))) {
      ++next;
      return candidate.string();
    }
  }
}

std::string PlainFileName(const std::string& name) {
  std::string base = name;
  const size_t sep = base.find_last_of("/\\");
  if (sep != std::string::npos)
    base = base.substr(sep + 1);
  base = safechar(base);
  for (char& c : base)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '_';
  base = Trim(base);
  if (base.empty() || base == "." || base == "..")
    return {};
  // A file system takes at most 255 bytes a name, and callers put a prefix or a "_<i>" to it: a longer name
  // keeps its extension and loses the end of its stem (never within a UTF-8 sequence).
  constexpr size_t kMaxBytes = 120;
  if (base.size() > kMaxBytes) {
    const size_t dot = base.rfind('.');
    const std::string ext =
        dot != std::string::npos && base.size() - dot <= 16 ? base.substr(dot) : std::string();
    // A character is at most four bytes: bytes that are no UTF-8 lose no more than three.
    size_t keep = kMaxBytes - ext.size();
    for (int back = 0; back < 3 && keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80;
         ++back)
      --keep;
    base = base.substr(0, keep) + ext;
  }
  return base;
}

std::string PqStateFile(const TPqDownConfig& p, const char* ending) {
  return (fs::path(DataDir()) / "pqdown" / (safechar(p.name) + ending)).string();
}

}  // namespace hx
