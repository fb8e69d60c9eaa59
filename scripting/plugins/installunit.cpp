/*
 * Installs, updates and removes script packages and keeps the text lists in the data folder for
 * versions, groups, toolbar and popup menu. An address passes through InstallPluginURL and
 * DownloadPlugin to become a local file; InstallPluginFile unpacks that to a temporary folder,
 * checks it, brings in missing dependencies by the same route, then copies and records the files.
 * Nested installs share one chain of names and addresses, which stops dependency cycles. Removal
 * follows the keys of the package's meta file, limited by the recorded ownership. Problems gather
 * in a log that is shown in a box or returned as text.
 */
#include "scripting/plugins/installunit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/db/dbcountry.h"
#include "core/env/archive.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"
#include "core/util/version.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptconsole.h"
#include "scripting/plugins/installunit_internal.h"
#include "services/download/vercheck.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Measured in bytes after trimming. A longer answer is taken as no version at all, see
// PlainVersion.
constexpr size_t kMaxVersionLength = 64;

// Package files and stored lists may spell paths with backslashes, so paths are brought to this
// form before they are compared or split. Case and ".." stay as they are.
std::string installSlashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

bool endsWithNoCase(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && SameText(s.substr(s.size() - tail.size()), tail);
}

std::string dataFile(const char* name) {
  return (fs::path(DataDir()) / name).string();
}

// A path from a package ([install] script, [uninstall] keys) that stays inside the script folder: no "..",
// no absolute path, no drive. Empty when it would leave it.
std::string confined(const std::string& packagePath) {
  // The second character gives away a drive, as in "C:x". The check for ".." goes part by part, so
  // "a/../b" is refused although it would stay inside, while "a..b" passes as an ordinary name.
  const std::string p = installSlashes(Trim(packagePath));
  if (p.empty() || p[0] == '/' || (p.size() > 1 && p[1] == ':'))
    return {};
  for (const auto& part : fs::path(p))
    if (part == "..")
      return {};
  return p;
}

// Runs one entry point of a package's install script; empty when the script is missing, does not compile or
// lacks the function.
std::string runInstallScript(TGeoScript& script, const std::string& relative, const std::string& entry) {
  const std::string path = confined(relative);
  if (path.empty())
    return {};
  const std::string full = ScriptFolder() + path;
  std::error_code ec;
  if (!fs::is_regular_file(full, ec))
    return {};
  if (!script.Compile(full) || !script.PrepareRun())
    return {};
  // The text is the script's own answer. The install only logs it, whereas the uninstall takes a
  // non-empty text as a refusal and stops.
  return script.RunFunction(entry);
}

// Addresses and package names of the installs running in this chain (dependencies nest installs); an install
// reached again is a cycle.
std::vector<std::string>& installChain() {
  // Entries are stored in lower case by ChainEntry, and inChain lowers its argument to match. Add
  // entries only through ChainEntry, which also takes them off again.
  static std::vector<std::string> chain;
  return chain;
}

bool inChain(const std::string& item) {
  const auto& c = installChain();
  return std::find(c.begin(), c.end(), AnsiLowerCase(item)) != c.end();
}

// Keeps its items on the chain for as long as it lives, then cuts the same number off the end.
// That is right only if entries die in the reverse order of their making, as nested scopes do: an
// address is pushed, then two package names, and the inner entry removes two before the outer one
// removes its one.
struct ChainEntry {
  explicit ChainEntry(std::vector<std::string> items) : count(items.size()) {
    for (auto& i : items)
      installChain().push_back(AnsiLowerCase(i));
  }
  ~ChainEntry() { installChain().resize(installChain().size() - count); }
  ChainEntry(const ChainEntry&) = delete;
  ChainEntry& operator=(const ChainEntry&) = delete;
  size_t count;
};

