/*
 * Turns the community add-on setting into one place to install from and runs the install.
 * CommunityPackageSource sorts the setting into a local file or an address, searching for a bare
 * file name beside the program through BundledFile, and InstallCommunityPackage hands the result
 * to InstallPluginURL or InstallPluginFile. An address takes precedence over a file, and a source
 * with neither is logged as a package not found.
 */
#include "scripting/plugins/communitypackage.h"

#include <filesystem>
#include <system_error>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {

std::string BundledFile(const std::string& name) {
  const fs::path progDir(ProgDir());
  for (const fs::path& p : {progDir / name, progDir / ".." / "share" / "harlix" / name}) {
    std::error_code ec;
    if (fs::is_regular_file(p, ec))
      return p.lexically_normal().string();
  }
  return {};
}

TCommunitySource CommunityPackageSource(const std::string& setting) {
  const std::string value = Trim(setting);
  TCommunitySource source;
  if (value.find("://") != std::string::npos) {
    source.url = value;
    return source;
  }
  // A folder is tested before an extension: "addons/x.hip" is taken as given, "x.hip" is searched
  // for among the shipped files, and "x" becomes a page name with "?download" behind it. An empty
  // setting leaves both fields empty.
  const fs::path path(NativePath(value));
  if (path.has_parent_path()) {
    source.file = path.string();
  } else if (path.has_extension()) {
    source.file = BundledFile(path.string());
  } else if (!value.empty()) {
    source.url = PluginPageBase() + value + "?download";
  }
  return source;
}

bool InstallCommunityPackage(const std::string& setting, TInstallLog& log, std::string& shownName) {
  const TCommunitySource source = CommunityPackageSource(setting);
  if (!source.url.empty()) {
    shownName = source.url;
    std::string local;
    const bool installed = InstallPluginURL(source.url, log, local);
    if (!local.empty())
      shownName = local;
    return installed;
  }
  shownName = source.file.empty() ? Trim(setting) : source.file;
  std::error_code ec;
  if (source.file.empty() || !fs::is_regular_file(source.file, ec)) {
    log.push_back(Format(_("The package \"%s\" was not found."), {shownName}));
    return false;
  }
  // InstallPluginFile logs nothing for a package it refuses before unpacking; a false result alone is
  // still a failure to report.
  if (!InstallPluginFile(source.file, log)) {
    if (log.empty())
      log.push_back(Format(_("The package \"%s\" was not installed."), {shownName}));
    return false;
  }
  return true;
}

}  // namespace hx
