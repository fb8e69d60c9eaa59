#pragma once

// The main window's plugin services bound to its list: what GeoCallHXP, GeoCallHXC, GeoExport,
// GeoReloadPlugins and the post-import plugins do. The window registers one for its life; tests register one
// over a list of their own.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "scripting/plugins/pluginrun.h"
#include "scripting/plugins/pluginservices.h"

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

  // A plugin run over the caches of the last import (path relative to the script folder, or a file name).
  void PQRunScript(const std::string& path) override;
  // A plugin as the window runs it.
  void CallScript(TPluginRec& plg);

 private:
  TWorkList& list_;
  ScopedService<IPluginServices> scope_;
};

}  // namespace hx