// Errors are dropped on purpose of the signature: this runs in clean-up paths and in a destructor,
// where an error code that became an exception could end the program or hide the first failure.
void removeAll(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A name from Content-Disposition as one plain file name; empty when nothing usable is left.
std::string plainFileName(const std::string& raw) {
  std::string name = installSlashes(raw);
  // The slashes are unified first, so "a\b.hip" and "a/b.hip" both end as "b.hip". The tests for
  // "." and ".." come after the cut and the trim, because "x/.." becomes ".." only then.
  if (const auto at = name.rfind('/'); at != std::string::npos)
    name = name.substr(at + 1);
  name = Trim(name);
  if (name.empty() || name == "." || name == ".." || (name.size() > 1 && name[1] == ':'))
    return {};
  // The unsigned type matters: with a signed char, the bytes of a UTF-8 name above 0x7F would be
  // negative and count as control characters. One bad character refuses the whole name instead of
  // being replaced.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == ':')
      return {};
  return name;
}

// A name in the folder that no file has yet: the name itself, else "stem (2).ext", "stem (3).ext" ...
fs::path freshName(const fs::path& folder, const std::string& name) {
  std::error_code ec;
  fs::path p = folder / name;
  const std::string stem = fs::path(name).stem().string(), ext = fs::path(name).extension().string();
  // Counting starts at 2 because the plain name is the first try. With "x.hip" and "x (2).hip"
  // present, the result is "x (3).hip". The name is only found here, not reserved.
  for (int i = 2; fs::exists(p, ec); ++i)
    p = folder / (stem + " (" + std::to_string(i) + ")" + ext);
  return p;
}

std::string refusedScheme() {
  return _("Only https addresses are fetched; the address was refused.");
}

bool httpsOnly(const std::string& url, TInstallLog& log) {
  // A search backwards from position 0 can match only at the very start, so this is a prefix test.
  // The address is lowered for the comparison alone and logged as it was given.
  if (AnsiLowerCase(url).rfind("https://", 0) == 0)
    return true;
  log.push_back(url + " " + refusedScheme());
  return false;
}

// Why the request that fetch just made failed: the site's status, or the connection's own reason.
std::string fetchFailure(const std::string& url) {
  // The reasons are tried in a fixed order: offline mode, the site's status, the TLS error, the
  // general error. This relies on fetch having reset HttpCode and both error texts, or the reason
  // of an earlier request would be reported for this one.
  if (ConfigRec().NoDown && !IsLocalhost(url))
    return _("The program is in offline mode.");
  const THttpClient& client = HttpClient();
  if (HttpCode != 0)
    return Trim(Format(_("The site answered %s"), {std::to_string(HttpCode) + " " + client.resultString}));
  if (!client.sslErrorText.empty())
    return client.sslErrorText;
  if (!client.errorText.empty())
    return client.errorText;
  return _("No answer.");
}

// One GET of a bounded answer over https; false (nothing asked) for other schemes. On failure why, when
// given, says what went wrong.
bool fetch(const std::string& url, std::string& body, size_t limit, std::string* why = nullptr) {
  if (AnsiLowerCase(url).rfind("https://", 0) != 0) {
    if (why)
      *why = refusedScheme();
    return false;
  }
  THttpClient& client = HttpClient();
  // The client is shared with other requests, so the limit is set for this request alone. It has
  // to be put back on the normal path and on the exception path, or later requests would run with
  // this one's limit.
  const size_t saved = client.maxBodySize;
  client.maxBodySize = limit;
  // A request that never starts (offline) leaves these as the last one left them.
  HttpCode = 0;
  client.errorText.clear();
  client.sslErrorText.clear();
  bool ok = false;
  try {
    ok = HttpAsk("GET", url, "", "", body);
  } catch (...) {
    client.maxBodySize = saved;
    throw;
  }
  client.maxBodySize = saved;
  // On success the caller's text is left as it was, so it has a meaning only after a false result.
  if (!ok && why)
    *why = fetchFailure(url);
  return ok;
}

std::string pluginListFile(const char* name) {
  return dataFile(name);
}

bool listHas(const char* file, const std::string& path) {
  // The path is reduced to its part below the script folder and the stored lines get forward
  // slashes, so the same file is found however it was spelled. Case does not count here.
  const std::string rel = RelativeScriptPath(path);
  for (const std::string& l : ReadInstallLines(pluginListFile(file)))
    if (SameText(installSlashes(l), rel))
      return true;
  return false;
}

// Adds the path once or removes its first match. Asking for the state that already holds changes
// no entry, though the file is still written again.
void listSet(const char* file, const std::string& path, bool on) {
  const std::string rel = RelativeScriptPath(path);
  std::vector<std::string> lines = ReadInstallLines(pluginListFile(file));
  const auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const std::string& l) { return SameText(installSlashes(l), rel); });
  if (on && it == lines.end())
    lines.push_back(rel);
  else if (!on && it != lines.end())
    lines.erase(it);
  WriteInstallLines(pluginListFile(file), lines);
}

// The country part is cut off: with the language "de_AT", "description" becomes "description_de".
// Without a language the result is empty, which readLocalized takes as no translated key to look
// for.
std::string langKey(const std::string& key) {
  std::string lang = ConfigRec().lang;
  if (const auto at = lang.find('_'); at != std::string::npos)
    lang.resize(at);
  return lang.empty() ? std::string() : key + "_" + lang;
}

std::string readLocalized(const TMemIniFile& ini, const std::string& key) {
  std::string v = ini.ReadString("info", key, "");
  // Existence is asked rather than testing the text for being empty, so a translated key with an
  // empty value still replaces the plain one.
  const std::string lk = langKey(key);
  if (!lk.empty() && ini.ValueExists("info", lk))
    v = ini.ReadString("info", lk, "");
  return v;
}

std::vector<std::string> sectionKeys(const TMemIniFile& ini, const char* section) {
  std::vector<std::string> keys;
  ini.ReadSection(section, keys);
  return keys;
}

}  // namespace

std::vector<std::string> ReadInstallLines(const std::string& file) {
  std::vector<std::string> out;
  // A file that cannot be opened reads as an empty list, which lets the lists start without being
  // created first. Binary mode leaves the line ends to the code below on every platform.
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return out;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  // The byte order mark would otherwise stick to the first line and keep that entry from ever
  // matching.
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    text.erase(0, 3);
  std::string line;
  std::istringstream ls(text);
  while (std::getline(ls, line)) {
    // The split is at the line feed, so the carriage return of a CRLF pair is still there and is
    // dropped here. Blank lines are kept, while the line end that closes the file adds no entry;
    // lines written by WriteInstallLines therefore read back unchanged.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out.push_back(line);
  }
  return out;
}

// A failed write raises and leaves the former lines.
void WriteInstallLines(const std::string& file, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines)
    text += l + "\r\n";
  StringToFile(text, file);
}

