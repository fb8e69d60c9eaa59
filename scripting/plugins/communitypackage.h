#pragma once

// The community add-ons that the configuration wizard installs: the package named by the setting
// communityinstallurl. The program ships one (community.hip, the default), so the step works offline; the
// setting may name another file, an https address, or a package of the maker's plugin pages.

#include <string>

#include "scripting/plugins/installunit.h"

namespace hx {

// The file the program ships beside itself: <program>/name, else <program>/../share/harlix/name (an
// installed program); empty when neither exists.
std::string BundledFile(const std::string& name);

// Where communityinstallurl points:
// - an address with a scheme ("https://host/x.hip"): fetched as it stands (https only);
// - a plain file name with an extension ("community.hip"): the file shipped with the program;
// - a path with a folder: that file;
// - a name without extension ("community"): that package of the maker's plugin pages, which follow
//   [web] Url like every other package address.
struct TCommunitySource {
  std::string file;  // a local package file, or
  std::string url;   // an address to download
};
TCommunitySource CommunityPackageSource(const std::string& setting);

// Installs the package the setting names, asking nothing (the caller sets SilentInstall). False when it was
// not installed; log then says why. A package that was installed may still log problems (its install
// routine, a dependency). shownName names the package in messages: the file, or the address.
bool InstallCommunityPackage(const std::string& setting, TInstallLog& log, std::string& shownName);

}  // namespace hx
