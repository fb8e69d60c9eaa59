/*
 * Compiles scripts and runs them inside the program. CompileStrings pre-processes and compiles the
 * source, with hooks that resolve units, includes and version demands, and keeps the result in
 * CompiledCode; PrepareRun loads that into a new Exec, binds the libraries and fills the host
 * variables; the Run methods then call routines by name through runCall. The compile and run sides
 * draw on one module list, so it should not change between the two. Nesting depth and the silent
 * abort are shared by all scripts, because one script can start another.
 */
#include "scripting/host/geoscript.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/base/scriptdecrypt.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/net/http.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "core/util/version.h"
#include "scripting/engine/library.h"
#include "scripting/engine/math/mathlib.h"
#include "scripting/engine/xml/simplexml.h"
#include "scripting/engine/xml/simplexml_lib.h"
#include "scripting/host/inifilesmodule.h"
#include "scripting/host/programclasses.h"
#include "scripting/host/registrymodule.h"
#include "scripting/host/scoptions.h"
#include "scripting/host/scriptconsole.h"
#include "scripting/host/scriptlookup.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Counts the living ScriptNestingGuard objects over all scripts together, not per script.
int nestingDepth = 0;
// An inner script's error box has been shown and its silent abort is on its way out through the outer
// scripts, which then end without a box of their own.
bool silentAbortPending = false;
// Null means that there is no "screen" variable. It is tested both when a script is compiled and
// when its variables are bound, so SetScriptScreen has to come before the compile.
void* (*screenObject)() = nullptr;

// The XML class of scripts reads documents in 8-bit character sets through the program's converter.
bool DecodeCharset(std::string_view bytes, std::string_view charset, std::string& utf8) {
  std::optional<std::string> text = TryCharsetToUtf(bytes, charset);
  if (!text)
    return false;
  utf8 = std::move(*text);
  return true;
}

// Built on the first call and kept sorted by order from then on, which RegisterScriptModule relies
// on for its binary search.
std::vector<TScriptModule>& modules() {
  static std::vector<TScriptModule> list = [] {
    pse::xml::SetCharsetDecoder(DecodeCharset);
    std::vector<TScriptModule> l = BuiltInScriptModules();
    l.push_back({"uPSI_IniFiles", kOrderIniFiles, &ScriptModuleIniFiles()});
    l.push_back({"uPSI_Registry", kOrderRegistry, &ScriptModuleRegistry()});
    l.push_back({"uPSI_Math", kOrderMath, &pse::mathLibrary()});
    l.push_back({"uPSI_JclSimpleXml", kOrderJclSimpleXml, &pse::simpleXmlLibrary(), "SIMPLEXML"});
    // Being stable, the sort leaves modules of equal order in the sequence in which they were
    // added.
    std::stable_sort(l.begin(), l.end(),
                     [](const TScriptModule& a, const TScriptModule& b) { return a.order < b.order; });
    return l;
  }();
  return list;
}

// Stands in when there is no real console. Callers test Exists before they write, but some call
// RepaintStatus or SetCriticalError without asking, and here those calls do nothing.
class NoScriptConsole : public IScriptConsole {
 public:
  bool Exists() override { return false; }
  bool HasText() override { return false; }
  void AddLine(const std::string&) override {}
  void SetCriticalError() override {}
  void RepaintStatus() override {}
};

TGeoScript* scriptOfCompiler(pse::Compiler& c) {
  return static_cast<TGeoScript*>(c.data);
}

// Relative names are resolved against the current folder, which belongs to the whole process, so
// it is set again before each compile and run. A failure is ignored and leaves the folder as it
// was.
void enterDataDir() {
  std::error_code ec;
  if (!DataDir().empty())
    fs::current_path(DataDir(), ec);
}

