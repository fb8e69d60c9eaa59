// The script host's services for the rest of the program, and the command-line compile test.

#include <cstdio>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/pluginservices.h"
#include "core/base/startupscript.h"
#include "core/env/files.h"
#include "core/env/userio.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "scripting/host/encryptedscripts.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptlookup.h"
#include "scripting/host/startupscript.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

class TScriptHostServices : public IScriptServices {
 public:
  int CompileTest() override { return hx::CompileTest(); }
  void PluginList(const std::string& ext, std::vector<std::string>& list) override {
    hx::PluginList(ext, list);
  }
  // The installer lives with the window's plugin services (it reloads and groups the window's plugins).
  void InstallGUIFile(const std::string& f) override { PluginServices().InstallGUIFile(f); }
  void InstallGUIURL(const std::string& url) override { PluginServices().InstallGUIURL(url); }
  void InstallGUIPolygon(const std::vector<std::string>& countries) override {
    PluginServices().InstallGUIPolygon(countries);
  }
  void PurgeMainPluginCache() override { PluginServices().PurgeMainPluginCache(); }
  void RunPostImportPlugins() override { PluginServices().RunPostImportPlugins(); }
  std::unique_ptr<IGeoScript> NewGeoScript() override { return std::make_unique<TGeoScript>(); }
};

class TStartupScript : public IStartupScript {
 public:
  bool StartupRun(const std::string& fileName) override { return ScriptStartupRun(fileName, &failed_); }
  bool LastStartupFailed() const override { return failed_; }

 private:
  bool failed_ = false;
};

std::string expanded(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(NativePath(path)), ec);
  return (ec ? fs::path(NativePath(path)) : p.lexically_normal()).string();
}

}  // namespace

int CompileTest() {
  const std::string file = CmdLine("c");
  const std::string found = file.empty() ? std::string() : ResolveFileNoCase(file);
  if (found.empty())
    return 2;
  const std::string full = expanded(found);
  // A script anywhere below a folder named "script" compiles against that installation's data folder.
  std::string lower = full;  // ASCII only, so that offsets stay those of full
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z')
      ch = static_cast<char>(ch + 32);
  const auto at = lower.find("/script/");
  if (at != std::string::npos)
    DataDir() = full.substr(0, at);
  if (const std::string d = CmdLine("d"); !d.empty())
    DataDir() = expanded(d);
  while (DataDir().size() > 1 && DataDir().back() == '/')
    DataDir().pop_back();
  // The settings that steer a compile.
  const TMemIniFile ini((fs::path(DataDir()) / "harlix.ini").string());
  ConfigRec().gclivever = ini.ReadInteger("gclive", "version", ConfigRec().gclivever);
  ConfigRec().scriptdebug = ini.ReadBool("harlix", "debugscript", ConfigRec().scriptdebug);

  int code = 1;
  TGeoScript script;
  script.IncludeInfo = false;
  std::string failure;
  try {
    if (script.Compile(full))
      code = 0;
  } catch (const std::exception& e) {
    // A damaged encrypted script: the report says so instead of the program ending abnormally.
    failure = "[Error] " + full + ": " + e.what();
  }
  if (const std::string report = CmdLine("r"); !report.empty()) {
    std::string text;
    for (const std::string& line : script.IncludeLog)
      text += line + "\r\n";
    for (int i = 0; i < script.MsgCount(); ++i)
      text += script.MsgString(i) + "\r\n";
    if (!failure.empty())
      text += failure + "\r\n";
    else if (script.MsgCount() == 0)
      text += "OK!\r\n";
    try {
      StringToFile(text, NativePath(report));
    } catch (const EFileError& e) {
      // There is no window in this mode: the caller learns it from the error output (the exit code still
      // tells the compile's result).
      std::fprintf(stderr, "%s\n", Format(_("Cannot write the report %s: %s"), {report, e.what()}).c_str());
    }
  }
  return code;
}

void RegisterScriptHost() {
  static TScriptHostServices services;
  SetService<IScriptServices>(&services);
  static TStartupScript startup;
  SetService<IStartupScript>(&startup);
  RegisterScriptDecrypt();
}

}  // namespace hx
