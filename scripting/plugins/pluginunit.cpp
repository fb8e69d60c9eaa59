/*
 * Plugins are described, cached and listed by this code. A record takes its caption, hint, icon
 * and flags from a SQLite cache while the file's time stamp still matches, and otherwise compiles
 * the script and asks it. The owning collection reads its list files, opens and cleans the cache,
 * then loads each script file in name order and integrates those that describe themselves. Records
 * reach the cache through a raw pointer to their owner, so the owner must outlive them. For a run,
 * ScriptInit comes before LoadFlags and the Run methods, and ScriptFinish drops the script.
 */
#include "scripting/plugins/pluginunit.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/util/crypto.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptlookup.h"
#include "scripting/host/scripttrans.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

const char* const kDefaultIcon =
    "Qk1GAQAAAAAAAEYAAAAoAAAAEAAAABAAAAABAAgAAAAAAAABAAATCwAAEwsAAAQAAAAEAAAA/wD/AEBAQABQyFAA////AAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAEBAQEBAQEBAQEBAQAAAAABAgICAgICAgICAgEAAAAAAQICAgICAgICAgIBAAAAAAECAgIC"
    "AgICAgICAgEBAAABAgICAgICAgICAgICAgEAAQICAgICAgICAgICAgIBAAECAgICAgICAgICAgEBAAABAgICAgICAgICAgEAAAAAAQIC"
    "AgICAgICAgIBAAAAAAEBAQECAgEBAQEBAQAAAAAAAAABAgIBAAAAAAAAAAAAAAAAAQICAQAAAAAAAAAAAAAAAAABAQAAAAAAAAAAAAAA"
    "AAAAAAAAAAAAAAAAAAAA";

std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// A line of a list file: "script\" in front is dropped; compared lower-case with "/" separators.
std::string listName(const std::string& line) {
  // " Script\Tools\A.pas " becomes "Tools/A.pas"; the case is kept, so callers lower it before
  // comparing.
  std::string s = slashes(Trim(line));
  if (s.size() >= 7 && LowerCase(s.substr(0, 7)) == "script/")
    s.erase(0, 7);
  return s;
}

// A missing file gives an empty list. Lines keep their separators, blanks and case, since group
// names after a "|" are shown to the user; listName normalises the path part later.
std::vector<std::string> readList(const std::string& fileName) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::is_regular_file(fileName, ec))
    return lines;
  for (const std::string& line : SplitLines(FileToString(fileName))) {
    std::string s = line;
    if (s.size() >= 7 && LowerCase(slashes(s.substr(0, 7))) == "script/")
      s.erase(0, 7);
    lines.push_back(s);
  }
  return lines;
}

// " NoTrans,List" gives "notrans" and "list". Empty text gives no flags at all, but "a,,b" keeps
// an empty entry in the middle.
std::vector<std::string> splitFlags(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty())
    return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    // After the last comma the length is huge and substr cuts it at the end of the text.
    out.push_back(LowerCase(Trim(text.substr(start, comma - start))));
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  return out;
}

std::string joinFlags(const std::vector<std::string>& flags) {
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i)
    out += (i ? "," : "") + flags[i];
  return out;
}

// Expects rel in the form PluginRelName returns, lower-case with "/" separators; only the list's
// side is normalised here.
bool listed(const std::vector<std::string>& list, const std::string& rel) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& line) { return LowerCase(listName(line)) == rel; });
}

}  // namespace

// Packs local time as a DOS stamp, date in the high half and clock in the low. 2024-03-15 10:30:20
// gives date 44*512 + 3*32 + 15 = 22639 and clock 10*2048 + 30*32 + 10 = 21450. Seconds 20 and 21
// give the same stamp, so a change within one two-second slot goes unnoticed, and a changed time
// zone makes cached stamps differ.
std::int32_t DosStamp(std::time_t time) {
  std::tm tm{};
  localtime_r(&time, &tm);
  const auto date =
      static_cast<std::uint32_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  const auto clock = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return static_cast<std::int32_t>((date << 16) | (clock & 0xFFFF));
}

std::int32_t FileAgeDos(const std::string& fileName) {
  struct stat st {};
  // No real date packs to -1, as its month field would be 15, so the value cannot be mistaken for
  // a file's stamp.
  if (::stat(fileName.c_str(), &st) != 0)
    return -1;
  return DosStamp(st.st_mtime);
}

const std::string& DefaultPluginIcon() {
  static const std::string icon(kDefaultIcon);
  return icon;
}

