/*
 * Finds out which program version the web site offers, words the notice for the user, downloads
 * the update and starts it. The version lookup uses a client of its own and reports failure by an
 * empty result; downloading and starting throw runtime_error with a translated text. The download
 * goes through HttpAsk and takes the file name and media type from its global answer variables.
 * That media type decides whether the file is later run as a program or handed to the file opener.
 */
#include "services/download/webupdate.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/fileopener.h"
#include "core/base/importservices.h"
#include "core/env/files.h"
#include "core/net/http.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "core/util/version.h"
#include "services/download/pqfiles.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

std::string Site() {
  std::string s = Trim(ConfigRec().website);
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

std::string Format1(const std::string& pattern, const std::string& a) {
  // Replaces only the first "%s", as plain text, so percent signs in a path or version are not
  // interpreted.
  const size_t at = pattern.find("%s");
  return at == std::string::npos ? pattern : pattern.substr(0, at) + a + pattern.substr(at + 2);
}

// The media type of the last answer (lower case, without parameters); empty when it named none.
std::string AnswerMediaType() {
  for (const std::string& line : SplitLines(HttpHeaders)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !SameText(Trim(line.substr(0, colon)), "Content-Type"))
      continue;
    std::string type = Trim(line.substr(colon + 1));
    // Without a ";" find gives npos and substr keeps the whole value. "Application/X-Executable;
    // a=b" becomes "application/x-executable".
    type = Trim(type.substr(0, type.find(';')));
    return LowerCase(type);
  }
  return {};
}

}  // namespace

bool UpHttpGetText(const std::string& address, std::vector<std::string>& lines) {
  lines.clear();
  // NoDown blocks outside hosts only; a local site is still asked.
  if (ConfigRec().NoDown && !IsLocalhost(address))
    return false;
  THttpClient client;
  client.connectTimeout = 10000;
  ApplyProxySettings(client);
  client.onHeartbeat = [] { return Busy().BusyHeartbeat(); };
  client.maxBodySize = 1024 * 1024;
  const bool ok = client.httpMethod("GET", address);
  // The result tells only that the transfer worked. An answer such as 404 returns true with no
  // lines, so callers must check for an empty list too.
  if (ok && client.resultCode == 200)
    lines = SplitLines(client.document);
  return ok;
}

std::string FetchWebVersion() {
  const std::string site = Site();
  std::vector<std::string> lines;
  if (site.empty() || !UpHttpGetText(site + "/doku.php/download?current_version", lines) || lines.empty())
    return {};
  const std::string first = Trim(lines[0]);
  // An HTML page in place of the version begins with "<", not a digit, and so gives an empty
  // string.
  return !first.empty() && first[0] >= '0' && first[0] <= '9' ? first : std::string();
}

std::string WebVersionNotice(const std::string& web, const std::string& own) {
  if (web.empty() || !CompareVer(web, own))
    return {};
  return std::string(_("New version is available! You can download updated version from the web.")) + "\n\n" +
         Format1(_("Your current version is: %s"), own) + "\n" + Format1(_("Available version is: %s"), web);
}

std::string UpdateAddress() {
  const std::string site = Site();
  // A site with plain http gives no address, so nothing is offered for download from it.
  if (site.size() < 8 || !SameText(site.substr(0, 8), "https://"))
    return {};
  return site + "/doku.php/download?download";
}

THarlixUpdate DownloadHarlixUpdate(const std::string& address) {
  std::string body;
  const bool ok = HttpAsk("GET", address, "", "", body) && HttpCode == 200;
  // Name and headers are read right after HttpAsk, before another request can replace them.
  // PlainFileName keeps only the last path part, so "../x.run" becomes "x.run" and stays inside
  // the update folder.
  const std::string name = PlainFileName(HttpFileName);
  const bool program = AnswerMediaType() == "application/x-executable";
  if (!ok || name.empty())
    throw std::runtime_error(_("Unable to download Harlix update!"));
  const fs::path dir = fs::path(DataDir()) / "hxupdate";
  // Comes after the check above, so a failed download leaves the folder of an earlier one alone.
  RecreateDir(dir.string());
  const fs::path file = dir / name;
  try {
    StringToFile(body, file.string());
  } catch (const EFileError& e) {
    throw std::runtime_error(std::string(_("Unable to write Harlix update to the file!")) + "\n" + e.what());
  }
  std::error_code ec;
  // Comparing the sizes catches a file that was written only in part. When file_size fails it
  // returns the largest value, which does not match either.
  if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) != body.size())
    throw std::runtime_error(_("Unable to write Harlix update to the file!"));
  return {file.string(), program};
}

void StartHarlixUpdate(const THarlixUpdate& update) {
  std::string error;
  bool started = false;
  if (update.program) {
    std::error_code ec;
    // The right to execute is added to the existing permissions. If that fails, the program is not
    // started and the system's message goes into the exception below.
    fs::permissions(update.file, fs::perms::owner_exec, fs::perm_options::add, ec);
    if (ec)
      error = ec.message();
    else
      started = Service<IFileOpener>().RunProgram(update.file, error);
  } else {
    started = Service<IFileOpener>().OpenFile(update.file, error);
  }
  if (!started)
    throw std::runtime_error(Format1(_("Unable to start the Harlix update %s!"), update.file) +
                             (error.empty() ? std::string() : "\n" + error));
}

}  // namespace hx
