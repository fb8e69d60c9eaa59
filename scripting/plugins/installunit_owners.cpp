/*
 * Works out which installed package owns a path in the script folder, and keeps the plain text
 * record this rests on. The TPackageOwners constructor combines the record with the installed
 * description files into two maps, one for files and one for folders. PlanInstall asks such a
 * snapshot about every unpacked entry and returns clashes and paths without touching the disk.
 * RecordInstall and ForgetInstall rewrite the record, which an existing snapshot does not notice.
 * Package names are compared in lower case, paths as they are written.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/appstate.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "scripting/plugins/installunit.h"
#include "scripting/plugins/installunit_internal.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

std::string recordFile() {
  return (fs::path(DataDir()) / "plfiles.txt").string();
}

fs::path scriptRoot() {
  // ScriptFolder() ends in a separator, so parent_path() only drops that and stays in the same
  // folder.
  return fs::path(ScriptFolder()).parent_path();
}

// "poly/at/x.pas" gives "poly/at", then "poly", then an empty string, which ends the climb in
// OfFolder.
std::string parentOf(const std::string& rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

bool isDescription(const std::string& rel) {
  const std::string tail = ".meta.ini";
  return rel.size() >= tail.size() && SameText(rel.substr(rel.size() - tail.size()), tail);
}

// The first owner that is not one of the packages being installed; empty when there is none.
std::string otherOwner(const std::set<std::string>& owners, const std::set<std::string>& installing) {
  for (const std::string& o : owners)
    if (!installing.count(o))
      return o;
  return {};
}

}  // namespace

std::string ScriptRelative(const fs::path& path) {
  // Purely textual: links are not resolved and the path need not exist.
  return path.lexically_relative(scriptRoot()).generic_string();
}

TPackageOwners::TPackageOwners() {
  std::set<std::string> installed, recorded;
  std::vector<std::pair<std::string, std::string>> descriptions;
  // This pass must come first, because the record lines below are checked against the complete set
  // of installed names.
  for (const std::string& f : BuildInstalledList()) {
    const std::string name = AnsiLowerCase(PackageName(f));
    installed.insert(name);
    descriptions.emplace_back(name, ScriptRelative(f));
  }
  for (const std::string& line : ReadInstallLines(recordFile())) {
    // The first "=" separates, so a path may itself contain "=".
    const auto eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string name = AnsiLowerCase(line.substr(0, eq));
    std::string path = line.substr(eq + 1);
    // Lines of a package that is gone (its description deleted by hand) claim nothing.
    if (path.empty() || !installed.count(name))
      continue;
    recorded.insert(name);
    // The ending "/" marks a folder. It is cut off so that the key matches what parentOf returns.
    if (path.back() == '/') {
      path.pop_back();
      if (!path.empty())
        folders_[path].insert(name);
    } else {
      files_[path].insert(name);
    }
  }
  // Fallback for packages without a usable record line: "poly/at/at.meta.ini" gives its package
  // the folder "poly/at".
  for (const auto& [name, rel] : descriptions)
    if (!recorded.count(name))
      if (const std::string folder = parentOf(rel); !folder.empty())
        folders_[folder].insert(name);
}

std::set<std::string> TPackageOwners::Of(const std::string& rel) const {
  // The name alone decides here, whether or not the package is installed or recorded.
  if (isDescription(rel))
    return {AnsiLowerCase(PackageName(rel))};
  if (const auto it = files_.find(rel); it != files_.end())
    return it->second;
  return OfFolder(parentOf(rel));
}

std::set<std::string> TPackageOwners::OfFolder(std::string rel) const {
  // The nearest owned folder wins: with "a" owned by x and "a/b" by y, "a/b/c" belongs to y alone.
  for (; !rel.empty(); rel = parentOf(rel))
    if (const auto it = folders_.find(rel); it != folders_.end())
      return it->second;
  return {};
}

TInstallPlan PlanInstall(const fs::path& unpacked, const std::vector<std::string>& names) {
  TInstallPlan plan;
  std::set<std::string> installing;
  for (const std::string& n : names)
    installing.insert(AnsiLowerCase(n));
  const TPackageOwners owners;
  const fs::path root = scriptRoot();
  for (auto it = fs::recursive_directory_iterator(unpacked); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(unpacked).generic_string();
    const fs::path target = root / rel;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as
    // existing.
    const bool exists = fs::exists(fs::symlink_status(target, ec));
    // A linked folder takes the package's files as a folder would.
    const bool isFolder = fs::is_directory(fs::status(target, ec));
    // Only folders that are not there yet are recorded. On an update they exist already, but their
    // earlier lines remain, since RecordInstall only adds.
    if (it->is_directory()) {
      if (!exists)
        plan.record.push_back(rel + "/");
      else if (!isFolder)
        plan.clashes.push_back(
            Format(_("The folder %s cannot be made: a file of that name is in the way."), {rel}));
      continue;
    }
    plan.record.push_back(rel);
    if (!exists)
      continue;
    if (isFolder) {
      const std::string who = otherOwner(owners.OfFolder(rel), installing);
      plan.clashes.push_back(
          who.empty() ? Format(_("The file %s would replace the folder of that name."), {rel})
                      : Format(_("The file %s would replace the folder of that name of package \"%s\"."),
                               {rel, who}));
    } else if (const std::string who = otherOwner(owners.Of(rel), installing); !who.empty()) {
      plan.clashes.push_back(Format(_("The file %s would replace a file of package \"%s\"."), {rel, who}));
    }
  }
  // Directory iteration has no fixed order; sorting gives the record a stable one.
  std::sort(plan.record.begin(), plan.record.end());
  return plan;
}

void RecordInstall(const std::vector<std::string>& names, const std::vector<std::string>& paths) {
  std::vector<std::string> lines = ReadInstallLines(recordFile());
  std::set<std::string> known;
  for (const std::string& l : lines) {
    const auto eq = l.find('=');
    if (eq != std::string::npos)
      known.insert(AnsiLowerCase(l.substr(0, eq)) + "=" + l.substr(eq + 1));
  }
  const size_t before = lines.size();
  // The set also catches repeats within the arguments. With "Foo=a.pas" on record, the name "foo"
  // adds no second line for "a.pas".
  for (const std::string& name : names)
    for (const std::string& p : paths)
      if (known.insert(AnsiLowerCase(name) + "=" + p).second)
        lines.push_back(name + "=" + p);
  if (lines.size() != before)
    WriteInstallLines(recordFile(), lines);
}

void ForgetInstall(const std::string& name) {
  std::vector<std::string> lines = ReadInstallLines(recordFile());
  const size_t before = lines.size();
  // Lines without "=" are kept. A package whose description is still installed afterwards falls
  // back to owning that file's folder.
  std::erase_if(lines, [&](const std::string& l) {
    const auto eq = l.find('=');
    return eq != std::string::npos && SameText(l.substr(0, eq), name);
  });
  if (lines.size() != before)
    WriteInstallLines(recordFile(), lines);
}

}  // namespace hx