TInstallLimits InstallLimits() {
  TInstallLimits l;
  // An empty setting gives the default, and so does one that is no number or too large, since
  // stoull throws for both. It stops at the first character that does not fit, so "12 MB" reads as
  // 12. The defaults come to 268435456 unpacked bytes, 10000 entries and 67108864 downloaded
  // bytes.
  auto num = [](const char* key, uint64_t def) {
    const std::string v = Trim(BootSetting("install", key, ""));
    try {
      return v.empty() ? def : static_cast<uint64_t>(std::stoull(v));
    } catch (...) {
      return def;
    }
  };
  l.maxUnpackedBytes = num("MaxUnpackedMB", 256) * 1024 * 1024;
  l.maxEntries = num("MaxEntries", 10000);
  l.maxDownloadBytes = static_cast<size_t>(num("MaxDownloadMB", 64) * 1024 * 1024);
  return l;
}

// Returns a reference into the shared host info, so assigning to the call switches the mode. While
// it is on, InstallPluginFile asks no question and showResult opens no box.
bool& SilentInstall() {
  return ScriptHostInfo().silentInstall;
}

TPluginVersionLists& PluginVersionLists() {
  // The three lists belong together by index, and the functions here that use them hold PlugCS
  // meanwhile. PlugVer and PlugUVer may be shorter than PlugName; PackageVersionsSnapshot reads a
  // missing entry as empty.
  static TPluginVersionLists lists;
  return lists;
}

void StorePackageVersion(const std::string& name, const std::string& installed, const std::string& web) {
  TPluginVersionLists& lists = PluginVersionLists();
  std::lock_guard<std::mutex> lock(lists.PlugCS);
  for (size_t i = 0; i < lists.PlugName.size(); ++i)
    if (SameText(lists.PlugName[i], name)) {
      // For a name already listed only the web version is updated, and only by a non-empty one, so
      // a failed query does not wipe an earlier answer. The installed version passed in is not
      // used in this case.
      if (!web.empty()) {
        lists.PlugUVer.resize(std::max(lists.PlugUVer.size(), i + 1));
        lists.PlugUVer[i] = web;
      }
      return;
    }
  lists.PlugName.push_back(name);
  // Brings a list of the wrong length to the index of the new name before the value is appended.
  // With three names, the new one included, and one version, the list grows to two and the new
  // version lands in third place beside its name.
  lists.PlugVer.resize(lists.PlugName.size() - 1);
  lists.PlugVer.push_back(installed);
  lists.PlugUVer.resize(lists.PlugName.size() - 1);
  lists.PlugUVer.push_back(web);
}

// Copies the lists under the lock, so the caller can walk through the result at leisure without
// holding it.
std::vector<TPackageVersion> PackageVersionsSnapshot() {
  TPluginVersionLists& lists = PluginVersionLists();
  std::lock_guard<std::mutex> lock(lists.PlugCS);
  std::vector<TPackageVersion> out;
  for (size_t i = 0; i < lists.PlugName.size(); ++i)
    out.push_back({lists.PlugName[i], i < lists.PlugVer.size() ? lists.PlugVer[i] : std::string(),
                   i < lists.PlugUVer.size() ? lists.PlugUVer[i] : std::string()});
  return out;
}

std::string AskPackageVersion(const std::string& url, std::string* why) {
  std::string body;
  if (url.empty() || !fetch(url, body, 64 * 1024, why))
    return {};
  const std::string v = PlainVersion(body);
  // A site may answer an unknown page with HTML and a good status. A "<" in a short one-line
  // answer marks such a page, which counts as no version.
  return v.find('<') == std::string::npos ? v : std::string();
}

std::string ScriptFolder() {
  // The slash at the end is relied upon: runInstallScript appends a path directly, and
  // RelativeScriptPath cuts off exactly the length of this text.
  return (fs::path(DataDir()) / "script").string() + "/";
}

std::string PluginPageBase() {
  // The maker's site is an installation setting; the data folder's setting stands in when it is not set.
  std::string site = Trim(BootSetting("web", "Url", ""));
  if (site.empty())
    site = Trim(ConfigRec().website);
  // The fixed part below begins with its own slash, so slashes at the end of the setting would
  // double it. The result ends in a colon, and callers append the page name and the query.
  while (!site.empty() && site.back() == '/')
    site.pop_back();
  return site + "/doku.php/user:skript:";
}

std::string PackageName(const std::string& metaFile) {
  std::string name = fs::path(installSlashes(metaFile)).filename().string();
  // The 9 is the length of ".meta.ini": "Foo.meta.ini" gives "Foo". A name without that ending is
  // returned whole, with only its folder removed.
  if (endsWithNoCase(name, ".meta.ini"))
    name.resize(name.size() - 9);
  return name;
}

// Accepts full and relative paths alike: one that does not contain the script folder comes back
// whole with forward slashes, so applying this twice does no harm.
std::string RelativeScriptPath(const std::string& path) {
  const std::string p = installSlashes(path), folder = ScriptFolder();
  const auto at = p.find(folder);
  return at == std::string::npos ? p : p.substr(at + folder.size());
}

std::vector<std::string> BuildMetaListByName(const std::string& folder) {
  std::vector<std::string> list = BuildMetaList(folder);
  // Ordered by package name and not by path, so the folder a meta file lies in has no influence.
  // Files of equal name keep the order BuildMetaList gave them.
  std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    return AnsiLowerCase(PackageName(a)) < AnsiLowerCase(PackageName(b));
  });
  return list;
}

std::vector<std::string> BuildInstalledList() {
  return BuildMetaListByName(ScriptFolder());
}

std::vector<std::string> BuildInstalledMeta() {
  std::vector<std::string> names;
  for (const std::string& f : BuildInstalledList())
    names.push_back(PackageName(f));
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return AnsiLowerCase(a) < AnsiLowerCase(b); });
  return names;
}