// With the data folder "/home/data", "/home/data/script/Tools/A.pas" becomes "tools/a.pas". The
// folder is compared without regard to case; a source outside it keeps its whole path,
// lower-cased.
std::string PluginRelName(const std::string& source) {
  const std::string src = slashes(source);
  const std::string prefix = slashes(DataDir()) + "/script/";
  std::string rel = src;
  if (src.size() > prefix.size() && LowerCase(src.substr(0, prefix.size())) == LowerCase(prefix))
    rel = src.substr(prefix.size());
  return LowerCase(rel);
}

// ---- TPluginRec ----

TPluginRec::TPluginRec(TCustomPlugins* owner, bool withAction) : HasAction(withAction), Owner(owner) {}

TPluginRec::~TPluginRec() = default;

// Dropping the data folder keeps cache rows valid when that folder moves. CleanCache puts
// DataDir() back in front of the key, so the two must change together.
std::string TPluginRec::CacheKey() const {
  const std::string& dir = DataDir();
  if (PluginSource.size() > dir.size() && PluginSource.compare(0, dir.size(), dir) == 0)
    return PluginSource.substr(dir.size());
  return PluginSource;
}

// Everything is cleared first, so a missing owner, cache or row leaves CacheStamp at 0, which Load
// takes as not cached.
void TPluginRec::LoadFromCache() {
  Caption.clear();
  Hint.clear();
  Icon.clear();
  Flags.clear();
  CacheStamp = 0;
  if (!Owner || !Owner->Cache())
    return;
  TSQLiteDatabase& db = *Owner->Cache();
  db.AddParamText(":script", CacheKey());
  auto tab = db.GetTable("SELECT * FROM plugcache WHERE script=:script LIMIT 1");
  if (tab->Eof())
    return;
  Caption = tab->FieldByName("label");
  Hint = tab->FieldByName("hint");
  Icon = tab->FieldByName("icon");
  Flags = splitFlags(tab->FieldByName("flags"));
  CacheStamp = static_cast<std::int32_t>(tab->FieldAsInteger(static_cast<unsigned>(tab->FieldIndex("dt"))));
}

void TPluginRec::SaveToCache(std::int32_t stamp) {
  if (!Owner || !Owner->Cache())
    return;
  TSQLiteDatabase& db = *Owner->Cache();
  db.AddParamText(":script", CacheKey());
  db.AddParamInt(":dt", stamp);
  db.AddParamText(":label", Caption);
  db.AddParamText(":hint", Hint);
  db.AddParamText(":icon", Icon);
  db.AddParamText(":flags", joinFlags(Flags));
  // REPLACE relies on the unique index over script: a changed plugin overwrites its row instead of
  // adding a second one.
  db.ExecSQL(
      "INSERT OR REPLACE INTO plugcache (script, dt, label, hint, icon, flags) VALUES (:script, :dt, :label, "
      ":hint, :icon, :flags)");
  CacheStamp = stamp;
}

// True means the record describes a plugin, either from a cache row with the current stamp or from
// a script that returned a caption. No script stays loaded, so a run has to call ScriptInit again.
bool TPluginRec::Load(const std::string& src) {
  PluginSource = src;
  LoadFromCache();
  bool result = CacheStamp != 0;
  const std::int32_t stamp = FileAgeDos(src);
  if (stamp != CacheStamp) {
    // A row with another stamp is outdated and counts for nothing until the script has described
    // itself anew.
    result = false;
    if (ScriptInit()) {
      try {
        Caption = Script->RunFunction("PluginCaption");
        // A script without a caption is not listed and not cached, so it is compiled again at each
        // load.
        if (!Caption.empty()) {
          const std::string hint = Script->RunFunction("PluginHint");
          // Caption "Find" with hint "Finds caches" gives two lines; a hint equal to the caption
          // is not repeated.
          Hint = hint == Caption ? hint : Caption + "\r\n" + hint;
          Icon = EncodeBase64(Script->RunFunction("PluginIcon"));
          // The flags must be read while the script is alive and before SaveToCache writes them.
          LoadFlags();
          SaveToCache(stamp);
          result = true;
        }
      } catch (const EScriptAbort&) {
        // The runtime error was shown; a plugin that fails to describe itself is not listed.
        result = false;
      }
      // Placed after the catch, so the script is freed after an abort as well as after success.
      ScriptFinish();
    }
  }
  return result;
}

// Without a compiled script the flags are emptied, even those that came from the cache.
void TPluginRec::LoadFlags() {
  Flags = Script ? splitFlags(Script->RunFunction("PluginFlags")) : std::vector<std::string>{};
}

