#pragma once

// Plugins: script files of one kind ("hxp.pas" for the main window, "hxc.pas" for the point window) anywhere
// under the data folder's script folder become menu entries. The caption, hint, icon and flags of each come
// from a metadata cache (hxp.cache, hxc.cache in the data folder), or from compiling the script when its file
// changed. The window's subclass of TCustomPlugins places the plugins and runs them.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hx {

class TCustomPlugins;
class TGeoScript;
class TSQLiteDatabase;

// The file's last-write time in local time packed as a DOS date and time (date in the high 16 bits); -1 for
// a missing file. Only ever compared for equality.
std::int32_t FileAgeDos(const std::string& fileName);
std::int32_t DosStamp(std::time_t time);

// The built-in plugin icon (a 16 x 16 BMP) as Base64 text.
const std::string& DefaultPluginIcon();

// One plugin: its file, its metadata and, while it runs, its compiled script.
class TPluginRec {
 public:
  // Without an owner (a plugin made only to be run) no metadata cache is used. withAction: the window gives
  // the plugin a menu action.
  explicit TPluginRec(TCustomPlugins* owner = nullptr, bool withAction = false);
  virtual ~TPluginRec();
  TPluginRec(const TPluginRec&) = delete;
  TPluginRec& operator=(const TPluginRec&) = delete;

  // Loads the metadata of the file src; false when the plugin is not to be listed (compile error, empty
  // caption). Throws ESQLiteException for a failing metadata cache.
  bool Load(const std::string& src);
  // Flags := the script's PluginFlags, lower-cased, split at ",", each part trimmed.
  void LoadFlags();
  bool IsFlag(const std::string& value) const;
  void LoadFromCache();
  void SaveToCache(std::int32_t stamp);
  // Compiles and prepares PluginSource in a fresh script; false with ScriptError set when it does not
  // compile.
  bool ScriptInit();
  void ScriptFinish();
  // The host variables written again, then PluginStart, PluginWork or PluginStop.
  void RunStart();
  void RunWork();
  void RunStop();
  // The script asked to abort (GeoAbort).
  bool Aborted() const;
  // The path after the data folder as the cache keeps it ("/script/Tools/X.hxp.pas").
  std::string CacheKey() const;

  bool HasAction = false;
  std::string PluginSource;
  std::unique_ptr<TGeoScript> Script;
  std::vector<std::string> Flags;
  std::int64_t whandle = 0;
  TCustomPlugins* Owner = nullptr;
  std::string Caption;
  std::string Hint;
  std::string Icon;  // Base64 of the picture's bytes
  std::int32_t CacheStamp = 0;
  std::string ScriptError;
  std::string ScriptParent;

 private:
  void runProcedure(const char* name);
};

// The plugins of one kind for one window. The subclass places (CallIntegrate), removes (CallClear) and runs
// (CallPlugin) them.
class TCustomPlugins {
 public:
  TCustomPlugins();
  virtual ~TCustomPlugins();
  TCustomPlugins(const TCustomPlugins&) = delete;
  TCustomPlugins& operator=(const TCustomPlugins&) = delete;

  virtual void CallPlugin(TPluginRec& plg) = 0;
  virtual void CallIntegrate(TPluginRec& plg) = 0;
  virtual void CallClear() = 0;
  // Whether the plugins get menu actions (the window's action manager).
  virtual bool WithActions() const { return true; }

  // Reloads all plugins of the kind ext ("hxp.pas", "hxc.pas").
  void Load(const std::string& ext);
  // The three list files and PlugFiles.
  void LoadFiles(const std::string& ext);
  void Add(const std::string& src);

  // The menu group path (levels separated by "\"), the translated "Unsorted Plugins" when none is given.
  std::string GetGroup(const TPluginRec& plg) const;
  bool GetTool(const TPluginRec& plg) const;
  bool GetPopup(const TPluginRec& plg) const;
  // Sorted without duplicates (letter case ignored); the second member is 1 for "Unsorted Plugins".
  std::vector<std::pair<std::string, int>> GetGroups() const;
  // Reads the group list again (a package install changed it while a reload waits for the busy state's end).
  void ReloadGroups();

  void OpenCache();
  void CleanCache();
  void PurgeCache();
  TSQLiteDatabase* Cache() const { return dbcache.get(); }

  std::vector<std::unique_ptr<TPluginRec>> PlugList;
  std::int64_t whandle = 0;
  std::vector<std::string> PlugGroup;
  std::vector<std::string> PlugTool;
  std::vector<std::string> PlugPopup;
  std::vector<std::string> PlugFiles;
  std::string PlugType;
  std::unique_ptr<TSQLiteDatabase> dbcache;
};

// The plugin's path below the script folder as the list files name it: lower-case, "/" separators.
std::string PluginRelName(const std::string& source);

}  // namespace hx