TPackageDescription BuildDescription(const std::vector<std::string>& metaFiles) {
  TPackageDescription d;
  // Starts at the running version and rises only when a meta file asks for a newer one, so a
  // package that states no version passes the check in InstallPluginFile.
  d.required = GetFileVer();
  for (const std::string& file : metaFiles) {
    const TMemIniFile ini(file);
    const std::string name = PackageName(file);
    const std::string description = readLocalized(ini, "description");
    const std::string version = ini.ReadString("info", "version", "");
    // Each meta file overwrites the group, even with an empty text, so the last one in the list
    // decides for the whole package. The order of metaFiles matters for this.
    d.group = readLocalized(ini, "DefaultPluginGroup");
    const std::string hx = ini.ReadString("info", "hxversion", GetFileVer());
    d.versions.push_back(name + "=" + version);
    std::string line = name;
    if (!version.empty())
      line += " (" + version + ")";
    if (!description.empty())
      line += " - " + description;
    // A line begins with the package name, so the text stays empty when there is no meta file at
    // all. InstallPluginFile refuses a package as invalid on that sign.
    d.text += (d.text.empty() ? "" : "\r\n") + line;
    if (CompareVer(hx, d.required))
      d.required = hx;
    if (const std::string s = ini.ReadString("install", "script", ""); !s.empty())
      d.installScripts.push_back(s);
  }
  return d;
}

bool IsDependOK(const std::vector<std::string>& installed, const std::string& key) {
  // A key is a name with an optional least version, and whatever follows a second bar is ignored.
  // "Foo|1.2|x" gives "foo" and "1.2"; "Foo" has no least version, so being installed is enough.
  const auto bar = key.find('|');
  const std::string name = AnsiLowerCase(Trim(key.substr(0, bar)));
  std::string least;
  if (bar != std::string::npos) {
    least = key.substr(bar + 1);
    least = Trim(least.substr(0, least.find('|')));
  }
  for (const std::string& f : installed)
    if (AnsiLowerCase(PackageName(f)) == name) {
      if (least.empty())
        return true;
      // The first meta file of that name decides. Later ones with the same name are not looked at,
      // even when the version here is too old.
      return !CompareVer(least, TMemIniFile(f).ReadString("info", "version", ""));
    }
  return false;
}

std::string DecorateDepend(const std::string& key) {
  const auto bar = key.find('|');
  if (bar == std::string::npos)
    return key;
  // For display: "Foo|1.2" becomes "Foo (1.2)", and "Foo|" becomes "Foo" without empty brackets.
  std::string least = key.substr(bar + 1);
  least = Trim(least.substr(0, least.find('|')));
  return key.substr(0, bar) + (least.empty() ? "" : " (" + least + ")");
}

void ClearDepVer(std::vector<std::string>& list) {
  for (std::string& l : list)
    l = l.substr(0, l.find('|'));
}

std::vector<std::string> WhoDepending(const std::string& name) {
  std::vector<std::string> out;
  for (const std::string& f : BuildInstalledList()) {
    std::vector<std::string> keys = sectionKeys(TMemIniFile(f), "dependency");
    ClearDepVer(keys);
    for (const std::string& k : keys)
      if (SameText(Trim(k), name)) {
        out.push_back(PackageName(f));
        // One matching key is enough; going on could list the same package twice when it names the
        // dependency with two different versions.
        break;
      }
  }
  return out;
}

void SolveDependencies(const std::vector<std::string>& metaFiles, std::vector<std::string>& installed,
                       TInstallLog& log) {
  for (const std::string& file : metaFiles) {
    const TMemIniFile ini(file);
    for (const std::string& key : sectionKeys(ini, "dependency")) {
      if (IsDependOK(installed, key))
        continue;
      const std::string name = Trim(key.substr(0, key.find('|')));
      // The value of a dependency key is an address. When it is empty, the package of that name is
      // taken from the plugin pages.
      std::string url = Trim(ini.ReadString("dependency", key, ""));
      if (url.empty())
        url = PluginPageBase() + name + "?download";
      // A package needing itself, or one of the packages this chain installs, would be fetched for ever.
      if (inChain(url) || inChain(name)) {
        log.push_back(url + " " + _("is already being installed; dependency cycle, not fetched again."));
        continue;
      }
      std::string local;
      // The result is not tested: a dependency that cannot be installed does not stop the package
      // that asked for it, and what went wrong is left to the log.
      InstallPluginURL(url, log, local);
      // Read again because the install may have brought in dependencies of its own, which the keys
      // still to come then find in place.
      installed = BuildInstalledList();
    }
  }
}