bool TPluginRec::IsFlag(const std::string& value) const {
  const std::string v = LowerCase(Trim(value));
  return std::find(Flags.begin(), Flags.end(), v) != Flags.end();
}

// The new script stays local until it compiles, so a failure leaves Script null, the reason in
// ScriptError, and the Run methods doing nothing.
bool TPluginRec::ScriptInit() {
  Script.reset();
  auto script = std::make_unique<TGeoScript>();
  script->whandle = whandle;
  script->scriptParent = ScriptParent;
  ScriptError.clear();
  bool ok = false;
  try {
    ok = script->Compile(PluginSource);
  } catch (const std::exception& e) {
    // A damaged encrypted script fails like a compile error instead of ending the whole plugin load.
    script->LastError = e.what();
  }
  if (!ok) {
    ScriptError = script->LastError;
    return false;
  }
  Script = std::move(script);
  Script->PrepareRun();
  return true;
}

// The abort flag goes with the script: Aborted() is false afterwards, so callers ask it first.
void TPluginRec::ScriptFinish() {
  Script.reset();
}

bool TPluginRec::Aborted() const {
  return Script && Script->ScriptAbortFlag;
}

void TPluginRec::runProcedure(const char* name) {
  if (!Script)
    return;
  // Registered before each procedure, after the caller has set fields such as geo or maxcount on
  // the script.
  Script->RegisterVariables();
  Script->RunProcedure(name);
}

void TPluginRec::RunStart() {
  runProcedure("PluginStart");
}
void TPluginRec::RunWork() {
  runProcedure("PluginWork");
}
void TPluginRec::RunStop() {
  runProcedure("PluginStop");
}

// ---- TCustomPlugins ----

TCustomPlugins::TCustomPlugins() = default;

// Records go before the cache they reach through this owner.
TCustomPlugins::~TCustomPlugins() {
  PlugList.clear();
  dbcache.reset();
}

void TCustomPlugins::LoadFiles(const std::string& ext) {
  fs::create_directories(DataDir());
  // For "hxp.pas" the type is "hxp", and the groups are read from "plgroup.hxp.txt".
  const std::string type = ext.substr(0, ext.find('.'));
  const fs::path dir(DataDir());
  PlugGroup = readList((dir / ("plgroup." + type + ".txt")).string());
  PlugTool = readList((dir / ("pltool." + type + ".txt")).string());
  PlugPopup = readList((dir / ("plpopup." + type + ".txt")).string());
  PluginList(ext, PlugFiles);
}

// Uses the type set by Load, so Load must have run; the records and the other two lists stay as
// they are.
void TCustomPlugins::ReloadGroups() {
  PlugGroup = readList((fs::path(DataDir()) / ("plgroup." + PlugType + ".txt")).string());
}

void TCustomPlugins::Load(const std::string& ext) {
  // Called while the old records still exist, before the next line frees them.
  CallClear();
  PlugList.clear();
  LoadFiles(ext);
  // Set before OpenCache, which names the cache file by it.
  PlugType = ext.substr(0, ext.find('.'));
  OpenCache();
  CleanCache();
  std::stable_sort(PlugFiles.begin(), PlugFiles.end(),
                   [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); });
  for (const std::string& file : PlugFiles)
    Add(file);
}

void TCustomPlugins::Add(const std::string& src) {
  auto plg = std::make_unique<TPluginRec>(this, WithActions());
  plg->whandle = whandle;
  if (!plg->Load(src))
    return;
  // The record is in the list before it is integrated, and its address stays the same when the
  // list grows.
  PlugList.push_back(std::move(plg));
  CallIntegrate(*PlugList.back());
}

// The first matching line decides: "tools/a.pas|Search" puts that plugin in "Search". A line
// without a bar serves as both path and group name.
std::string TCustomPlugins::GetGroup(const TPluginRec& plg) const {
  const std::string unsorted = _("Unsorted Plugins");
  std::string result = unsorted;
  const std::string rel = PluginRelName(plg.PluginSource);
  for (const std::string& line : PlugGroup) {
    const size_t bar = line.find('|');
    if (LowerCase(listName(line.substr(0, bar))) == rel) {
      result = Trim(bar == std::string::npos ? line : line.substr(bar + 1));
      break;
    }
  }
  // Also reached when a line names the unsorted group itself, so the plugin's own default can
  // still apply.
  if (result == unsorted) {
    const std::string& src = plg.PluginSource;
    const size_t dot = src.size() >= 4 ? src.size() - 4 : std::string::npos;
    if (dot != std::string::npos && LowerCase(src.substr(dot)) == ".pas") {
      // "find.hxp.pas" looks for "find.hxp.ini" beside it.
      const std::string ini = src.substr(0, dot) + ".ini";
      std::error_code ec;
      if (fs::is_regular_file(ini, ec)) {
        const TMemIniFile file(ini);
        result = file.ReadString("info", "DefaultPluginGroup", result);
        const std::string lang = CurrentProgramLanguage();
        // For "pt_BR" the key ends in "_pt". The general default is passed as the fallback, so it
        // stands when the language has no entry.
        result = file.ReadString("info", "DefaultPluginGroup_" + lang.substr(0, lang.find('_')), result);
      }
    }
  }
  return result;
}

