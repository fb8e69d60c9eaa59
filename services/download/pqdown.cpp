/*
 * Runs the stored download profiles that are enabled, due and meant for the open database. RunDue
 * walks the profile list and hands each match to the handler of its kind: mail, web and script
 * downloads run before the batch import of the pq folder, maintenance plugins after it. The web
 * and script handlers stamp the last run at their end, so a profile that returns early with a
 * warning stays due. The web download passes its credentials and ETag to HttpAsk through global
 * variables and reads the answer's name, status and tag from globals too.
 */
#include "services/download/pqdown.h"

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/messages.h"
#include "core/base/pluginservices.h"
#include "core/base/scriptservices.h"
#include "core/env/files.h"
#include "core/net/http.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/download/gclivedown.h"
#include "services/download/maildown.h"
#include "services/download/pqdownconfig.h"
#include "services/download/pqfiles.h"
#include "services/import/importinfo.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

fs::path PqDir() {
  return fs::path(DataDir()) / "pq";
}

fs::path ScriptDir() {
  return fs::path(DataDir()) / "script";
}

// The address as shown and kept: without its scheme and without user information.
std::string WithoutUserInfo(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  const size_t at = url.rfind('@', end == std::string::npos ? url.size() : end);
  if (at == std::string::npos || at < start)
    return url;
  return url.substr(0, start) + url.substr(at + 1);
}

std::string WithoutScheme(const std::string& url) {
  const size_t scheme = url.find("://");
  return scheme == std::string::npos ? url : url.substr(scheme + 3);
}

// Both paths are resolved first, so ".." parts and symbolic links count by where they lead. The
// comparison goes part by part, not by text: "/d/script2/x" is not inside "/d/script". A path that
// cannot be resolved counts as outside.
bool Inside(const fs::path& file, const fs::path& dir) {
  std::error_code ec;
  const fs::path f = fs::weakly_canonical(file, ec);
  if (ec)
    return false;
  const fs::path d = fs::weakly_canonical(dir, ec);
  if (ec)
    return false;
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++fi)
    if (fi == f.end() || *fi != *di)
      return false;
  // The folder itself is not inside itself: at least one more part must follow.
  return fi != f.end();
}

// Each call reads the list and the profiles anew, so the maintenance pass sees what the downloads
// or the import changed in them.
void RunDue(TInfoStats& info, int fromKind, int toKind) {
  std::vector<std::string> names;
  GetPqDownList(names);
  const TDateTime today = TodayLocal();
  for (const std::string& name : names) {
    TPqDownConfig p;
    PqDownLoad(name, p);
    if (!p.enabled || !isDbName(p.database) || p.pop3type < fromKind || p.pop3type > toKind ||
        !IsPqDownDue(p, today))
      continue;
    switch (p.pop3type) {
      case 0:
        PopDown(info, p);
        break;
      case 1:
        ImapDown(info, p);
        break;
      case 2:
        gcliveDown(info, p);
        break;
      case 3:
        httpDown(info, p);
        break;
      case 4:
        scriptDown(info, p);
        break;
      case 5:
        scriptMaint(info, p);
        break;
      default:
        break;
    }
  }
}

}  // namespace

bool isDbName(const std::string& name) {
  return name.empty() || SameText(name, CurrentDBName());
}

bool IsPqDownDue(const TPqDownConfig& p, TDateTime today) {
  // Whole days are compared, so the time of day never delays a run: with lastrun 45000.9 and rate
  // 1 the profile is due from 45001.0 on. Rate 0 is due again on the same day.
  return std::floor(p.lastrun) + p.rate <= std::floor(today);
}

std::string PqScriptFile(const std::string& path) {
  const fs::path rel = fs::path(NativePath(path));
  // An absolute path, or one with a root of its own, would replace the script folder in the join
  // below instead of extending it.
  if (path.empty() || rel.is_absolute() || rel.has_root_name() || rel.has_root_directory())
    return {};
  const fs::path file = ScriptDir() / rel;
  std::error_code ec;
  if (Inside(file, ScriptDir()) && fs::is_regular_file(file, ec))
    return file.string();
  // The file-name fallback looks only below the script folder (PluginList lists nothing else).
  const std::string name = rel.filename().string();
  // A name that PlainFileName would change is refused, not looked up in its changed form.
  if (PlainFileName(name) != name)
    return {};
  std::vector<std::string> scripts;
  ScriptServices().PluginList("pas", scripts);
  for (const std::string& s : scripts)
    if (SameText(fs::path(s).filename().string(), name) && Inside(s, ScriptDir()))
      return s;
  return {};
}