// Unpacks and checks in a temporary folder before anything is copied. Once the user agrees, the
// order is dependencies, second check, copy, record, install scripts, version lines. True means
// that the files were copied and recorded, while the log may still hold remarks.
bool InstallPluginFile(const std::string& fileName, TInstallLog& log, const std::string& source) {
  std::error_code ec;
  if (fileName.empty() || !fs::is_regular_file(fileName, ec))
    return false;
  const fs::path file(fileName);
  Busy().BusyKind(Format(_("Installing: %s"), {file.filename().string()}));
  Busy().BusyValue("");
  const std::string prefix = file.filename().string() + ": ";
  // The key names a folder under temp that is emptied: "..hip" or "...hip" (a downloaded name comes from the
  // server) must not name temp itself or the data folder.
  std::string key = file.stem().string();
  if (key.empty() || key == "." || key == "..")
    key = "_" + key;
  const fs::path temp = fs::path(DataDir()) / "temp" / key;
  // Files left by an interrupted install of the same name would otherwise be taken for part of
  // this package.
  removeAll(temp);
  // Declared before the unpacking so that every way out from here on removes the folder, an
  // exception included.
  struct TempGone {
    fs::path p;
    ~TempGone() { removeAll(p); }
  } gone{temp};
  fs::create_directories(temp, ec);
  if (ec) {
    log.push_back(prefix + temp.string() + ": " + ec.message());
    return false;
  }

  const TInstallLimits limits = InstallLimits();
  ExtractOptions opt;
  // The folder layout inside the archive is what CopyInstall rebuilds below the script folder, so
  // it must survive the unpacking.
  opt.keepPaths = true;
  opt.maxNesting = 0;
  opt.maxBytes = limits.maxUnpackedBytes;
  opt.maxEntries = limits.maxEntries;
  const ExtractResult unpacked = ExtractArchive(fileName, temp.string(), opt);
  if (unpacked.code != 0) {
    // A damaged archive or an entry that breaks the confinement refuses the whole package.
    std::string why;
    for (const std::string& s : unpacked.skipped)
      why += (why.empty() ? "" : "; ") + s;
    log.push_back(prefix + _("Cannot unpack the package: ") + why);
    return false;
  }

  const std::vector<std::string> metas = BuildMetaListByName(temp.string());
  const TPackageDescription d = BuildDescription(metas);
  if (d.text.empty()) {
    log.push_back(prefix + _("Invalid installation package!"));
    return false;
  }
  // BuildDescription gives the highest version the meta files ask for, so in a package with
  // several of them one demanding file is enough to refuse all.
  if (CompareVer(d.required, GetFileVer())) {
    log.push_back(prefix + Format(_("You are using old Harlix version! Found: %s, Required: %s"),
                                  {GetFileVer(), d.required}));
    return false;
  }
  std::vector<std::string> names;
  for (const std::string& m : metas)
    names.push_back(PackageName(m));
  // Another package's files and folders, and a file where a folder must go, refuse the package before anyone
  // is asked; the dependencies installed meanwhile are checked against once more before the copy.
  const auto checkedPlan = [&]() -> std::optional<TInstallPlan> {
    TInstallPlan plan = PlanInstall(temp, names);
    for (const std::string& c : plan.clashes)
      log.push_back(prefix + c);
    return plan.clashes.empty() ? std::optional<TInstallPlan>(std::move(plan)) : std::nullopt;
  };
  if (!checkedPlan())
    return false;
  if (!SilentInstall()) {
    const std::string text = Format(_("Would you like to install package:\r\n\"%s\""), {d.text}) +
                             "\r\n\r\n" + (source.empty() ? fileName : source);
    if (MyConfirmMessage(text) != mrYes) {
      log.push_back(prefix + _("Installation canceled by user."));
      return false;
    }
  }

  // The names go on the chain before the dependencies are solved. If A needs B and B needs A, the
  // install of B finds "a" on the chain, logs the cycle and goes on without fetching A again.
  ChainEntry chain(names);
  std::vector<std::string> installed = BuildInstalledList();
  SolveDependencies(metas, installed, log);
  const std::optional<TInstallPlan> plan = checkedPlan();
  if (!plan)
    return false;
  CopyInstall(temp.string(), (fs::path(DataDir()) / "script").string(), d.group);
  // The record comes from the second plan, made after the dependencies had put their own files in
  // place.
  RecordInstall(names, plan->record);

  TGeoScript script;
  // The scripts run from the script folder, so they can only start after the copy. Text they
  // return is logged, and the files stay installed.
  for (const std::string& s : d.installScripts)
    if (const std::string r = runInstallScript(script, s, "INSTALLWORK"); !r.empty())
      log.push_back(prefix + r);

  // New lines are appended and old ones kept, so the last line of a name is its newest version;
  // GetPackagePreviousVersion depends on that order. Writing them after the scripts lets an
  // install script still read the version before this one.
  std::vector<std::string> lines = ReadInstallLines(dataFile("plver.txt"));
  lines.insert(lines.end(), d.versions.begin(), d.versions.end());
  WriteInstallLines(dataFile("plver.txt"), lines);
  return true;
}

void CopyInstall(const std::string& source, const std::string& dest, const std::string& group) {
  if (source.empty() || dest.empty() || source == dest)
    return;
  const fs::path src(source), dst(dest);
  fs::create_directories(dst);
  for (const auto& entry : fs::directory_iterator(src)) {
    const fs::path target = dst / entry.path().filename();
    if (entry.is_directory()) {
      // Sub-folders are handled by the same method, which creates the target folder at its start
      // and passes the group on unchanged.
      CopyInstall(entry.path().string(), target.string(), group);
      continue;
    }
    // The new file is copied beside first and then renamed into place, so that a copy failing half-way
    // (a full disk) leaves the installed file whole.
    fs::path fresh = target;
    fresh += ".hxnew";
    try {
      fs::copy_file(entry.path(), fresh, fs::copy_options::overwrite_existing);
    } catch (...) {
      removeAll(fresh);
      throw;
    }
    std::error_code ec;
    if (fs::exists(target, ec)) {
      fs::path old = target;
      old += ".old";
      // The first ".old" copy stays: a later install does not replace it.
      if (!fs::exists(old, ec))
        fs::rename(target, old, ec);
    }
    // The rename replaces a target that is still there. That is the case when an ".old" copy
    // already existed and the installed file was therefore not moved aside.
    fs::rename(fresh, target, ec);
    if (ec) {
      removeAll(fresh);
      throw fs::filesystem_error(_("Cannot install the file"), target, ec);
    }
    const std::string t = target.string();
    // Only a plugin still in the default group gets the package's group, so a group assigned
    // earlier survives an update.
    if (AnsiLowerCase(t).find("hxp.pas") != std::string::npos && GetPluginGroup(t) == GetDefaultGroup())
      SetPluginGroup(t, group);
  }
}