// "…row:col" at the end of a pre-processor message: the number after the last ":" is the column, the one
// after the last blank before it the row (0 when not a number).
void preprocessorPosition(const std::string& m, std::int32_t& row, std::int32_t& col) {
  auto num = [](const std::string& t) {
    // At most nine digits are accepted, which keeps std::stoi within the range of int: 999999999
    // still fits.
    if (t.empty() || t.size() > 9 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return 0;
    return std::stoi(t);
  };
  row = col = 0;
  const auto colon = m.find_last_of(':');
  if (colon == std::string::npos)
    return;
  col = num(m.substr(colon + 1));
  // For "bad token at 12:5" the colon is at index 15 and the last blank at 12, so the row is the
  // two characters from index 13, "12", and the column is "5".
  const auto blank = m.find_last_of(' ', colon);
  row = num(blank == std::string::npos ? m.substr(0, colon) : m.substr(blank + 1, colon - blank - 1));
}

// Puts a pre-processor failure into the compiler's own message list, so that LastError, the
// console and the Msg methods report it like any compile error.
void preprocessorError(pse::Compiler& c, const std::string& module, const std::string& msg) {
  std::int32_t row = 0, col = 0;
  preprocessorPosition(msg, row, col);
  c.addMessage(pse::CompilerMessage::Kind::Error, module, row, col, "Preprocessor - " + msg);
}

// Keeps the trailing slash: "a/b.pas" gives "a/", and a bare "b.pas" gives an empty string, which
// callers take as "no folder known".
std::string folderOf(const std::string& path) {
  const std::string n = NativePath(path);
  const auto slash = n.find_last_of('/');
  return slash == std::string::npos ? std::string() : n.substr(0, slash + 1);
}

std::string fileNameOf(const std::string& path) {
  const std::string n = NativePath(path);
  const auto slash = n.find_last_of('/');
  return slash == std::string::npos ? n : n.substr(slash + 1);
}

std::string consoleStamp(const std::string& fullName) {
  return "~~~ " + DateTimeToStr(NowLocal()) + " " + fullName + " ~~~";
}

// The entry points whose signatures the callers rely on: 0 function(): string, 1 function(string): string,
// 2 procedure.
const std::map<std::string, int>& entryPoints() {
  static const std::map<std::string, int> m = {
      {"EXPORTEXTENSION", 0}, {"EXPORTDESCRIPTION", 0}, {"EXPORTHINT", 0},    {"EXPORTHEADER", 0},
      {"EXPORTPOINT", 0},     {"EXPORTFOOTER", 0},      {"PLUGINCAPTION", 0}, {"PLUGINHINT", 0},
      {"PLUGINICON", 0},      {"PLUGINFLAGS", 0},       {"INSTALLWORK", 0},   {"UNINSTALLWORK", 0},
      {"EXPORTBEFORE", 1},    {"EXPORTAFTER", 1},       {"PLUGINVISUAL", 1},  {"PLUGINSTART", 2},
      {"PLUGINWORK", 2},      {"PLUGINSTOP", 2},        {"EXPORTSTART", 2},   {"EXPORTSTOP", 2},
  };
  return m;
}

// Changes ASCII letters only, so the result does not depend on the locale; the keys of entryPoints
// are written in this form.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return s;
}

std::string dropLastParts(const std::string& v, int n) {
  std::string r = v;
  for (int i = 0; i < n; ++i) {
    const auto dot = r.find_last_of('.');
    if (dot == std::string::npos)
      break;
    r.resize(dot);
  }
  return r;
}

}  // namespace

template <>
IScriptConsole& DefaultService<IScriptConsole>() {
  static NoScriptConsole instance;
  return instance;
}

// One object for the whole program. RegisterVariables copies its values into each prepared run, so
// a change made after PrepareRun does not reach that run.
TScriptHostInfo& ScriptHostInfo() {
  static TScriptHostInfo info;
  return info;
}

ScriptNestingGuard::ScriptNestingGuard() {
  // The check throws before the count goes up. A constructor that throws gets no destructor call,
  // so the count stays balanced.
  if (nestingDepth >= kMaxScriptNesting)
    throw pse::ScriptException(
        pse::ErrorCode::erCustomError,
        Format(_("Scripts call each other too deeply (more than %d levels)"), {kMaxScriptNesting}));
  ++nestingDepth;
}
ScriptNestingGuard::~ScriptNestingGuard() {
  --nestingDepth;
}
int ScriptNestingGuard::Depth() {
  return nestingDepth;
}

// Hands out the HTTP code's own flag by reference, which lets RegisterRunVariables clear it once
// the values have been copied.
bool& ScriptVarsChanged() {
  return HttpVarsChanged;
}

void RegisterScriptModule(const TScriptModule& module) {
  auto& list = modules();
  // A module of the same name is replaced, not doubled. The old one goes first, since erasing
  // after the search would invalidate the insert position.
  UnregisterScriptModule(module.name);
  // upper_bound places the new module behind those of equal order, the same result a stable sort
  // would give.
  auto at = std::upper_bound(list.begin(), list.end(), module.order,
                             [](int order, const TScriptModule& m) { return order < m.order; });
  list.insert(at, module);
}

void SetScriptScreen(void* (*current)()) {
  screenObject = current;
}

void UnregisterScriptModule(const std::string& name) {
  auto& list = modules();
  list.erase(std::remove_if(list.begin(), list.end(), [&](const TScriptModule& m) { return m.name == name; }),
             list.end());
}

// Lists everything a run may need: the system library, the modules in their order, then the host's
// libraries. A run binds all of them, while ScriptOnUses offers SIMPLEXML and SIMPLEJSON to the
// compiler only when a script names them.
std::vector<const pse::Library*> ScriptLibraries() {
  std::vector<const pse::Library*> libs{&pse::systemLibrary()};
  for (const TScriptModule& m : modules())
    if (m.library)
      libs.push_back(m.library);
  libs.push_back(&HostLibrary());
  if (ConfigRec().gclivever == 1)
    libs.push_back(&HostLibraryGCLive());
  return libs;
}

// Works only while data holds the owning TGeoScript, so each place that creates an Exec for a
// script has to set it.
TGeoScript* ScriptOf(pse::Exec& exec) {
  return static_cast<TGeoScript*>(exec.data);
}

// ---- construction ----

TGeoScript::TGeoScript()
    : Compiler(std::make_unique<pse::Compiler>()),
      Exec(std::make_unique<pse::Exec>()),
      Pre(std::make_unique<pse::PreProcessor>()) {
  Exec->data = this;
}

