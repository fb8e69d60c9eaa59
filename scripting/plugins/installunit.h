#pragma once

// The package installer: installs, updates and removes plugin packages (zip archives of part of the script
// folder described by "*.meta.ini" files), keeps the main window's plugin lists (tool bar, pop-up menu, menu
// groups) and offers the polygon packages for the countries of a database. Everything runs on the GUI thread;
// problems of an install are collected as log lines, one a problem.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "services/download/vercheck.h"

namespace hx {

using TInstallLog = std::vector<std::string>;

// The bounds that packages, being outside input, are held to. harlixboot.ini [install]: MaxUnpackedMB (256),
// MaxEntries (10000), MaxDownloadMB (64).
struct TInstallLimits {
  uint64_t maxUnpackedBytes = 256ull * 1024 * 1024;
  uint64_t maxEntries = 10000;
  size_t maxDownloadBytes = 64ull * 1024 * 1024;
};
TInstallLimits InstallLimits();

// While set, installs ask no confirmation and show no result box (the host variable Harlix_SilentInstall).
bool& SilentInstall();

// The plugin manager's version lists (name, installed version, offered version at the same index), written
// by the version check, the manager and GetPackageUpdateVersion under PlugCS.
struct TPluginVersionLists {
  std::mutex PlugCS;
  std::vector<std::string> PlugName, PlugVer, PlugUVer;
};
TPluginVersionLists& PluginVersionLists();
// Under PlugCS: the offered version stored at the name's index (found without regard to case), or name,
// installed and offered version appended when the name is absent. An empty offer changes nothing present.
void StorePackageVersion(const std::string& name, const std::string& installed, const std::string& web);
// A copy of the three lists, taken under PlugCS.
std::vector<TPackageVersion> PackageVersionsSnapshot();
// A package's offered version as the manager asks it (https, bounded): the trimmed answer; empty when the
// request failed or the answer holds a line break or "<", or is longer than a version can be. When the
// request failed (an address other than https, no answer, a status other than 200), why says so.
std::string AskPackageVersion(const std::string& url, std::string* why = nullptr);

// <data>/script/ with its trailing separator.
std::string ScriptFolder();
// The plugin page base: the maker's site followed by "/doku.php/user:skript:".
std::string PluginPageBase();
// The description file's name without ".meta.ini".
std::string PackageName(const std::string& metaFile);
// A path relative to the script folder: the part behind the script folder when the path holds it, else the
// path whole; "\" read as a separator.
std::string RelativeScriptPath(const std::string& path);

// Every description file below the folder, sorted by lower-cased package name.
std::vector<std::string> BuildMetaListByName(const std::string& folder);
// The installed description files (full paths), by package name.
std::vector<std::string> BuildInstalledList();
// The installed package names, sorted without regard to case.
std::vector<std::string> BuildInstalledMeta();

struct TPackageDescription {
  std::vector<std::string> installScripts;
  std::vector<std::string> versions;  // name=version
  std::string text;                   // one line a description file, joined by CR LF
  std::string group;                  // the default plugin group (the last file's)
  std::string required;               // the highest program version any file needs
};
TPackageDescription BuildDescription(const std::vector<std::string>& metaFiles);

bool IsDependOK(const std::vector<std::string>& installed, const std::string& key);
std::string DecorateDepend(const std::string& key);
void ClearDepVer(std::vector<std::string>& list);
std::vector<std::string> WhoDepending(const std::string& name);
void SolveDependencies(const std::vector<std::string>& metaFiles, std::vector<std::string>& installed,
                       TInstallLog& log);

// The core: true once the package's files were copied. source names the package in the confirmation (the
// address it came from); empty: the file itself.
bool InstallPluginFile(const std::string& fileName, TInstallLog& log, const std::string& source = {});
void CopyInstall(const std::string& source, const std::string& dest, const std::string& group);
// https only, bounded, into <data>/script_download/; the local file, empty on failure (logged).
std::string DownloadPlugin(const std::string& url, TInstallLog& log);
bool InstallPluginURL(const std::string& url, TInstallLog& log, std::string& localFile);
void InstallGUIFile(const std::string& fileName);
void InstallGUIURL(const std::string& url);
std::string InstallScriptFile(const std::string& fileName);
std::string InstallScriptURL(const std::string& url);
std::string LogText(const TInstallLog& log);

std::string GetPackages();
std::string GetPackageVersion(const std::string& metaFile);
std::string GetPackagePreviousVersion(const std::string& metaFile);
void CleanPreviousVersion(const std::string& metaFile);
std::string GetPackageUpdateVersion(const std::string& metaFile);
std::string UpdatePackage(const std::string& metaFile);
// Removes what the [uninstall] keys name of the package's own; what a key matches that is not its own stays,
// one log line a key.
bool UninstallPackage(const std::string& metaFile, TInstallLog& log);
// The same, with the log shown in an error box (the script function's form).
bool UninstallPackage(const std::string& metaFile);
// A version answer as packages take it: trimmed, at most 64 characters and without CR, else empty.
std::string PlainVersion(const std::string& body);

bool GetToolbar(const std::string& path);
bool GetPopupMenu(const std::string& path);
void SetToolbar(const std::string& path, bool on);
void SetPopupMenu(const std::string& path, bool on);
std::string GetPluginGroup(const std::string& path);
void SetPluginGroup(const std::string& path, const std::string& group);
std::string GetDefaultGroup();

void InstallGUIPolygon(const std::vector<std::string>& countries);
void CheckInstallPoly(const std::string& abbr, const std::vector<std::string>& installed);
bool findAbmeta(const std::vector<std::string>& installed, const std::string& abbr);
void InstallGuiPolyCountry(const std::string& abbr);

}  // namespace hx