bool TCustomPlugins::GetTool(const TPluginRec& plg) const {
  return listed(PlugTool, PluginRelName(plg.PluginSource));
}

bool TCustomPlugins::GetPopup(const TPluginRec& plg) const {
  return listed(PlugPopup, PluginRelName(plg.PluginSource));
}

// The number is 1 for the built-in unsorted group and 0 for the others; after sorting that entry
// need not be first. Groups differing only in case are merged under the first spelling.
std::vector<std::pair<std::string, int>> TCustomPlugins::GetGroups() const {
  std::vector<std::pair<std::string, int>> out{{_("Unsorted Plugins"), 1}};
  std::set<std::string> seen{LowerCase(out[0].first)};
  for (const std::string& line : PlugGroup) {
    const size_t bar = line.find('|');
    const std::string group = Trim(bar == std::string::npos ? line : line.substr(bar + 1));
    if (seen.insert(LowerCase(group)).second)
      out.emplace_back(group, 0);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const auto& a, const auto& b) { return LowerCase(a.first) < LowerCase(b.first); });
  return out;
}

void TCustomPlugins::OpenCache() {
  dbcache.reset();
  const std::string file = (fs::path(DataDir()) / (PlugType + ".cache")).string();
  dbcache = std::make_unique<TSQLiteDatabase>(file);
  // Asked of the file, not of its existence: a run that ended between making the file and its table left
  // an empty one, which would fail every later load.
  if (dbcache->GetTableValue("SELECT count(*) FROM sqlite_master WHERE name='plugcache'") != 0)
    return;
  // Both settings precede the first table, because SQLite fixes encoding and page size when it
  // creates the database.
  dbcache->ExecSQL("PRAGMA encoding = \"UTF-8\"");
  dbcache->ExecSQL("PRAGMA page_size = 4096");
  // One transaction: the file is made whole or not at all, with one set of syncs instead of three.
  TTransactionGuard made(*dbcache);
  dbcache->ExecSQL("PRAGMA application_id=1845946116");
  dbcache->ExecSQL(
      "CREATE TABLE plugcache (key INTEGER PRIMARY KEY, script TEXT, dt INTEGER,label TEXT, hint TEXT, flags "
      "TEXT, icon TEXT)");
  dbcache->ExecSQL("CREATE UNIQUE INDEX scriptidx ON plugcache (script)");
  made.commit();
}

void TCustomPlugins::CleanCache() {
  if (!dbcache)
    return;
  TReleaseGuard savepoint(*dbcache, "CleanCache");
  // Keys are collected first and deleted once the query is closed, so the table does not change
  // while it is read.
  std::vector<std::int64_t> gone;
  {
    auto tab = dbcache->GetTable("SELECT key, script FROM plugcache");
    for (; !tab->Eof(); tab->Next()) {
      std::error_code ec;
      // An error while checking also counts as gone; the cost is one more compile.
      if (!fs::exists(NativePath(DataDir() + tab->FieldAsString(1)), ec))
        gone.push_back(tab->FieldAsInteger(0));
    }
  }
  for (const std::int64_t key : gone) {
    dbcache->AddParamInt(":key", key);
    dbcache->ExecSQL("DELETE FROM plugcache WHERE key=:key");
  }
  savepoint.release();
}

void TCustomPlugins::PurgeCache() {
  // Closed before the file is removed. If removal fails, the cache stays closed, and records then
  // load and save without it.
  dbcache.reset();
  std::error_code ec;
  // A file that is already missing sets no error.
  fs::remove(fs::path(DataDir()) / (PlugType + ".cache"), ec);
  if (ec)
    throw EFileError(ec.message() + ": " + (fs::path(DataDir()) / (PlugType + ".cache")).string());
  OpenCache();
}

}  // namespace hx