TGeoScript::~TGeoScript() {
  // The host's SQL must never call into this script once it is gone.
  DropQueryHooksOf(Exec.get());
  // The domain is set only by a compile that was given a file name; a script compiled from bare
  // text has none to remove.
  if (!TransDomain.empty())
    Trans.RemoveDomain(TransDomain);
  FormList.clear();
}

// ---- compile ----

bool TGeoScript::Compile(const std::string& FileName) {
  enterDataDir();  // a relative name means the same here as in CompileStrings
  const std::string found = ResolveFileNoCase(FileName);
  if (found.empty()) {
    LastError = Format(_("File does not exist: %s"), {FileName});
    return false;
  }
  // The text is read under the spelling found on disk, but the caller's spelling is passed on and
  // appears in messages and in the script's variables.
  return CompileStrings(StringLoadFile(found), FileName);
}

// Starts from nothing on each call: messages, forms, code and unit pre-processors of the previous
// compile are dropped. CompiledCode is filled only on success, so after a failure PrepareRun
// refuses to run. The current Exec is left alone until PrepareRun replaces it.
bool TGeoScript::CompileStrings(const std::string& value, const std::string& FileName) {
  LastError.clear();
  IncludeLog.clear();
  enterDataDir();
  if (FileName.empty()) {
    scriptfullname.clear();
  } else {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(NativePath(FileName)), ec);
    // Made absolute after enterDataDir, so a relative name counts from the data folder. If that
    // fails, the name is used as given.
    scriptfullname = (ec ? fs::path(NativePath(FileName)) : p.lexically_normal()).string();
  }
  scriptname = fileNameOf(scriptfullname);
  if (!scriptname.empty()) {
    TransDomain = "default";
    // Translations are looked for in a "locale" folder beside the script.
    Trans.bindtextdomain(TransDomain, (fs::path(scriptfullname).parent_path() / "locale").string());
    Trans.textdomain(TransDomain);
  }
  FormList.clear();
  CompiledCode.clear();

  Compiler = std::make_unique<pse::Compiler>();
  Compiler->onUses = ScriptOnUses;
  Compiler->onExportCheck = ScriptOnExportCheck;
  Compiler->allowNoBegin = true;
  Compiler->allowNoEnd = true;
  Compiler->data = this;
  badver.clear();
  unitPre_.clear();
  Pre = std::make_unique<pse::PreProcessor>();
  Pre->data = this;
  Pre->onNeedFile = OnNeedFile;
  Pre->onProcessDirective = OnProcessDirective;
  Pre->mainFileName = FileName;
  Pre->mainText = ScriptDecrypt(value);
  // The defines go into Pre, so this has to follow its replacement above and come before process.
  RegisterDefines();

  // runCall refuses every call while this flag is set, so an aborted script becomes callable again
  // only once it is cleared.
  ScriptAbortFlag = false;
  bool ok = false;
  ProcessedSource.clear();
  if (!Pre->process(ProcessedSource)) {
    preprocessorError(*Compiler, FileName, Pre->error());
  } else {
    ok = Compiler->compile(ProcessedSource, FileName, Pre.get());
    // Forms are checked against code that has compiled. A failed check turns the whole compile
    // into a failure, and CompiledCode stays empty.
    if (ok && !FormList.empty() && ScriptFormHooks().check)
      ok = ScriptFormHooks().check(*this, *Compiler);
    if (ok)
      CompiledCode = Compiler->compiledCode();
  }
  // An error at the head of the list is taken directly. Otherwise a failed compile is searched for
  // its first error, so that warnings or hints in front of it do not end up in LastError.
  const auto& msgs = Compiler->messages();
  if (!msgs.empty() && msgs.front().kind == pse::CompilerMessage::Kind::Error)
    LastError = msgs.front().messageToString();
  else if (!ok && LastError.empty())
    for (const auto& m : msgs)
      if (m.kind == pse::CompilerMessage::Kind::Error) {
        LastError = m.messageToString();
        break;
      }

  IScriptConsole& console = ScriptConsole();
  // A compile with nothing to report leaves the console untouched. When there is something, the
  // blank line separates it from the text already there.
  if (console.Exists() && (!msgs.empty() || !IncludeLog.empty())) {
    if (console.HasText())
      console.AddLine("");
    console.AddLine(consoleStamp(scriptfullname));
    for (const auto& line : IncludeLog)
      console.AddLine(line);
    for (const auto& m : msgs) {
      console.AddLine(m.messageToString());
      if (m.kind == pse::CompilerMessage::Kind::Error)
        console.SetCriticalError();
    }
  }
  if (ok && ConfigRec().scriptdebug)
    writeListing();
  console.RepaintStatus();
  return ok;
}

// Writes the compiled code in readable form to the "temp" folder: "a.pas" gives "temp/a.pas.txt".
// Scripts with the same file name in different folders share one listing, and a script without a
// name gets none.
void TGeoScript::writeListing() const {
  const std::string listing = pse::listCode(CompiledCode);
  if (listing.empty() || scriptname.empty())
    return;
  try {
    const fs::path dir = fs::path(DataDir()) / "temp";
    std::error_code ec;
    fs::create_directories(dir, ec);
    StringToFile(listing, (dir / (scriptname + ".txt")).string());
  } catch (const EFileError&) {
    // The listing is a debugging aid; a compile never fails for it.
  }
}

