#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace hx::test {

// A temporary folder that becomes HOME and the XDG folders for the life of the object; everything below it
// is removed at the end. The previous environment is restored, and so is the working folder when code under
// test made a folder below the root current (a script compile enters the data folder): a later test would
// otherwise find no working folder at all.
class TempEnv {
 public:
  TempEnv();
  ~TempEnv();
  TempEnv(const TempEnv&) = delete;
  TempEnv& operator=(const TempEnv&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  // A path below the root, with its parent folders created.
  std::filesystem::path path(const std::string& relative) const;
  // Writes a file below the root (parents created) and returns its path.
  std::filesystem::path writeFile(const std::string& relative, const std::string& content) const;

 private:
  void setEnv(const char* name, const std::string& value);

  std::filesystem::path root_;
  std::filesystem::path cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

// Reads a whole file as bytes.
std::string ReadFileBytes(const std::filesystem::path& p);
// The source tree's root (for fixtures under tests/fixtures).
std::filesystem::path SourceDir();

}  // namespace hx::test