std::string DownloadPlugin(const std::string& url, TInstallLog& log) {
  if (!httpsOnly(url, log))
    return {};
  std::string body;
  // The size limit from the settings applies to the whole answer, which is held in memory before
  // it is written.
  if (!fetch(url, body, InstallLimits().maxDownloadBytes)) {
    log.push_back(url + " " + _("Cannot download file!"));
    return {};
  }
  std::string name = plainFileName(HttpFileName);
  if (name.empty())
    name = "unknown.zip";
  const fs::path folder = fs::path(DataDir()) / "script_download";
  fs::create_directories(folder);
  // An earlier download of the same name is kept, and the new one gets a number.
  const fs::path target = freshName(folder, name);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.close();
  // Tested after closing, because buffered data may fail to reach the disk only then. The
  // incomplete file is removed, so no later step can take it for a package.
  if (!out) {
    log.push_back(target.string() + ": " + _("cannot write the file"));
    std::error_code ec;
    fs::remove(target, ec);
    return {};
  }
  return target.string();
}

bool InstallPluginURL(const std::string& url, TInstallLog& log, std::string& localFile) {
  // The address stays on the chain during the download and the whole install, so a dependency that
  // leads back to it is recognised even before any package name is known.
  ChainEntry chain({url});
  // Filled even when the install then fails, so an empty name tells the caller that the download
  // did not succeed. The downloaded file is not deleted afterwards.
  localFile = DownloadPlugin(url, log);
  return !localFile.empty() && InstallPluginFile(localFile, log, url);
}

std::string LogText(const TInstallLog& log) {
  std::string s;
  for (const std::string& l : log)
    s += l + "\r\n";
  return s;
}

namespace {

void showResult(const std::string& name, const TInstallLog& log) {
  if (SilentInstall())
    return;
  if (!log.empty())
    MyErrorMessage(Format(_("Error occured during the installation of the package \"%s\"!\r\n\r\nUse Plugin "
                            "Manager to check your plugin and unresolved dependecies.\r\nDetailed error "
                            "log:\r\n\r\n%s"),
                          {name, LogText(log)}));
  else
    MyShowMessage(Format(_("Package \"%s\" was installed successfully!\r\n\r\nYou can use Plugin Manager to "
                           "configure the plugin."),
                         {name}));
}

}  // namespace

void InstallGUIFile(const std::string& fileName) {
  Busy().BusyCaption(_("Plugin Installation"));
  Busy().BusyKind("");
  Busy().BusyValue("");
  TInstallLog log;
  {
    // The inner block ends the busy state before showResult opens its box.
    BusyScope busy;
    InstallPluginFile(fileName, log);
  }
  showResult(fs::path(fileName).filename().string(), log);
}

void InstallGUIURL(const std::string& url) {
  Busy().BusyCaption(_("Plugin Installation"));
  Busy().BusyKind("");
  Busy().BusyValue("");
  TInstallLog log;
  std::string local;
  {
    BusyScope busy;
    InstallPluginURL(url, log, local);
  }
  // Names the downloaded file, or the address when there is none.
  showResult(local.empty() ? url : local, log);
}

// For callers that want the log as text instead of a result box. The question before the install
// still comes up unless SilentInstall is on.
std::string InstallScriptFile(const std::string& fileName) {
  Busy().BusyCaption(_("Plugin Installation"));
  TInstallLog log;
  InstallPluginFile(fileName, log);
  return LogText(log);
}

std::string InstallScriptURL(const std::string& url) {
  Busy().BusyCaption(_("Plugin Installation"));
  TInstallLog log;
  std::string local;
  InstallPluginURL(url, log, local);
  return LogText(log);
}

std::string GetPackages() {
  std::string s;
  // These are the paths of the meta files, one per line, in the form that GetPackageVersion,
  // UpdatePackage and UninstallPackage take.
  for (const std::string& f : BuildInstalledList())
    s += f + "\r\n";
  return s;
}

std::string GetPackageVersion(const std::string& metaFile) {
  return TMemIniFile(metaFile).ReadString("info", "version", "");
}

std::string GetPackagePreviousVersion(const std::string& metaFile) {
  const std::string name = PackageName(metaFile);
  std::string version;
  // Runs to the end on purpose, as the last match is the newest: "Foo=1.0" followed by "foo=1.2"
  // gives "1.2". A package without a line gives an empty text.
  for (const std::string& l : ReadInstallLines(dataFile("plver.txt"))) {
    const auto eq = l.find('=');
    if (eq != std::string::npos && SameText(l.substr(0, eq), name))
      version = l.substr(eq + 1);
  }
  return version;
}

void CleanPreviousVersion(const std::string& metaFile) {
  const std::string name = PackageName(metaFile);
  std::vector<std::string> lines = ReadInstallLines(dataFile("plver.txt"));
  lines.erase(std::remove_if(lines.begin(), lines.end(),
                             [&](const std::string& l) {
                               const auto eq = l.find('=');
                               // A line without "=" belongs to no package and stays in the file.
                               return eq != std::string::npos && SameText(l.substr(0, eq), name);
                             }),
              lines.end());
  WriteInstallLines(dataFile("plver.txt"), lines);
}

