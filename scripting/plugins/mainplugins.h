#pragma once

// The main window's plugin services bound to its list: what GeoCallHXP, GeoCallHXC, GeoExport,
// GeoReloadPlugins and the post-import plugins do. The window registers one for its life; tests register one
// over a list of their own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/base/pluginservices.h"
#include "scripting/plugins/pluginrun.h"

namespace hx {

class TPluginRec;
class TWorkList;

// The post-import plugins, run in this order over the caches of the last import; a missing one is skipped.
// Paths relative to the data folder's script folder.
const std::vector<std::string>& PostImportPlugins();

// The plugin file a script names: the path as given, else the first script of its file name below the script
// folder; empty when none.
std::string FindPluginFile(const std::string& fileName);

class TMainPluginServices : public IPluginServices {
 public:
  explicit TMainPluginServices(TWorkList& list) : list_(list), scope_(this) {}

  // The cancel request the walks read; the reload request; the purge of the window's plugin cache.
  WantStopFn WantStop;
  std::function<void()> Reload;
  std::function<void()> Purge;
  // The codes of the last import (the import result window's list).
  std::function<std::vector<std::string>()> LastImportCodes;
  std::int64_t whandle = 0;

  void CallHXP(const std::string& fileName, const std::string& parent) override;
  void CallHXC(const std::string& fileName, const std::string& parent, TGeo* geo) override;
  void Export(const std::string& exporter, const std::string& fileName, const std::string& parent) override;
  void ReloadPlugins() override;
  void RunPostImportPlugins() override;
  void PurgeMainPluginCache() override;

  // The groups of the window's plugins, one a line (GeoListPluginGroups).
  std::function<std::string()> ListGroups;

  void InstallGUIFile(const std::string& fileName) override;
  void InstallGUIURL(const std::string& url) override;
  void InstallGUIPolygon(const std::vector<std::string>& countries) override;
  std::string InstallScriptFile(const std::string& fileName) override;
  std::string InstallScriptURL(const std::string& url) override;
  std::string Packages() override;
  std::string PackageVersion(const std::string& meta) override;
  std::string PackagePreviousVersion(const std::string& meta) override;
  std::string PackageUpdateVersion(const std::string& meta) override;
  std::string UpdatePackage(const std::string& meta) override;
  bool UninstallPackage(const std::string& meta) override;
  bool Toolbar(const std::string& path) override;
  void SetToolbar(const std::string& path, bool on) override;
  bool PopupMenu(const std::string& path) override;
  void SetPopupMenu(const std::string& path, bool on) override;
  std::string PluginGroup(const std::string& path) override;
  void SetPluginGroup(const std::string& path, const std::string& group) override;
  std::string ListPluginGroups() override { return ListGroups ? ListGroups() : std::string(); }
  std::string DefaultGroup() override;

  // A plugin run over the caches of the last import (path relative to the script folder, or a file name).
  void PQRunScript(const std::string& path) override;
  // A plugin as the window runs it.
  void CallScript(TPluginRec& plg);

 private:
  TWorkList& list_;
  ScopedService<IPluginServices> scope_;
};

}  // namespace hx
