#pragma once

// What scripts and the import ask of the main window's plugins and exports (GeoCallHXP, GeoCallHXC,
// GeoExport, GeoReloadPlugins, the post-import plugins, the cache purge). The main window registers a
// TMainPluginServices (scripting/plugins) bound to its list; without it the list's work fails as the other
// main-window routines do. Declared here, below the script host and the downloads that call it.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/services.h"

namespace hx {

class TGeo;

class IPluginServices {
 public:
  virtual ~IPluginServices() = default;
  // Runs the main-window plugin (a full path, else looked up by its file name) over the list by its flags.
  virtual void CallHXP(const std::string& fileName, const std::string& parent) { noWindow("GeoCallHXP"); }
  // Runs the plugin's PluginWork once on geo.
  virtual void CallHXC(const std::string& fileName, const std::string& parent, TGeo* geo) {
    noWindow("GeoCallHXC");
  }
  // Exports the list through the export script into fileName (empty: a temporary file).
  virtual void Export(const std::string& exporter, const std::string& fileName, const std::string& parent) {
    noWindow("GeoExport");
  }
  virtual void ReloadPlugins() { noWindow("GeoReloadPlugins"); }
  // The fixed post-import plugins over the caches of the last import; nothing without a main window.
  virtual void RunPostImportPlugins() {}
  // One plugin (a path below the data folder's script folder, else looked up by its file name) over the
  // caches of the last import (a maintenance download profile); nothing without a main window.
  virtual void PQRunScript(const std::string& path) {}
  // Closes, deletes and reopens the main window's plugin cache; without a window the file is deleted.
  virtual void PurgeMainPluginCache() {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(DataDir()) / "hxp.cache", ec);
    if (ec)
      throw std::runtime_error(ec.message() + ": hxp.cache");
  }

  // The package installer: the main window's installs (command line, dropped and copied links, the polygon
  // offer) and the package routines of scripts.
  virtual void InstallGUIFile(const std::string&) { noWindow("InstallGUIFile"); }
  virtual void InstallGUIURL(const std::string&) { noWindow("InstallGUIURL"); }
  virtual void InstallGUIPolygon(const std::vector<std::string>&) { noWindow("InstallGUIPolygon"); }
  virtual std::string InstallScriptFile(const std::string&) { noWindow("GeoInstallScriptFile"); }
  virtual std::string InstallScriptURL(const std::string&) { noWindow("GeoInstallScriptURL"); }
  virtual std::string Packages() { noWindow("HarlixPackages"); }
  virtual std::string PackageVersion(const std::string&) { noWindow("HarlixPackageVersion"); }
  virtual std::string PackagePreviousVersion(const std::string&) { noWindow("HarlixPackagePreviousVersion"); }
  virtual std::string PackageUpdateVersion(const std::string&) { noWindow("HarlixPackageUpdateVersion"); }
  virtual std::string UpdatePackage(const std::string&) { noWindow("GeoUpdatePackage"); }
  virtual bool UninstallPackage(const std::string&) { noWindow("GeoUninstallPackage"); }
  virtual bool Toolbar(const std::string&) { noWindow("HarlixToolbar"); }
  virtual void SetToolbar(const std::string&, bool) { noWindow("GeoSetToolbar"); }
  virtual bool PopupMenu(const std::string&) { noWindow("HarlixPopupMenu"); }
  virtual void SetPopupMenu(const std::string&, bool) { noWindow("GeoSetPopupMenu"); }
  virtual std::string PluginGroup(const std::string&) { noWindow("HarlixPluginGroup"); }
  virtual void SetPluginGroup(const std::string&, const std::string&) { noWindow("GeoSetPluginGroup"); }
  virtual std::string ListPluginGroups() { noWindow("GeoListPluginGroups"); }
  virtual std::string DefaultGroup() { noWindow("HarlixDefaultGroup"); }

 protected:
  [[noreturn]] static void noWindow(const char* what) {
    throw std::runtime_error(std::string(what) + ": there is no main window");
  }
};

template <>
inline IPluginServices& DefaultService<IPluginServices>() {
  static IPluginServices instance;
  return instance;
}

inline IPluginServices& PluginServices() {
  return Service<IPluginServices>();
}

}  // namespace hx
