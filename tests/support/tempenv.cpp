/*
 * Builds a private folder tree and environment for a test, then undoes both. The constructor makes
 * the root and changes variables through setEnv, which notes the old values that the destructor
 * puts back. path and writeFile resolve names against that root; ReadFileBytes and SourceDir need
 * no TempEnv.
 */
#include "tests/support/tempenv.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace hx::test {

TempEnv::TempEnv() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "hxtest-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl holds the real name afterwards.
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  cwd_ = std::filesystem::current_path();
  std::filesystem::create_directories(home());
  setEnv("HOME", home().string());
  setEnv("XDG_DATA_HOME", (home() / ".local/share").string());
  setEnv("XDG_STATE_HOME", (home() / ".local/state").string());
  setEnv("XDG_CONFIG_HOME", (home() / ".config").string());
  setEnv("XDG_CACHE_HOME", (home() / ".cache").string());
  // The sockets between instances: a test never reaches a running program.
  setEnv("XDG_RUNTIME_DIR", (root_ / "run").string());
  setEnv("TZ", "UTC");
}

TempEnv::~TempEnv() {
  for (auto& [name, value] : saved_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  std::error_code ec;
  const std::filesystem::path now = std::filesystem::current_path(ec);
  // Compares whole path components: with root /tmp/hxtest-a, /tmp/hxtest-a/home counts as inside,
  // /tmp/hxtest-ab does not.
  if (!ec && std::mismatch(root_.begin(), root_.end(), now.begin(), now.end()).first == root_.end())
    std::filesystem::current_path(cwd_);  // a destructor that throws here ends the run: loud, as it should be
  std::filesystem::remove_all(root_, ec);
}

void TempEnv::setEnv(const char* name, const std::string& value) {
  // Only the first change of a name saves its value, so a second call can't replace the original;
  // nullopt means it was unset.
  if (!saved_.count(name)) {
    const char* old = std::getenv(name);
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  setenv(name, value.c_str(), 1);
}

std::filesystem::path TempEnv::path(const std::string& relative) const {
  auto p = root_ / relative;
  std::filesystem::create_directories(p.parent_path());
  return p;
}

std::filesystem::path TempEnv::writeFile(const std::string& relative, const std::string& content) const {
  auto p = path(relative);
  std::ofstream(p, std::ios::binary) << content;
  return p;
}

std::string ReadFileBytes(const std::filesystem::path& p) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path SourceDir() {
  if (const char* d = std::getenv("HX_SOURCE_DIR"))
    return d;
  return std::filesystem::current_path();
}

}  // namespace hx::test