std::string PlainVersion(const std::string& body) {
  const std::string v = Trim(body);
  // Line breaks at the ends are gone after the trim, so one found here lies inside the text and
  // marks an answer of several lines, which is no version.
  if (v.size() > kMaxVersionLength || v.find('\r') != std::string::npos || v.find('\n') != std::string::npos)
    return {};
  return v;
}

std::string GetPackageUpdateVersion(const std::string& metaFile) {
  const std::string name = PackageName(metaFile);
  std::string url = Trim(TMemIniFile(metaFile).ReadString("info", "webversion", ""));
  if (url.empty())
    url = PluginPageBase() + name + "?current_version";
  std::string body, answer;
  if (fetch(url, body, 64 * 1024))
    answer = PlainVersion(body);
  if (!answer.empty()) {
    // The lock is taken only after the request has ended, so a slow site does not block other
    // users of the lists. A package that is not listed is not added; its answer is just returned.
    TPluginVersionLists& lists = PluginVersionLists();
    std::lock_guard<std::mutex> lock(lists.PlugCS);
    for (size_t i = 0; i < lists.PlugName.size(); ++i)
      if (SameText(lists.PlugName[i], name)) {
        if (lists.PlugUVer.size() <= i)
          lists.PlugUVer.resize(i + 1);
        lists.PlugUVer[i] = answer;
        break;
      }
  }
  return answer;
}

// An update is an ordinary install over the present files, with the same checks, question and
// copies. The meta file's "webupdate" address comes before the plugin pages.
std::string UpdatePackage(const std::string& metaFile) {
  std::string url = Trim(TMemIniFile(metaFile).ReadString("info", "webupdate", ""));
  if (url.empty())
    url = PluginPageBase() + PackageName(metaFile) + "?download";
  TInstallLog log;
  std::string local;
  InstallPluginURL(url, log, local);
  return LogText(log);
}

// Asks the user, lets the package's script object, and only then removes files key by key. False
// means that nothing was removed by this method. Files that stay are noted in the log and do not
// turn the result to false.
bool UninstallPackage(const std::string& metaFile, TInstallLog& log) {
  const std::string name = PackageName(metaFile);
  const TMemIniFile ini(metaFile);
  const std::string installScript = ini.ReadString("install", "script", "");
  const std::vector<std::string> keys = sectionKeys(ini, "uninstall");
  const std::vector<std::string> dependents = WhoDepending(name);
  std::string question;
  if (!dependents.empty()) {
    std::string list;
    for (const std::string& d : dependents)
      list += (list.empty() ? "" : "\r\n") + d;
    question = Format(_("There are packages depending on package \"%s\":\r\n\r\n%s\r\n\r\nUninstall anyway?"),
                      {name, list});
  } else {
    question = Format(_("Would you like to uninstall package \"%s\"?"), {name});
  }
  if (MyConfirmMessage(question) != mrYes)
    return false;
  // Runs while the package's files are still in place, since the script is one of them and its
  // text can cancel the whole removal.
  if (!installScript.empty()) {
    TGeoScript script;
    if (const std::string r = runInstallScript(script, installScript, "UNINSTALLWORK"); !r.empty()) {
      MyErrorMessage(Format(_("Uninstallation of %s was canceled!\r\n%s"), {name, r}));
      return false;
    }
  }
  // A key removes only what is this package's alone: what its installs wrote and what lies in the folders
  // they made; never another package's files nor the user's, whatever the key's mask matches.
  const TPackageOwners owners;
  const std::string self = AnsiLowerCase(name);
  // An empty set means that no package is known to own the file, and two owners mean that another
  // package still needs it; both cases keep it. The names are compared in lower case.
  const auto own = [&](const std::set<std::string>& o) { return o.size() == 1 && *o.begin() == self; };
  const fs::path folder = fs::path(DataDir()) / "script";
  for (const std::string& raw : keys) {
    const std::string key = Trim(raw);
    if (key.empty() || key == "*" || key == "\\" || key == "\\*" || key == "/" || key == "/*")
      continue;
    std::string rel = confined(key);
    if (rel.empty()) {
      log.push_back(Format(_("Uninstall key \"%s\" skipped: it leaves the script folder."), {key}));
      continue;
    }
    // "." or ".\*" spell the script folder itself, as "\" and "\*" do: all packages would go.
    rel = fs::path(rel).lexically_normal().generic_string();
    // A slash left at the end would make the last part of the target empty, and with it the mask
    // used below.
    while (!rel.empty() && rel.back() == '/')
      rel.pop_back();
    if (rel.empty() || rel == "." || rel == "*")
      continue;
    size_t kept = 0;
    // Counts what it leaves in place, so that each key gets one line in the log instead of one per
    // file.
    const auto removeFile = [&](const fs::path& p) {
      if (own(owners.Of(ScriptRelative(p))))
        fs::remove(p);
      else
        ++kept;
    };
    const fs::path target = folder / rel;
    std::error_code ec;
    // The status is that of a link itself, so a key naming a link to a folder does not empty the
    // folder the link points to.
    if (fs::is_directory(fs::symlink_status(target, ec))) {
      std::vector<fs::path> folders{target};
      for (auto it = fs::recursive_directory_iterator(target); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory(ec) && !it->is_symlink(ec))
          folders.push_back(it->path());
        else
          removeFile(it->path());
      // Deepest first, so that a folder emptied of its own files goes after its sub-folders.
      for (auto f = folders.rbegin(); f != folders.rend(); ++f)
        if (own(owners.OfFolder(ScriptRelative(*f))) && fs::is_empty(*f, ec))
          fs::remove(*f);
    } else if (const fs::path dir = target.parent_path(); fs::is_directory(dir, ec)) {
      // The key is no folder, so its last part serves as a mask on the files of its parent folder:
      // "foo/bar*.pas" looks for "bar*.pas" in "foo" and not in folders below. A plain file name
      // is a mask that matches itself.
      const std::string mask = target.filename().string();
      for (const auto& e : fs::directory_iterator(dir))
        if (!e.is_directory() && MatchesMask(e.path().filename().string(), mask))
          removeFile(e.path());
    }
    if (kept > 0)
      log.push_back(Format(_("Uninstall key \"%s\": %d files kept, they are not this package's own."),
                           {key, static_cast<int>(kept)}));
  }
  // Goes last, so an exception while removing files leaves the package listed and the uninstall
  // can be repeated. The steps after it need only the name, not the file.
  fs::remove(metaFile);
  CleanPreviousVersion(metaFile);
  ForgetInstall(name);
  return true;
}