int TGeoScript::MsgCount() const {
  return static_cast<int>(Compiler->messages().size());
}
// Messages count from 0 to MsgCount() - 1; an index outside that range throws std::out_of_range,
// here and in the two methods below.
std::string TGeoScript::MsgString(int value) const {
  return Compiler->messages().at(static_cast<size_t>(value)).messageToString();
}
int TGeoScript::MsgRow(int value) const {
  return Compiler->messages().at(static_cast<size_t>(value)).row;
}
int TGeoScript::MsgChar(int value) const {
  return Compiler->messages().at(static_cast<size_t>(value)).col;
}

void TGeoScript::RegisterDefines() {
  const std::string v = GetFileVer();
  Pre->addDefine("HARLIX");
  Pre->addDefine("HXVER_" + dropLastParts(v, 1));
  Pre->addDefine("HXVERM_" + dropLastParts(v, 2));
  Pre->addDefine("HXVERF_" + v.substr(0, v.find('.')));
  if (IsWine())
    Pre->addDefine("WINE");
  Pre->addDefine("UNICODE");
  // The same condition adds HostLibraryGCLive, so a script can use this define to find out whether
  // those routines exist.
  if (ConfigRec().gclivever == 1)
    Pre->addDefine("GCAPI_1");
}

// ---- compile hooks ----

namespace {
// Compares the files themselves, not their spelling, so different paths to one file count as
// equal. A file that does not exist gives false, since the error goes into ec instead of being
// thrown.
bool isSameFile(const std::string& a, const std::string& b) {
  if (b.empty())
    return false;
  const std::string real = ResolveFileNoCase(b);
  std::error_code ec;
  return fs::equivalent(fs::path(a), fs::path(real.empty() ? NativePath(b) : real), ec);
}
}  // namespace

// Resolves one unit name and returns false if that fails. The order is SYSTEM, the two optional
// built-in units, a .pas file, then a .hfm form, so a source unit hides a form of the same name.
bool ScriptOnUses(pse::Compiler& compiler, const std::string& unitName) {
  TGeoScript* script = scriptOfCompiler(compiler);
  if (unitName == "SYSTEM") {
    // The version demand was read during pre-processing, before the compiler ran. Refusing SYSTEM
    // here is what turns it into a compile error.
    if (script && !script->badver.empty()) {
      compiler.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0, script->badver);
      return false;
    }
    compiler.useLibrary(pse::systemLibrary());
    for (const TScriptModule& m : modules())
      if (m.unit == "SYSTEM" && m.library)
        compiler.useLibrary(*m.library);
    compiler.useLibrary(HostLibrary());
    if (ConfigRec().gclivever == 1)
      compiler.useLibrary(HostLibraryGCLive());
    DeclareHostVariables(compiler);
    // Declared under the same condition under which RegisterPointerVariables binds it, so the
    // script does not see a variable without an object behind it.
    if (screenObject)
      compiler.addGlobalVariable("screen", "TScreen");
    return true;
  }
  if (unitName == "SIMPLEXML" || unitName == "SIMPLEJSON") {
    for (const TScriptModule& m : modules())
      if (m.unit == unitName && m.library) {
        compiler.useLibrary(*m.library);
        return true;
      }
    compiler.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0,
                        Format(_("The unit %s is not available yet"), {unitName}));
    return false;
  }
  const std::string folder = script ? folderOf(script->scriptfullname) : std::string();
  // The script's own folder is passed along so that units lying beside it can be found; a script
  // without a file name passes an empty folder.
  std::string unitFile = FindScript(unitName + ".pas", folder);
  // A script cannot be its own unit: views.pas naming Views means the form file Views.hfm beside it.
  if (!unitFile.empty() && script && isSameFile(unitFile, script->scriptfullname))
    unitFile.clear();
  if (!unitFile.empty()) {
    auto pre = std::make_unique<pse::PreProcessor>();
    pre->onNeedFile = OnNeedFile;
    pre->mainFileName = unitName;
    pre->mainText = ScriptDecrypt(StringLoadFile(unitFile));
    std::string text;
    if (!pre->process(text)) {
      preprocessorError(compiler, unitName, pre->error());
      return false;
    }
    if (text.empty())
      return false;
    // The unit's positions are mapped through its pre-processor until the script's compile ends.
    static std::vector<std::unique_ptr<pse::PreProcessor>> orphans;
    auto& holder = script ? script->unitPre_ : orphans;
    // Stored before the unit is compiled, because its own uses clause may add more entries. The
    // vector may then move its elements, but the pre-processor they point to stays where it is, so
    // the pointer passed on remains valid.
    holder.push_back(std::move(pre));
    return compiler.compileUnit(text, unitName, holder.back().get());
  }
  const std::string formFile = FindScript(unitName + ".hfm", folder);
  if (!formFile.empty()) {
    if (!script || !ScriptFormHooks().load) {
      compiler.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0,
                          Format(_("Script forms are not available: %s"), {unitName}));
      return false;
    }
    return ScriptFormHooks().load(*script, compiler, formFile);
  }
  return false;
}

