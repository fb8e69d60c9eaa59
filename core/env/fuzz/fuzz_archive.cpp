// libFuzzer harness: unpacking an archive (downloaded pocket queries, files the user picks) into a temporary
// folder, flat and with paths, with nested archives. Whatever the bytes, nothing may be written outside the
// target folder, and no link or device may be left inside it.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/env/archive.h"

namespace fs = std::filesystem;

namespace {
// The name the file gets decides how it is opened (a plain compressed file is read raw); taken from the
// content as a user's file would be named.
const char* extensionOf(const std::uint8_t* d, std::size_t n) {
  auto starts = [&](const char* magic, std::size_t len) {
    return n >= len && std::memcmp(d, magic, len) == 0;
  };
  if (starts("PK", 2))
    return ".zip";
  if (starts("7z\xBC\xAF", 4))
    return ".7z";
  if (starts("Rar!", 4))
    return ".rar";
  if (starts("\x1F\x8B", 2))
    return ".gz";
  if (starts("BZh", 3))
    return ".bz2";
  if (starts("\xFD"
             "7zXZ",
             5))
    return ".xz";
  return ".tar";
}

const fs::path& sandbox() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "hx-fuzz-archive-XXXXXX").string();
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    return fs::path(tmpl);
  }();
  return root;
}

// Nothing but the archive and the target folder in the sandbox, nothing but plain files and folders below.
void checkConfined(const fs::path& archive, const fs::path& out) {
  for (const auto& e : fs::directory_iterator(sandbox()))
    if (e.path() != archive && e.path() != out)
      std::abort();
  for (auto it = fs::recursive_directory_iterator(out); it != fs::recursive_directory_iterator(); ++it) {
    auto st = it->symlink_status();
    if (!fs::is_regular_file(st) && !fs::is_directory(st))
      std::abort();
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // ARJ goes to an outside program: nothing of ours to fuzz, and a process a run is too slow.
  if (size >= 2 && data[0] == 0x60 && data[1] == 0xEA)
    return 0;
  const fs::path archive = sandbox() / (std::string("in") + extensionOf(data, size));
  {
    std::ofstream f(archive, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const fs::path out = sandbox() / "out";
  for (bool keepPaths : {false, true}) {
    hx::ExtractOptions o;
    o.keepPaths = keepPaths;
    o.maxNesting = hx::kMaxArchiveNesting;
    o.maxBytes = 4u << 20;
    hx::ExtractResult r = hx::ExtractArchive(archive.string(), out.string(), o);
    for (const auto& f : r.files)
      for (const auto& part : fs::path(f))
        if (part.is_absolute() || part == "..")
          std::abort();
    checkConfined(archive, out);
    fs::remove_all(out);
  }
  fs::remove(archive);
  return 0;
}
