/*
 * Works out where the program keeps its data, stores those folders in the shared accessors such as
 * ProgDir() and DataDir(), and tidies an existing data folder in separate upgrade steps. Folder
 * choices come from harlixboot.ini first, then from environment variables, then from fixed
 * defaults. InitEnvironment has to run before the upgrade steps, BootSetting and the two-argument
 * BootKey, because they read the accessors it fills. The std::filesystem calls here take an
 * error_code, so a failed file operation does not throw and the next one still runs.
 */
#include "core/env/startup.h"

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "core/env/userio.h"
#include "core/util/inifile.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

const char* kBootFile = "harlixboot.ini";

// A variable that is set but empty counts as unset. Otherwise an empty XDG_DATA_HOME would turn
// the data folder into "/Harlix" at the top of the file system.
std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string homeDir() {
  return envOr("HOME", "/tmp");
}

// The file is opened anew for each lookup and nothing is cached here. The path is joined with "/",
// so progDir works with or without a trailing separator.
TMemIniFile bootIni(const std::string& progDir) {
  return TMemIniFile((fs::path(progDir) / kBootFile).string());
}

// The [boot] value made absolute against the program folder, else the default.
std::string resolve(const std::string& progDir, const char* key, const std::string& fallback) {
  std::string value = bootIni(progDir).ReadString("boot", key, "");
  // An empty entry is treated like a missing one. The fallback goes back exactly as given, without
  // the normalising below.
  if (value.empty())
    return fallback;
  fs::path p(NativePath(value));
  if (p.is_relative())
    p = fs::path(progDir) / p;
  // Works on the text alone and resolves no links. With progDir "/opt/hx/" and the value
  // "../data/", the joined "/opt/hx/../data/" becomes "/opt/data/", and the loop below cuts it to
  // "/opt/data".
  p = p.lexically_normal();
  std::string s = p.string();
  // The trailing separator has to go because dataPath appends texts that begin with one. The size
  // test keeps a bare "/" from becoming empty.
  while (s.size() > 1 && s.back() == '/')
    s.pop_back();
  return s;
}

// Plain concatenation: rel must begin with a separator, or "script" would end up in
// ".../Harlixscript".
std::string dataPath(const std::string& rel) {
  return DataDir() + NativePath(rel);
}

void moveFiles(const fs::path& fromDir, const std::string& mask, const fs::path& toDir, bool replace) {
  std::error_code ec;
  if (!fs::is_directory(fromDir, ec))
    return;
  // The matches are collected before the first rename, since changing a folder while iterating
  // over it leaves open which entries the iterator still reports.
  std::vector<fs::path> hits;
  for (fs::directory_iterator it(fromDir, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && MatchesMask(it->path().filename().string(), mask))
      hits.push_back(it->path());
  if (hits.empty())
    return;
  fs::create_directories(toDir, ec);
  for (const auto& f : hits) {
    fs::path target = toDir / f.filename();
    // symlink_status looks at the name itself, so even a dangling link at the target counts as
    // taken. The source file then stays where it is.
    if (!replace && fs::exists(fs::symlink_status(target, ec)))
      continue;
    fs::rename(f, target, ec);
    // Another file system cannot take a rename: the file is copied and then removed; a failed copy leaves it.
    if (ec && fs::copy_file(f, target, fs::copy_options::overwrite_existing, ec))
      fs::remove(f, ec);
  }
}

// The two renames are independent: a file missing in one place does not stop the other. Both paths
// must begin with a separator, as "distdata" is joined to them directly.
void renameBoth(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(dataPath(from), dataPath(to), ec);
  fs::rename(ProgDir() + "distdata" + NativePath(from), ProgDir() + "distdata" + NativePath(to), ec);
}

// Files earlier distributions left behind. This system had no earlier distribution, so the lists are empty;
// the steps still run in order and move the loose scripts that any data folder may hold.
const std::vector<std::pair<const char*, const char*>> kOldScripts = {};
const std::vector<const char*> kObsolete0 = {};
const std::vector<const char*> kObsolete1 = {};
const std::vector<std::pair<const char*, const char*>> kRenamed1 = {};
const std::vector<const char*> kObsolete2 = {};
const std::vector<const char*> kObsolete3 = {};
const std::vector<const char*> kObsolete4 = {};

}  // namespace

std::string GetAppData(const std::string& progDir) {
  return resolve(progDir, "datadir", envOr("XDG_DATA_HOME", homeDir() + "/.local/share") + "/Harlix");
}

std::string GetLocalAppData(const std::string& progDir) {
  return resolve(progDir, "localdatadir", envOr("XDG_STATE_HOME", homeDir() + "/.local/state") + "/Harlix");
}

// No XDG variable is consulted here; without a commondatadir entry the folder depends on HOME
// alone.
std::string GetCommonAppData(const std::string& progDir) {
  return resolve(progDir, "commondatadir", homeDir() + "/.local/share/Harlix-common");
}

// The link names the real executable however the program was started. If it cannot be read, the
// current folder is used, so this should be called before anything changes that folder.
std::string ExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec)
    return fs::current_path(ec).string() + "/";
  return exe.parent_path().string() + "/";
}