// Supplies the text of an include. An include that is not found is no error: the text stays empty,
// the result is true and a warning goes to IncludeLog. On success fileName is replaced by the path
// found, which gives nested includes a folder to start from.
bool OnNeedFile(pse::PreProcessor& pre, const std::string& includingFile, std::string& fileName,
                std::string& text) {
  auto* script = static_cast<TGeoScript*>(pre.data);
  // An include is looked for beside the file that includes it; when that name carries no folder,
  // the main file's folder is used.
  std::string base = folderOf(includingFile);
  if (base.empty())
    base = folderOf(pre.mainFileName);
  const bool info = script && script->IncludeInfo && ConfigRec().scriptdebug;
  text.clear();
  const std::string lower = AnsiLowerCase(fileName);
  const auto configAt = lower.find(".config.pas");
  if (configAt == std::string::npos) {
    const std::string found = FindScript(fileName, base);
    if (!found.empty()) {
      fileName = found;
      if (info)
        script->IncludeLog.push_back("[Info] Included: " + found);
      std::string raw, why;
      // A read that fails with a reason stops the compile with that reason, instead of passing as
      // an empty include.
      if (!pse::PreProcessor::readIncludeFile(found, raw, why) && !why.empty()) {
        pre.refuseInclude(why);
        return false;
      }
      try {
        text = ScriptDecrypt(raw);
      } catch (const std::exception& e) {
        // Named as the include it is: the script that includes it compiles fine.
        pre.refuseInclude("Include file '" + found + "': " + e.what());
        return false;
      }
    } else if (script) {
      script->IncludeLog.push_back("[Warn] Not found: " + fileName);
    }
    return true;
  }
  // An option file: the user's values merged into the script's defaults.
  TSCOList config;
  std::string configPath = FindScript(fileName, base);
  if (!configPath.empty())
    config.LoadFromFile(configPath);
  // The default file's name is built from the lower-case name: "My.config.pas" leads to
  // "my.default.pas". The 11 is the length of ".config.pas".
  std::string defName = fileNameOf(lower);
  defName.replace(defName.find(".config.pas"), 11, ".default.pas");
  const std::string defPath = FindScript(defName, base);
  if (!defPath.empty()) {
    TSCOList defaults;
    defaults.LoadFromFile(defPath);
    config.Merge(defaults);
    // On first use the defaults are copied to a file the user can edit, beside the default file:
    // "script/my.default.pas" gives "script/my.config.pas". The 12 is the length of
    // ".default.pas".
    if (configPath.empty()) {
      std::string target = defPath;
      const std::string tl = AnsiLowerCase(target);
      const auto at = tl.rfind(".default.pas");
      target.replace(at, 12, ".config.pas");
      if (FileCopy(defPath, target))
        configPath = target;
    }
  }
  if (info && !configPath.empty())
    script->IncludeLog.push_back("[Info] Included: " + configPath);
  // The text comes from the merged options in memory, not from the copied file, so the script gets
  // its defaults even when the copy could not be written.
  text = config.GetText();
  return true;
}

void OnProcessDirective(pse::PreProcessor& pre, bool active, const std::string& name,
                        const std::string& param, bool& handled) {
  if (upper(name) != "V")
    return;
  // Claimed even in a branch that is not taken, since the directive is known there too; other
  // names are left to the pre-processor.
  handled = true;
  auto* script = static_cast<TGeoScript*>(pre.data);
  // Inside a branch that is not taken the directive means nothing.
  if (!active || !script || !script->badver.empty())
    return;
  const std::string required = Trim(param);
  const std::string current = GetFileVer();
  // Only notes the complaint, which ScriptOnUses reports once the compiler asks for SYSTEM. The
  // first unmet demand is kept, as later directives return early while badver is filled.
  if (CompareVer(required, current))
    script->badver =
        Format(_("You are using old Harlix version! Found: %s, Required: %s"), {current, required});
}

// Rejects a script whose entry point has the wrong shape, because the host would otherwise call it
// with arguments or a result that do not fit. Routines whose names are not in the table pass
// unchecked.
bool ScriptOnExportCheck(pse::Compiler& compiler, const pse::RoutineInfo& routine) {
  const std::string name = upper(routine.name);
  const auto it = entryPoints().find(name);
  if (it == entryPoints().end())
    return true;
  auto isString = [](pse::BaseType t) { return t == pse::BaseType::String; };
  bool ok = false;
  switch (it->second) {
    case 0:
      ok = routine.isFunction && isString(routine.resultType) && routine.params.empty();
      break;
    case 1:
      // The single parameter may be passed by value or as const, but not by reference, since the
      // host passes in a string and expects only the result back.
      ok = routine.isFunction && isString(routine.resultType) && routine.params.size() == 1 &&
           isString(routine.params[0].type) &&
           (routine.params[0].mode == pse::ParamMode::Value ||
            routine.params[0].mode == pse::ParamMode::Const);
      break;
    default:
      ok = !routine.isFunction && routine.params.empty();
      break;
  }
  if (!ok)
    compiler.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0,
                        name + " Function header does not match.");
  return ok;
}