bool UninstallPackage(const std::string& metaFile) {
  TInstallLog log;
  const bool done = UninstallPackage(metaFile, log);
  // The log gets its lines only past the points that return false, so remarks imply that the
  // package was removed.
  if (!log.empty())
    MyErrorMessage(Format(_("Package \"%s\" was uninstalled, with these remarks:\r\n\r\n%s"),
                          {PackageName(metaFile), LogText(log)}));
  return done;
}

bool GetToolbar(const std::string& path) {
  return listHas("pltool.hxp.txt", path);
}

bool GetPopupMenu(const std::string& path) {
  return listHas("plpopup.hxp.txt", path);
}

void SetToolbar(const std::string& path, bool on) {
  listSet("pltool.hxp.txt", path, on);
}

void SetPopupMenu(const std::string& path, bool on) {
  listSet("plpopup.hxp.txt", path, on);
}

std::string GetDefaultGroup() {
  // The name follows the program's language. GetPluginGroup returns it for an unlisted plugin
  // without writing it to the list.
  return _("Unsorted Plugins");
}

std::string GetPluginGroup(const std::string& path) {
  const std::string rel = RelativeScriptPath(path);
  for (const std::string& l : ReadInstallLines(pluginListFile("plgroup.hxp.txt"))) {
    const auto bar = l.find('|');
    // A line reads "path|group", and only the first bar separates: "a.hxp.pas|Maps" gives "Maps".
    // A line without a bar gives an empty group, which differs from the default group of an
    // unlisted path. Unlike in the toolbar and popup lists, case counts here.
    if (installSlashes(l.substr(0, bar)) == rel)
      return bar == std::string::npos ? std::string() : l.substr(bar + 1);
  }
  return GetDefaultGroup();
}

void SetPluginGroup(const std::string& path, const std::string& group) {
  const std::string rel = RelativeScriptPath(path);
  std::vector<std::string> lines = ReadInstallLines(pluginListFile("plgroup.hxp.txt"));
  bool found = false;
  for (std::string& l : lines)
    if (installSlashes(l.substr(0, l.find('|'))) == rel) {
      // The whole line is written anew, which also replaces backslashes in a stored path.
      l = rel + "|" + group;
      found = true;
      break;
    }
  if (!found)
    lines.push_back(rel + "|" + group);
  WriteInstallLines(pluginListFile("plgroup.hxp.txt"), lines);
}

void InstallGUIPolygon(const std::vector<std::string>& countries) {
  const std::vector<std::string> installed = BuildInstalledList();
  if (ConfigRec().offertime)
    CheckInstallPoly("timezone", installed);
  if (ConfigRec().offerpoly)
    for (const std::string& c : countries)
      if (const std::string abbr = GetCountryAbbr(c); !abbr.empty())
        CheckInstallPoly(abbr, installed);
}

bool findAbmeta(const std::vector<std::string>& installed, const std::string& abbr) {
  // Searched for anywhere in the path of a meta file with case counting, which is why
  // CheckInstallPoly passes the abbreviation in lower case.
  const std::string needle = "polygons-" + abbr;
  return std::any_of(installed.begin(), installed.end(),
                     [&](const std::string& f) { return f.find(needle) != std::string::npos; });
}

void CheckInstallPoly(const std::string& abbreviation, const std::vector<std::string>& installed) {
  const std::string abbr = AnsiLowerCase(abbreviation);
  if (findAbmeta(installed, abbr))
    return;
  std::string body;
  // The version page is asked first, so that the user is not offered a package the site does not
  // have. No answer, a web page, "-1" and "-1.0" all count as no package, and the check ends
  // without a message.
  if (!fetch(PluginPageBase() + "polygons-" + abbr + "?current_version", body, 64 * 1024))
    return;
  const std::string v = PlainVersion(body);
  if (v.empty() || v.find('<') != std::string::npos || v == "-1" || v == "-1.0")
    return;
  InstallGuiPolyCountry(abbr);
}

void InstallGuiPolyCountry(const std::string& abbr) {
  // Takes the same route as an install started by the user, with its question and its result box.
  InstallGUIURL(PluginPageBase() + "polygons-" + abbr + "?download");
}

}  // namespace hx