void InitEnvironment(const std::string& progDir) {
  IsWine() = false;
  std::string dir = NativePath(progDir);
  if (dir.empty() || dir.back() != '/')
    dir += '/';
  // The separator added above is needed by renameBoth and DelFile, which append "distdata"
  // straight to ProgDir().
  ProgDir() = dir;
  std::error_code ec;
  // From here on, relative paths count from the program folder.
  fs::current_path(dir, ec);
  DataDir() = GetAppData(dir);
  fs::create_directories(DataDir(), ec);
  LocalDataDir() = GetLocalAppData(dir);
  fs::create_directories(LocalDataDir(), ec);
  CommonDataDir() = GetCommonAppData(dir);
  fs::create_directories(CommonDataDir(), ec);
  RunKey() = MakeRunKey();
}

std::string MakeRunKey() {
  uint32_t value = 0;
  // A short or failed read is not used; the whole value is then drawn again from random_device.
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    std::random_device rd;  // /dev/urandom as well
    value = rd();
  }
  // Eight digits and the terminating zero. The format pads with zeros, so 0x1A2B gives "00001A2B"
  // and the length never varies.
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", value);
  return buf;
}

std::string BootKey(const std::string& name, const std::string& defaultValue) {
  return BootKey(ProgDir(), name, defaultValue);
}

std::string BootKey(const std::string& progDir, const std::string& name, const std::string& defaultValue) {
  std::string v = bootIni(progDir).ReadString("keys", name, "");
  if (v.empty())
    v = defaultValue;
  // The default is registered as well as a configured value, so MaskSecrets hides whichever one is
  // in use. This happens before the caller gets the key and can log it.
  RegisterSecret(v);
  return v;
}

// The value is not passed to RegisterSecret, so it can show up in the debug log. Keys and
// passwords belong in BootKey.
std::string BootSetting(const std::string& section, const std::string& name,
                        const std::string& defaultValue) {
  return bootIni(ProgDir()).ReadString(section, name, defaultValue);
}

void MoveScript(const std::string& name, const std::string& subFolder) {
  fs::path src = dataPath("/" + name);
  std::error_code ec;
  // The status is that of the name itself, so a symbolic link is left alone even when it points to
  // a regular file.
  if (!fs::is_regular_file(fs::symlink_status(src, ec)))
    return;
  fs::path dir = dataPath("/script" + subFolder);
  fs::create_directories(dir, ec);
  // Just the last part of the name is kept: "old/a.pas" with an empty subFolder lands in
  // script/a.pas.
  fs::rename(src, dir / fs::path(NativePath(name)).filename(), ec);
}

void DelFile(const std::string& path) {
  std::error_code ec;
  fs::remove(dataPath(path), ec);
  fs::remove(ProgDir() + "distdata" + NativePath(path), ec);
}

void UpgradeAppData0() {
  for (const auto& [name, sub] : kOldScripts)
    MoveScript(name, sub);
  fs::path script = dataPath("/script");
  moveFiles(DataDir(), "*.pas", script, false);
  moveFiles(DataDir(), "*.hfm", script, false);
  for (const char* f : kObsolete0)
    DelFile(f);
}

void UpgradeAppData1() {
  for (const char* f : kObsolete1)
    DelFile(f);
  // Comes before the renames, so that a file renamed into the map folder is not caught by this
  // mask.
  DeleteFiles(dataPath("/map/*"));
  for (const auto& [from, to] : kRenamed1)
    renameBoth(from, to);
}

void UpgradeAppData2() {
  for (const char* f : kObsolete2)
    DelFile(f);
}

// Works on the data folder alone, whereas DelFile would also remove the copy under distdata.
void UpgradeAppData3() {
  std::error_code ec;
  for (const char* f : kObsolete3)
    fs::remove(dataPath(f), ec);
}

void UpgradeAppData4() {
  std::error_code ec;
  for (const char* map : kObsolete4)
    fs::remove(dataPath(std::string("/mapcache-") + map + ".sqlite"), ec);
}

void UpgradeAppData5() {
  DeleteFiles(dataPath("/*.map"));
}

void UpgradeAppData6() {
  // Without a common folder the tiles have nowhere to go (and a relative "srtm" would land in the working
  // folder); they stay where they are.
  if (CommonDataDir().empty())
    return;
  std::error_code ec;
  fs::path common = fs::path(CommonDataDir()) / "srtm";
  fs::create_directories(common, ec);
  fs::path old = dataPath("/srtm");
  // A linked srtm folder is left as it is, because the loop below would otherwise delete files in
  // the folder the link points to.
  if (fs::is_symlink(fs::symlink_status(old, ec)) || !fs::is_directory(old, ec))
    return;
  // A tile already in the common folder is kept and the old one is not moved. The loop below then
  // deletes the old one, as a file of that name exists there.
  moveFiles(old, "*.hgt", common, false);
  // The rest goes, but for a tile that could not be moved and has no copy in the common folder.
  std::vector<fs::path> rest;
  for (fs::directory_iterator it(old, ec), end; !ec && it != end; it.increment(ec))
    rest.push_back(it->path());
  for (const fs::path& f : rest) {
    std::error_code fe;
    // Subfolders are skipped too. Any of them keeps the final remove from succeeding, since it
    // deletes empty folders only.
    if (fs::is_directory(fs::symlink_status(f, fe)) ||
        (MatchesMask(f.filename().string(), "*.hgt") && !fs::exists(common / f.filename(), fe)))
      continue;
    fs::remove(f, fe);
  }
  fs::remove(old, ec);  // stays when it still holds something
}

}  // namespace hx