// ---- prepare and run ----

bool TGeoScript::PrepareRun() {
  // Empty code means that nothing has been compiled yet or that the last compile failed.
  if (CompiledCode.empty())
    return false;
  enterDataDir();
  // The hooks refer to the old Exec, so they have to go before the next line destroys it.
  DropQueryHooksOf(Exec.get());
  // A new Exec for each preparation means that no global variable keeps a value from an earlier
  // run.
  Exec = std::make_unique<pse::Exec>();
  Exec->data = this;
  // The libraries are bound before the code is loaded. The variables follow after loading, as they
  // are looked up by name in the loaded script.
  RegisterRuntime();
  if (!Exec->loadCode(CompiledCode)) {
    LastError = Exec->lastError().message();
    return false;
  }
  RegisterVariables();
  Exec->onLine = OnLineEvent;
  return true;
}

void TGeoScript::RegisterRuntime() {
  for (const pse::Library* lib : ScriptLibraries())
    Exec->bindLibrary(*lib);
}

template <class Call>
bool TGeoScript::runCall(const std::string& name, bool silent, Call&& call) {
  // A missing routine is not an error: the caller gets false and uses its own default. The same
  // goes for an aborted script or one that is not loaded.
  if (ScriptAbortFlag || !Exec->loaded() || Exec->findProc(name) < 0)
    return false;
  // No script is running at this point, so a flag left over from an earlier run must not silence
  // the first error of this one.
  if (ScriptNestingGuard::Depth() == 0)
    silentAbortPending = false;
  if (silent) {
    try {
      // The guard is created inside the try, so even nesting that is too deep ends as false here,
      // without a message box.
      ScriptNestingGuard guard;
      return call();
    } catch (...) {
      return false;
    }
  }
  // Created outside the try, so the error for nesting that is too deep passes to the calling
  // script as it is and is not reported as a failure of this one.
  ScriptNestingGuard guard;
  try {
    return call();
  } catch (const pse::ScriptException&) {
    const pse::RuntimeError& e = Exec->lastError();
    // Only the inner abort itself is silent here: a script may have caught it and failed later on its own.
    const bool innerShown =
        silentAbortPending && e.code == pse::ErrorCode::erException && e.param == EScriptAbort().what();
    if (!innerShown)
      ScriptOnException(*Exec, e.code, e.param, e.pos, e.proc);
    // The guard still counts here, so a depth of 1 is the outermost script. If A starts B and B
    // fails, B shows its box at depth 2 and sets the flag; A then recognises the abort, shows
    // nothing, and clears the flag at depth 1.
    silentAbortPending = ScriptNestingGuard::Depth() > 1;
    throw EScriptAbort();
  }
}

// A procedure the script does not have is skipped without notice. A runtime error is shown and
// then leaves as EScriptAbort, as in the other Run methods except the silent one.
void TGeoScript::RunProcedure(const std::string& FuncName) {
  runCall(FuncName, false, [&] { return Exec->callProcedure(FuncName); });
}

std::string TGeoScript::RunFunction(const std::string& FuncName) {
  std::string r;
  if (!runCall(FuncName, false, [&] { return Exec->callFunction(FuncName, r); }))
    return {};
  return r;
}

// Returns an empty string when the routine does not run, so a caller cannot tell that from an
// empty result; RunFunctionStringEx returns the input instead.
std::string TGeoScript::RunFunctionString(const std::string& FuncName, const std::string& Value) {
  std::string r;
  if (!runCall(FuncName, false, [&] { return Exec->callFunction(FuncName, Value, r); }))
    return {};
  return r;
}

// For optional text filters: without such a routine in the script, Value comes back unchanged.
std::string TGeoScript::RunFunctionStringEx(const std::string& FuncName, const std::string& Value) {
  std::string r;
  if (!runCall(FuncName, false, [&] { return Exec->callFunction(FuncName, Value, r); }))
    return Value;
  return r;
}

// Also returns Value when the routine fails, without a box and without an exception, so it suits
// callers that must not be interrupted.
std::string TGeoScript::RunSilentFunctionString(const std::string& FuncName, const std::string& Value) {
  std::string r;
  if (!runCall(FuncName, true, [&] { return Exec->callFunction(FuncName, Value, r); }))
    return Value;
  return r;
}

// False stands both for a routine that is missing and for one that returned false.
bool TGeoScript::RunFunctionBool(const std::string& FuncName) {
  bool r = false;
  if (!runCall(FuncName, false, [&] { return Exec->callFunction(FuncName, r); }))
    return false;
  return r;
}

