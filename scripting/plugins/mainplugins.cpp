/*
 * Plugin requests from scripts and the window end here as runs. A plugin name is resolved to an
 * existing script, loaded into a short-lived record without an owner, and handed to the run
 * functions together with the bound list, the window handle and the cancel request. A name that
 * resolves to nothing, or a script that does not load, ends the request without a message from
 * this code. Reloading, purging and the codes of the last import come from callbacks that may be
 * unset.
 */
#include "scripting/plugins/mainplugins.h"

#include <filesystem>
#include <memory>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptlookup.h"
#include "scripting/plugins/geoexport.h"
#include "scripting/plugins/pluginunit.h"
#include "services/import/importinfo.h"

namespace fs = std::filesystem;

namespace hx {

const std::vector<std::string>& PostImportPlugins() {
  static const std::vector<std::string> plugins{
      "ImportStatus/ImportStatus.hxp.pas",
      "ImportTags/ImportTags.hxp.pas",
      "PostImport.hxp.pas",
  };
  return plugins;
}

// The fallback keeps only the last path component: "tools/a.hxp.pas" that is no file as given is
// looked up as "a.hxp.pas".
std::string FindPluginFile(const std::string& fileName) {
  if (fileName.empty())
    return {};
  const std::string native = NativePath(fileName);
  // With the error code the check does not throw on a file system error; such a path counts as no
  // file.
  std::error_code ec;
  if (fs::is_regular_file(native, ec))
    return native;
  return FindScriptName(fs::path(native).filename().string());
}

void TMainPluginServices::CallScript(TPluginRec& plg) {
  // The qualifier is needed: the member of the same name hides the free function.
  hx::CallScript(plg, list_, WantStop);
}

namespace {

// A plugin record made only to be run: no action, no metadata cache; loaded, or nullptr.
std::unique_ptr<TPluginRec> runRecord(const std::string& fileName, const std::string& parent,
                                      std::int64_t whandle) {
  const std::string file = FindPluginFile(fileName);
  if (file.empty())
    return nullptr;
  auto plg = std::make_unique<TPluginRec>();
  // Both values are set before Load because ScriptInit copies them into the script, and Load may
  // already run script functions.
  plg->whandle = whandle;
  plg->ScriptParent = parent;
  return plg->Load(file) ? std::move(plg) : nullptr;
}

}  // namespace

void TMainPluginServices::CallHXP(const std::string& fileName, const std::string& parent) {
  if (auto plg = runRecord(fileName, parent, whandle))
    CallScript(*plg);
}

void TMainPluginServices::CallHXC(const std::string& fileName, const std::string& parent, TGeo* geo) {
  if (auto plg = runRecord(fileName, parent, whandle))
    CallScriptOnGeo(*plg, geo);
}

void TMainPluginServices::Export(const std::string& exporter, const std::string& fileName,
                                 const std::string& parent) {
  const std::string script = NativePath(exporter);
  std::error_code ec;
  // An exporter must exist at the path given; it gets no search by file name.
  if (!fs::is_regular_file(script, ec))
    return;
  std::string result;
  ScriptExport(script, fileName.empty() ? fileName : NativePath(fileName), list_, result, parent, whandle);
}

void TMainPluginServices::ReloadPlugins() {
  if (Reload)
    Reload();
}

void TMainPluginServices::PurgeMainPluginCache() {
  if (Purge)
    Purge();
  else
    IPluginServices::PurgeMainPluginCache();
}

void TMainPluginServices::PQRunScript(const std::string& path) {
  // An absolute path replaces the folders in front of it, as the "/" of std::filesystem does, so
  // it is tried as it stands.
  std::string file = (fs::path(DataDir()) / "script" / NativePath(path)).string();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    file = FindScriptName(fs::path(NativePath(path)).filename().string());
  if (file.empty())
    return;
  TPluginRec plg;
  plg.whandle = whandle;
  if (!plg.Load(file))
    return;
  CallScriptLastImport(plg, LastImportCodes ? LastImportCodes() : InfoForm().Codes(false), WantStop);
}

void TMainPluginServices::RunPostImportPlugins() {
  for (const std::string& path : PostImportPlugins())
    PQRunScript(path);
}

}  // namespace hx
