/*
 * Asks a web site on a background thread which versions of the installed packages and of the
 * program it offers. TVersionCheck copies the settings and owns one TVerCheckThread at a time;
 * that object prepares its curl handles and then starts Execute, which fetches one version per
 * description file, then the program's, and hands everything over in a single handler call. The
 * loops and the transfer callbacks poll terminated_, so a stop takes effect in the middle of a
 * transfer too. A pass that sees the stop ends without calling the handler.
 */
#include "services/download/vercheck.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/env/startup.h"
#include "core/net/http.h"
#include "core/net/transfer.h"
#include "core/util/inifile.h"
#include "core/util/textutil.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Six requests are the first one and at most five redirects.
constexpr int kMaxRequests = 6;
constexpr size_t kMaxAnswer = 64 * 1024;
constexpr long kTimeoutMs = 10000;

std::string Site(const std::string& website) {
  std::string s = Trim(website);
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

}  // namespace

std::vector<std::string> BuildMetaList(const std::string& scriptDir) {
  std::vector<std::string> out;
  std::error_code ec;
  // An error while opening or advancing ends the walk without throwing: a missing folder gives an
  // empty list, and a later error keeps what was found so far.
  for (fs::recursive_directory_iterator it(scriptDir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The ending has nine characters. A file called just ".meta.ini" would leave an empty package
    // name, so the name must be longer.
    if (it->is_regular_file(ec) && name.size() > 9 && SameText(name.substr(name.size() - 9), ".meta.ini"))
      out.push_back(it->path().string());
  }
  // Directory order is unspecified. Sorting fixes the order of the packages and which of two files
  // with the same package name comes first.
  std::sort(out.begin(), out.end());
  return out;
}

std::string ValidVersion(const std::string& body) {
  // Trimming comes first, so a line end after the version does no harm: "2.1\r\n" gives "2.1", but
  // "2.1\r\nmore" still holds a CR and is refused.
  const std::string v = Trim(body);
  if (v.empty() || v[0] < '0' || v[0] > '9' || v.find('\r') != std::string::npos ||
      v.find('<') != std::string::npos)
    return {};
  return v;
}

TVerCheckThread::TVerCheckThread(TVerCheckSettings settings, DoneHandler done)
    : settings_(std::move(settings)), done_(std::move(done)) {
  net::CurlGlobalInit();
  easy_ = curl_easy_init();
  multi_ = curl_multi_init();
  // The proxy is read here, on the GUI thread, with the rest of the settings.
  if (easy_)
    ApplyProxySettings(easy_);
  // Started last, because Execute uses the settings and both handles at once. If a handle could
  // not be created, FetchVersion returns empty answers.
  thread_ = std::thread([this] { Execute(); });
}

TVerCheckThread::~TVerCheckThread() {
  // The thread must be joined before the handles it uses are freed.
  Stop();
  if (easy_)
    curl_easy_cleanup(easy_);
  if (multi_)
    curl_multi_cleanup(multi_);
}

void TVerCheckThread::Stop() {
  // The flag is set before the join, or the join would wait for the whole pass. A second call does
  // nothing more. The handler must not call this: it runs on the thread, and a thread cannot join
  // itself.
  terminated_ = true;
  if (thread_.joinable())
    thread_.join();
}

std::string TVerCheckThread::FetchVersion(const std::string& first) {
  if (first.empty() || settings_.offline || !easy_ || !multi_ || terminated_)
    return {};
  std::string address = first;
  std::string body;
  int status = 0;
  bool ok = false;
  for (int request = 1; request <= kMaxRequests && !terminated_; ++request) {
    // Body, status and location belong to one request; the text of a redirect page must not end up
    // in the final answer.
    body.clear();
    status = 0;
    std::string location;
    net::TransferState state;
    state.onBody = [&body](const char* d, size_t n) {
      // A longer answer is refused, not cut, so no shortened text can pass for a version.
      if (body.size() + n > kMaxAnswer)
        return false;
      body.append(d, n);
      return true;
    };
    state.onHeaderLine = [&status, &location](const std::string& line) {
      // Each status line begins a new header block, so after an interim answer the last block
      // counts. In "HTTP/1.1 302 Found" the blank is at 8 and atoi reads 302.
      if (line.rfind("HTTP/", 0) == 0) {
        const size_t blank = line.find(' ');
        status = blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
        location.clear();
      } else if (line.size() > 9 && SameText(line.substr(0, 9), "Location:")) {
        const size_t blank = line.find(' ');
        location = blank == std::string::npos ? std::string() : Trim(line.substr(blank + 1));
      }
    };
    state.heartbeat = [this] { return terminated_.load(); };
    state.status = [this](SocketReason, const std::string&, int64_t) { return terminated_.load(); };
    state.inactivityLimit = std::chrono::milliseconds(kTimeoutMs);
    state.Install(easy_);
    const std::string agent = "Harlix/" + settings_.fileVer + " (Synapse)";
    curl_easy_setopt(easy_, CURLOPT_URL, address.c_str());
    // Applies to redirect targets as well, since each one is set as the URL of a new request here.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
    curl_easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    // The limit holds for each request, so six slow ones can take about a minute.
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    // The loop follows redirects itself, which lets it count them and check for a stop between
    // them.
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    if (!HttpCAFile().empty())
      curl_easy_setopt(easy_, CURLOPT_CAINFO, HttpCAFile().c_str());
    ok = state.Run(multi_, easy_) == CURLE_OK;
    if (!ok || status < 300 || status > 399 || location.empty())
      break;
    // "//" keeps the current scheme; "/" goes to the first address's scheme, host and port.
    address = ResolveLocation(address, first, location);
  }
  // After a sixth redirect the status is still 3xx, so the result is empty.
  return ok && status == 200 && !terminated_ ? Trim(body) : std::string();
}

void TVerCheckThread::Execute() {
  TVerCheckResult result;
  const std::string site = Site(settings_.website);
  for (const std::string& file : BuildMetaList(settings_.scriptDir)) {
    if (terminated_)
      return;
    std::string name = fs::path(file).filename().string();
    // Cuts the nine characters of ".meta.ini": "geo.meta.ini" gives "geo".
    name = name.substr(0, name.size() - 9);
    TMemIniFile meta(file);
    std::string address = Trim(meta.ReadString("info", "webversion", ""));
    const std::string installed = meta.ReadString("info", "version", "");
    if (address.empty() && !site.empty())
      address = site + "/doku.php/user:skript:" + name + "?current_version";
    const std::string web = ValidVersion(FetchVersion(address));
    // Two folders may describe the same package. The first file's installed version is kept, and a
    // later version from the web replaces the earlier one only when it is not empty.
    auto same = std::find_if(result.packages.begin(), result.packages.end(),
                             [&](const TPackageVersion& p) { return p.name == name; });
    if (same == result.packages.end())
      result.packages.push_back({name, installed, web});
    else if (!web.empty())
      same->web = web;
  }
  if (terminated_)
    return;
  result.hxWebVer =
      site.empty() ? std::string() : ValidVersion(FetchVersion(site + "/doku.php/download?current_version"));
  if (terminated_)
    return;
  if (done_)
    done_(result);
}

TVersionCheck::~TVersionCheck() {
  StopVersionCheck();
}

void TVersionCheck::StartVersionCheck() {
  const TConfigRec& cfg = ConfigRec();
  // Unattended runs check too: the variable only answers dialogs. A run that must ask no outside site turns
  // autoupdate off or names a local site.
  if (!cfg.Autoupdate)
    return;
  TVerCheckSettings s;
  // The maker's site as the package installer takes it: the installation's address, else the setting.
  s.website = Trim(BootSetting("web", "Url", ""));
  if (s.website.empty())
    s.website = cfg.website;
  s.fileVer = GetFileVer();
  s.scriptDir = (fs::path(DataDir()) / "script").string();
  s.offline = cfg.NoDown;
  // The lock is held while the old thread is joined, so the handler must not call
  // StartVersionCheck or StopVersionCheck.
  std::lock_guard<std::mutex> lock(mutex_);
  // Without this reset the new thread would start before the assignment below stops the old one.
  // onDone is copied into the new thread, so it must be set before this call.
  thread_.reset();
  thread_ = std::make_unique<TVerCheckThread>(s, onDone);
}

void TVersionCheck::StopVersionCheck() {
  std::lock_guard<std::mutex> lock(mutex_);
  thread_.reset();
}

}  // namespace hx