// Builds one description of a runtime error and sends it to the console, if there is one, and to a
// message box. runCall decides whether it is shown at all.
void ScriptOnException(pse::Exec& exec, pse::ErrorCode code, const std::string& param, std::uint32_t,
                       std::int32_t proc) {
  if (code == pse::ErrorCode::ErNoError)
    return;
  std::string routine = "unknown (" + std::to_string(proc) + ")";
  // -1 is the one number that is not looked up; it stays "unknown (-1)". Other negative numbers
  // are asked for as well as positive ones.
  if (proc >= 0 || proc < -1) {
    const std::string t = exec.routineText(proc);
    if (!t.empty())
      routine = t;
  }
  TGeoScript* script = ScriptOf(exec);
  // Where in the script it was raised: the script routine (a host routine's caller) and the line.
  const pse::RuntimeError& last = exec.lastError();
  std::string where;
  // The position is taken from the last error only when that is the error being reported;
  // otherwise the line would belong to a different failure.
  if (last.code == code && last.param == param) {
    if (last.scriptProc >= 0 && last.scriptProc != proc) {
      const std::string caller = exec.routineText(last.scriptProc);
      where += ", in " + (caller == "!MAIN" ? std::string("the main program") : caller);
    }
    if (last.row > 0) {
      // The file only when it is not the script itself (an include, a unit).
      const std::string file = std::filesystem::path(last.file).filename().string();
      where += ", line " + std::to_string(last.row);
      if (!file.empty() && (!script || file != script->scriptname))
        where += " of " + file;
    }
  }
  if (routine == "!MAIN")
    routine = "the main program";
  const std::string name = script ? script->scriptname : std::string();
  const std::string text = pse::errorToString(code, param);
  IScriptConsole& console = ScriptConsole();
  if (console.Exists()) {
    if (console.HasText())
      console.AddLine("");
    if (script)
      console.AddLine(consoleStamp(script->scriptfullname));
    console.AddLine("[Runtime Error] " + text + " (Routine: " + routine + where + ")");
    console.SetCriticalError();
    console.RepaintStatus();
  }
  MyErrorMessage("[Script Runtime Error]: " + name + "\r\n" + text + "\r\nRoutine: " + routine + where);
}

void OnLineEvent(pse::Exec& exec) {
  TGeoScript* script = ScriptOf(exec);
  if (!script)
    return;
  // Setting the flag does not interrupt anything by itself; the script stops when it reaches this
  // handler.
  if (script->ScriptAbortFlag)
    exec.stop();
  // Refreshes the HTTP counters and the database name while the script runs. It returns at once
  // when nothing has changed, which keeps the cost per call small.
  script->RegisterRunVariables();
}

// ---- variables ----

void TGeoScript::SetStringVariable(const std::string& Variable, const std::string& value) {
  Exec->setStringVariable(Variable, value);
}
void TGeoScript::SetIntegerVariable(const std::string& Variable, int value) {
  Exec->setIntegerVariable(Variable, value);
}
void TGeoScript::SetRealVariable(const std::string& Variable, long double value) {
  Exec->setRealVariable(Variable, value);
}
// A script may have declared the variable as an integer. When the boolean form is refused, it is
// set as 1 or 0.
void TGeoScript::SetBooleanVariable(const std::string& Variable, bool value) {
  if (!Exec->setBooleanVariable(Variable, value))
    Exec->setIntegerVariable(Variable, value ? 1 : 0);
}
std::string TGeoScript::GetStringVariable(const std::string& Variable) {
  std::string v;
  Exec->getStringVariable(Variable, v);
  return v;
}
// The result stays 0 when Exec supplies no value, so 0 does not prove that the variable exists.
int TGeoScript::GetIntegerVariable(const std::string& Variable) {
  std::int64_t v = 0;
  Exec->getIntegerVariable(Variable, v);
  return static_cast<int>(v);
}

std::string noClassVariable(const std::string& variable) {
  return Format(_("No script variable %s of a class type"), {variable});
}

// value has to be the address of a pointer, not of the object itself, as it is cast to void**.
void TGeoScript::SetPointerToData(const std::string& variable, void* value, const std::string& Name) {
  if (!Exec->SetPointerToData(variable, static_cast<void**>(value), Name))
    LastError = noClassVariable(variable);
}

// This form takes a function that returns the object, for objects without a fixed pointer
// variable. Besides setting LastError it reports failure through its result.
bool TGeoScript::SetPointerToData(const std::string& variable, std::function<void*()> current,
                                  const std::string& Name) {
  if (Exec->SetPointerToData(variable, std::move(current), Name))
    return true;
  LastError = noClassVariable(variable);
  return false;
}

// Connects the script's object variables to the program's live objects. The database, filter and
// columns are fetched through functions, while GC is tied to the address of geo and so follows it
// when it points to another cache.
void TGeoScript::RegisterPointerVariables() {
  Exec->SetPointerToData(
      "Harlix_DB", [] { return static_cast<void*>(CacheDB.get()); }, "TSQLiteDatabase");
  Exec->SetPointerToData("GC", reinterpret_cast<void**>(&geo), "TGeo");
  Exec->SetPointerToData(
      "Harlix_GUIfilter", [] { return static_cast<void*>(MainWindow().MainFilterSet()); }, "TGeoFilter");
  Exec->SetPointerToData(
      "Harlix_Columns", [] { return static_cast<void*>(MainWindow().MainColumnSet()); }, "TColList");
  if (screenObject)
    Exec->SetPointerToData("screen", screenObject, "TScreen");
}