void httpDown(TInfoStats& info, const TPqDownConfig& p) {
  const std::string stateFile = PqStateFile(p, ".http.txt");
  const std::string address = Trim(p.pop3server);
  const std::string shown = WithoutUserInfo(address);
  IBusy& busy = Busy();
  busy.BusyCaption(_("Downloading..."));
  busy.BusyKind("");
  busy.BusyValue("");
  BusyScope scope;
  std::error_code ec;
  // The state file holds one line, "<address>|<ETag>". The "|" is part of the compared prefix, so
  // a tag stored for another address is not sent, even if that address merely begins with this
  // one. With pop3unread off no tag is sent and the file is fetched in full.
  if (p.pop3unread && fs::is_regular_file(stateFile, ec)) {
    for (const std::string& line : SplitLines(FileToString(stateFile)))
      if (line.rfind(shown + "|", 0) == 0) {
        HttpIfNoneMatch = line.substr(shown.size() + 1);
        break;
      }
  }
  busy.BusyKind(_("Downloading: ") + WithoutScheme(shown));
  // The credentials travel as an Authorization header, which the client sends only to the address's own
  // origin: never to another host after a redirect, never in a Referer, a state file or the busy text.
  if (!p.pop3user.empty() || !p.pop3pass.empty())
    HttpAuthorization = "Basic " + EncodeBase64(p.pop3user + ":" + p.pop3pass);
  std::string body;
  const bool ok = HttpAsk("GET", address, "", "", body);
  // Both are cleared before the result is looked at, so no return path leaves this profile's
  // credentials or tag set for the next request.
  HttpAuthorization.clear();
  HttpIfNoneMatch.clear();
  if (!ok || HttpCode != 200) {
    // Not modified is nothing new, not a failure; anything else the user learns in the result window.
    if (HttpCode != 304) {
      const std::string why = HttpCode > 0 ? "HTTP " + std::to_string(HttpCode) : HttpClient().errorText;
      info.AddWarning(_("Download failed: ") + shown + (why.empty() ? "" : " (" + why + ")"));
    }
    // Neither the state file nor the last run is touched, so the profile stays due after a failure
    // and after a 304.
    return;
  }
  std::string fileName = PlainFileName(HttpFileName);
  if (fileName.empty())
    // Without a name from the server the first bytes tell an archive from a GPX file.
    fileName = FormatDateTime("yyyymmddhhnnsszzz", NowLocal()) +
               (body.rfind("PK\x03\x04", 0) == 0 ? ".zip" : ".gpx");
  fs::create_directories(PqDir(), ec);
  // The body is written before its tag. If this write throws, the old state stays and the next run
  // can fetch the file again; the other order would make the server answer 304 for a file that was
  // never saved.
  StringToFile(body, GetSaveName((PqDir() / (safechar(p.name) + "_" + fileName)).string()));
  // An answer without an ETag empties the state file, so that an outdated tag is not sent next
  // time.
  StringToFile(HttpETag.empty() ? std::string() : shown + "|" + HttpETag + "\r\n", stateFile);
  PqDownSaveLastRun(p);
}

void scriptDown(TInfoStats& info, const TPqDownConfig& p) {
  const std::string file = PqScriptFile(p.pop3server);
  if (file.empty()) {
    info.AddWarning(_("Download script not found: ") + p.pop3server);
    return;
  }
  std::unique_ptr<IGeoScript> script = ScriptServices().NewGeoScript();
  if (script->Compile(file) && script->PrepareRun())
    script->RunProcedure("PluginWork");
  // Reached whether or not the script compiled: the attempt counts as the run, and the next one
  // waits for the profile's rate.
  PqDownSaveLastRun(p);
}

void scriptMaint(TInfoStats& info, const TPqDownConfig& p) {
  const std::string file = PqScriptFile(p.pop3server);
  if (file.empty()) {
    info.AddWarning(_("Maintenance plugin not found: ") + p.pop3server);
    return;
  }
  // The plugin service gets the path relative to the script folder. lexically_relative compares
  // the text alone and gives an empty path when the two do not relate; then the bare file name is
  // passed.
  const fs::path rel = fs::path(file).lexically_relative(ScriptDir());
  PluginServices().PQRunScript(rel.empty() ? fs::path(file).filename().string() : rel.string());
  PqDownSaveLastRun(p);
}

void PocketQueryDown(TInfoStats& info) {
  RunDue(info, 0, 4);
}

void PocketQueryPostScript(TInfoStats& info) {
  RunDue(info, 5, 5);
}

void DoDownPQimport(TInfoStats& info) {
  std::error_code ec;
  fs::create_directories(PqDir(), ec);
  PocketQueryDown(info);
  ImportServices().BatchGPXImport(PqDir().string() + "/");
  PocketQueryPostScript(info);
}

void DownPQimportExecute(TInfoStats& info, const std::function<void()>& updateCountPanel) {
  IBusy& busy = Busy();
  busy.BusyClear();
  {
    // The inner block ends the busy scope before ImportInfoEnd is called.
    BusyScope scope;
    info.Clear();
    DoDownPQimport(info);
    if (updateCountPanel)
      updateCountPanel();
  }
  ImportServices().ImportInfoEnd();
}

}  // namespace hx
