#pragma once

// Whose a path in the script folder is. Packages share that folder with each other and with the user's own
// scripts, so an install may not replace and an uninstall may not delete what another package or the user
// put there. The installs' record is plfiles.txt in the data folder: lines "package=path", the path relative
// to the script folder with "/" between its parts, a folder that the install made ending in "/".

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hx {

// Lines of the package list files (plver.txt and the others): byte-order mark dropped, CR LF or LF; empty
// when the file is missing.
std::vector<std::string> ReadInstallLines(const std::string& file);
// Writes the lines whole, CR LF after each, replacing the file in one step; raises when that fails.
void WriteInstallLines(const std::string& file, const std::vector<std::string>& lines);

class TPackageOwners {
 public:
  // Reads the record and the installed description files. A package installed before the record existed
  // owns the folder of its description file, unless that is the script folder itself.
  TPackageOwners();

  // The installed packages (lower-cased names) a file belongs to (path relative to the script folder, "/"):
  // the package a description file names; else those whose installs wrote it; else those that own its
  // nearest folder. Empty: nobody's, so the user's.
  std::set<std::string> Of(const std::string& rel) const;
  // The same for a folder: the packages that made it, else those of its nearest owned parent.
  std::set<std::string> OfFolder(std::string rel) const;

 private:
  std::map<std::string, std::set<std::string>> files_, folders_;
};

// The unpacked package checked against the script folder before anything is copied.
struct TInstallPlan {
  std::vector<std::string> clashes;  // why the package cannot be installed, one line a clash
  std::vector<std::string> record;   // the paths the install writes, for the record
};
// names: the packages the archive describes (an update replaces their own files).
TInstallPlan PlanInstall(const std::filesystem::path& unpacked, const std::vector<std::string>& names);

// Adds the paths to the record of each named package, each path once.
void RecordInstall(const std::vector<std::string>& names, const std::vector<std::string>& paths);
// Drops the package's lines from the record (when it has any).
void ForgetInstall(const std::string& name);

// The path relative to the script folder, "/" between its parts.
std::string ScriptRelative(const std::filesystem::path& path);

}  // namespace hx