void TGeoScript::RegisterRunVariables() {
  // The flag spares the work on most calls; it is cleared at the end, after the values have been
  // copied.
  if (!ScriptVarsChanged())
    return;
  SetStringVariable("Harlix_HttpReferer", "");
  Exec->setIntegerVariable("Harlix_HttpTotalCount", HttpTotalCount);
  Exec->setIntegerVariable("Harlix_HttpRateReset", HttpRateReset);
  SetStringVariable("Harlix_DBName", CurrentDBName());
  ScriptVarsChanged() = false;
}

// Fills the host variables of a freshly loaded script. It needs code loaded in Exec, and values
// set here are those at the moment of preparation, apart from the few that RegisterRunVariables
// renews.
void TGeoScript::RegisterVariables() {
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  SetStringVariable("Harlix_Version", "Harlix " + GetFileVer());
  SetStringVariable("Harlix_DataDir", DataDir());
  SetStringVariable("Harlix_LocalDataDir", LocalDataDir());
  SetStringVariable("Harlix_CommonDataDir", CommonDataDir());
  SetStringVariable("Harlix_ScriptDir", DataDir() + sep + "script");
  SetStringVariable("Harlix_ProgPath", ProgDir());
  Exec->setIntegerVariable("Harlix_HWND", whandle);
  SetStringVariable("CRLF", "\r\n");
  SetStringVariable("sLineBreak", "\r\n");
  SetIntegerVariable("Harlix_MaxCount", maxcount);
  SetStringVariable("Harlix_ScriptName", scriptname);
  SetStringVariable("Harlix_ScriptFullName", scriptfullname);
  SetStringVariable("Harlix_ScriptFullPath", folderOf(scriptfullname));
  SetStringVariable("Harlix_ScriptParent", scriptParent);
  const TScriptHostInfo& info = ScriptHostInfo();
  SetStringVariable("Harlix_RefName", info.refName);
  SetStringVariable("Harlix_RefX", fltostr(info.refX));
  SetStringVariable("Harlix_RefY", fltostr(info.refY));
  const std::string owners = ConfigRec().gowner;
  // The owner is the first entry of the comma-separated list: "one, two" gives "one". Without a
  // comma, find returns npos and the whole text is used.
  SetStringVariable("Harlix_Owner", Trim(owners.substr(0, owners.find(','))));
  SetStringVariable("Harlix_Owners", owners);
  const int userType = ConfigRec().gcliveusertype;
  SetBooleanVariable("Harlix_OwnerPremium", userType == 2 || userType == 3);
  // Raised by hand because the new Exec has none of these values yet, even if nothing has changed
  // since the last script took them.
  ScriptVarsChanged() = true;
  RegisterRunVariables();
  SetBooleanVariable("Harlix_SilentInstall", info.silentInstall);
  SetIntegerVariable("Harlix_HttpPort", info.httpPort);
  SetIntegerVariable("Harlix_FilteredSearch", info.filteredSearch);
  const TConfigRec& cfg = ConfigRec();
  // Runs before the proxy fields are read below. With proxyena at 0 the four variables are
  // emptied, even if the configuration still holds an address.
  if (cfg.proxyena == 2)
    ProxyDetect();
  const bool proxy = cfg.proxyena != 0;
  SetStringVariable("Harlix_ProxyHost", proxy ? cfg.proxyip : "");
  SetStringVariable("Harlix_ProxyPort", proxy ? cfg.proxyport : "");
  SetStringVariable("Harlix_ProxyUser", proxy ? cfg.proxyuser : "");
  SetStringVariable("Harlix_ProxyPass", proxy ? cfg.proxypass : "");
  RegisterPointerVariables();
  RegisterForms();
}

// A script without forms needs no hook, so it runs even where form support has not been installed.
void TGeoScript::RegisterForms() {
  if (!FormList.empty() && ScriptFormHooks().bind)
    ScriptFormHooks().bind(*this);
}

// The functions in it may be unset, so each use tests the one it needs before calling it.
TScriptFormHooks& ScriptFormHooks() {
  static TScriptFormHooks hooks;
  return hooks;
}

void TGeoScript::Cleanup() {
  Exec->cleanUp();
}

// ---- console ----

void TGeoScript::consoleMessage(const std::string& kind, const std::string& value) {
  IScriptConsole& console = ScriptConsole();
  if (!console.Exists()) {
    // Where no one could open the console, its lines go where the run's other messages go.
    if (UnattendedRun())
      std::fprintf(stderr, "[%s] %s\n", kind.c_str(), value.c_str());
    return;
  }
  if (console.HasText())
    console.AddLine("");
  console.AddLine(consoleStamp(scriptfullname));
  console.AddLine("[" + kind + "] " + value);
}

void TGeoScript::ConsoleInfo(const std::string& value) {
  consoleMessage(_("Info"), value);
}

// Unlike ConsoleInfo, it also marks the console as holding a critical error and has its status
// redrawn.
void TGeoScript::ConsoleError(const std::string& value) {
  consoleMessage(_("Error"), value);
  ScriptConsole().SetCriticalError();
  ScriptConsole().RepaintStatus();
}

}  // namespace hx
