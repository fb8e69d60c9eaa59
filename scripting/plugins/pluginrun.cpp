#include "scripting/plugins/pluginrun.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/importservices.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "model/worklist.h"
#include "scripting/host/geoscript.h"
#include "scripting/plugins/pluginunit.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// A cache to work: by code and key (key 0: by code only).
struct TWorkItem {
  std::int64_t key = 0;
  std::string code;
  bool byCodeOnly = false;
};

// One run of a plugin: the script compiled, the flags read, the transaction "callscript" open (unless
// notrans). The end commits (never rolls back, whatever happened) and frees the script unless it aborted,
// so that the aborted script keeps answering nothing until its next run.
class TPluginRun {
 public:
  TPluginRun(TPluginRec& plg, const WantStopFn& wantStop) : plg_(plg), wantStop_(wantStop) {}
  ~TPluginRun() {
    if (!ended_ && !plg_.Aborted())
      plg_.ScriptFinish();
  }
  TPluginRun(const TPluginRun&) = delete;
  TPluginRun& operator=(const TPluginRun&) = delete;

  bool start() {
    if (!plg_.ScriptInit())
      return false;
    plg_.LoadFlags();
    if (!plg_.IsFlag("notrans") && CacheDB)
      trans_.emplace(*CacheDB, "callscript");
    return true;
  }
  // The run's end: the script freed (unless it aborted), then the work committed. A commit that fails throws
  // (its work rolled back) to whoever started the run, which reports it.
  void end() {
    ended_ = true;
    if (!plg_.Aborted())
      plg_.ScriptFinish();
    if (trans_)
      trans_->release();
  }
  bool stopWanted() const { return wantStop_ && wantStop_(); }
  void setMaxCount(std::int64_t count) { plg_.Script->maxcount = static_cast<std::int32_t>(count); }
  // PluginWork with GC = geo; false when the script aborted.
  bool work(TGeo& geo) {
    plg_.Script->geo = &geo;
    try {
      plg_.RunWork();
    } catch (...) {
      plg_.Script->geo = nullptr;
      throw;
    }
    plg_.Script->geo = nullptr;
    return !plg_.Aborted();
  }
  // Works the items in order; false when the script aborted.
  bool walk(const std::vector<TWorkItem>& items, bool ghost) {
    TGeo geo;
    for (const TWorkItem& item : items) {
      if (stopWanted())
        break;
      geo.clear();
      if (item.byCodeOnly)
        geo.LoadByGC(item.code);
      else
        geo.LoadByKeyGC(item.key, item.code);
      if (geo.Key() == 0 && !ghost)
        continue;
      if (!work(geo))
        return false;
    }
    return true;
  }
  TPluginRec& plg() { return plg_; }

 private:
  TPluginRec& plg_;
  const WantStopFn& wantStop_;
  std::optional<TReleaseGuard> trans_;  // committed by end(), after the script went
  bool ended_ = false;
};

std::string fileNameOf(const std::string& path) {
  return fs::path(path).filename().string();
}

bool walkDatabase(TPluginRun& run) {
  TSQLiteDatabase& db = GeoDB();
  run.setMaxCount(db.GetTableValue("SELECT count(*) FROM geocache"));
  auto tab = db.GetTable("SELECT * FROM geocache");
  if (tab->Eof())
    return true;
  const TGeoColumns cols(*tab);
  TGeo geo;
  for (; !tab->Eof(); tab->Next()) {
    if (run.stopWanted())
      break;
    geo.clear();
    geo.LoadCurrent(*tab, cols);
    if (!run.work(geo))
      return false;
  }
  return true;
}

// The root lines, or the selected lines (a cache worked once however many of its lines are selected).
std::vector<TWorkItem> listItems(TWorkList& list, bool selection) {
  std::vector<TWorkItem> items;
  if (!selection) {
    const int n = list.RootCount();
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const TTreeRec& r = list.Child(list.Root(), i)->rec;
      items.push_back({r.key, r.id, false});
    }
    return items;
  }
  std::string last;
  for (TListNode* node = list.GetFirstMade(); node; node = list.GetNextMade(node)) {
    if (!node->Selected())
      continue;
    const TTreeRec& r = node->rec;
    if (!r.iswaypoint) {
      last = r.id;
      items.push_back({r.key, r.id, false});
    } else {
      const std::string code = list.GetCacheNode(node)->rec.id;
      if (code != last) {
        last = code;
        items.push_back({0, code, true});
      }
    }
  }
  return items;
}

// The run's frame: the usage event, the compile, PluginStart, the walk (false: the script aborted, so
// PluginStop is skipped), PluginStop.
void runPlugin(TPluginRec& plg, const char* event, const WantStopFn& wantStop,
               const std::function<bool(TPluginRun&)>& walk) {
  ImportServices().AnalEvent(event, fileNameOf(plg.PluginSource));
  TPluginRun run(plg, wantStop);
  if (!run.start())
    return;
  plg.RunStart();
  if (!plg.Aborted() && walk(run))
    plg.RunStop();
  run.end();
}

}  // namespace

void CallScript(TPluginRec& plg, TWorkList& list, const WantStopFn& wantStop) {
  runPlugin(plg, "plugin", wantStop, [&](TPluginRun& run) {
    if (plg.IsFlag("nowork"))
      return true;
    if (plg.IsFlag("general") || plg.IsFlag("global"))
      return walkDatabase(run);
    const bool selection = !plg.IsFlag("list");
    run.setMaxCount(selection ? list.SelectedCount() : list.RootCount());
    return run.walk(listItems(list, selection), plg.IsFlag("ghost"));
  });
}

void CallScriptLastImport(TPluginRec& plg, std::vector<std::string> codes, const WantStopFn& wantStop) {
  runPlugin(plg, "plugin-import", wantStop, [&](TPluginRun& run) {
    if (!(plg.IsFlag("general") || plg.IsFlag("global") || plg.IsFlag("list")) || plg.IsFlag("nowork"))
      return true;
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    run.setMaxCount(static_cast<std::int64_t>(codes.size()));
    std::vector<TWorkItem> items;
    items.reserve(codes.size());
    for (const std::string& code : codes)
      items.push_back({0, code, true});
    return run.walk(items, false);
  });
}

bool CallScriptOnGeo(TPluginRec& plg, TGeo* geo) {
  if (!plg.ScriptInit())
    return false;
  struct Finish {
    TPluginRec& plg;
    ~Finish() { plg.ScriptFinish(); }
  } finish{plg};
  plg.Script->geo = geo;
  plg.RunWork();
  return true;
}

}  // namespace hx
