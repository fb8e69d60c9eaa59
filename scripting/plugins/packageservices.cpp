// The main window's package services: the installer's routines as scripts and the window reach them.

#include "scripting/plugins/installunit.h"
#include "scripting/plugins/mainplugins.h"

namespace hx {

// The qualifier keeps this from recursing: unqualified, the name would find the method itself. The
// same holds for each forwarder here that shares its name with an installer routine.
void TMainPluginServices::InstallGUIFile(const std::string& fileName) {
  hx::InstallGUIFile(fileName);
}

void TMainPluginServices::InstallGUIURL(const std::string& url) {
  hx::InstallGUIURL(url);
}

void TMainPluginServices::InstallGUIPolygon(const std::vector<std::string>& countries) {
  hx::InstallGUIPolygon(countries);
}

// Unlike the GUI call for a file, this one hands the routine's string back to the calling script
// unchanged.
std::string TMainPluginServices::InstallScriptFile(const std::string& fileName) {
  return hx::InstallScriptFile(fileName);
}

std::string TMainPluginServices::InstallScriptURL(const std::string& url) {
  return hx::InstallScriptURL(url);
}

// No member is called GetPackages, so the plain name reaches the free function; the other Get
// routines need no qualifier for the same reason.
std::string TMainPluginServices::Packages() {
  return GetPackages();
}

std::string TMainPluginServices::PackageVersion(const std::string& meta) {
  return GetPackageVersion(meta);
}

std::string TMainPluginServices::PackagePreviousVersion(const std::string& meta) {
  return GetPackagePreviousVersion(meta);
}

std::string TMainPluginServices::PackageUpdateVersion(const std::string& meta) {
  return GetPackageUpdateVersion(meta);
}

std::string TMainPluginServices::UpdatePackage(const std::string& meta) {
  return hx::UpdatePackage(meta);
}

bool TMainPluginServices::UninstallPackage(const std::string& meta) {
  return hx::UninstallPackage(meta);
}

bool TMainPluginServices::Toolbar(const std::string& path) {
  return GetToolbar(path);
}

// Reader and writer differ in form only because the setter shares its name with the free function,
// while GetToolbar does not.
void TMainPluginServices::SetToolbar(const std::string& path, bool on) {
  hx::SetToolbar(path, on);
}

bool TMainPluginServices::PopupMenu(const std::string& path) {
  return GetPopupMenu(path);
}

void TMainPluginServices::SetPopupMenu(const std::string& path, bool on) {
  hx::SetPopupMenu(path, on);
}

// This asks the routine directly, whereas ListPluginGroups goes through the window's callback and
// is empty without one.
std::string TMainPluginServices::PluginGroup(const std::string& path) {
  return GetPluginGroup(path);
}

void TMainPluginServices::SetPluginGroup(const std::string& path, const std::string& group) {
  hx::SetPluginGroup(path, group);
}

std::string TMainPluginServices::DefaultGroup() {
  return GetDefaultGroup();
}

}  // namespace hx
