#include "services/download/pqfiles.h"

#include <filesystem>
#include <system_error>

#include "core/base/appstate.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {

std::string GetSaveName(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(path, ec)))
    return path;
  const fs::path p(path);
  const std::string stem = p.stem().string(), ext = p.extension().string();
  for (int i = 0;; ++i) {
    fs::path candidate = p.parent_path() / (stem + "_" + std::to_string(i) + ext);
    if (!fs::exists(fs::symlink_status(candidate, ec)))
      return candidate.string();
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
  return base;
}

std::string PqStateFile(const TPqDownConfig& p, const char* ending) {
  return (fs::path(DataDir()) / "pqdown" / (safechar(p.name) + ending)).string();
}

}  // namespace hx
