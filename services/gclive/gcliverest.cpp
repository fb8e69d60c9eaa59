/*
 * Sends requests to the Geocaching API and decides what happens when one fails. GCliveRestRAW
 * sends a single request, GCliveRest repeats it until a success, a final status or the user's
 * choice ends the loop, and walkPages calls GCliveRest once for each page. Tokens travel through
 * the store: a login saves them, and GcLiveInit rereads them before each request, so a repeated
 * request picks up the new token. The stop mark outlives the call that set it, so a new operation
 * has to clear it first.
 */
#include "services/gclive/gcliverest.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/base/wait.h"
#include "core/net/http.h"
#include "core/util/dates.h"
#include "core/util/i18n.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gclivelogin.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"

namespace hx {

double GCliveHomeLat = 0, GCliveHomeLon = 0;

namespace {

// Not owned: nothing here deletes it, so whoever registers a dialog keeps it alive until another
// one or null is registered.
IGcliveErrorDialog* errorDialog = nullptr;
bool wantStop = false;
constexpr int kUnattendedRetries = 3;

// One call's view of the dialog: unattended runs retry a counted showing at most three times.
class DialogCall {
 public:
  // A registered dialog is passed over in an unattended run. There the first three showings wait
  // and answer Retry, the fourth answers Cancel; at the usual 25 seconds that is 75 seconds before
  // the request is given up.
  int counted(const std::string& memo, int countDown) {
    if (errorDialog && !UnattendedRun())
      return errorDialog->ShowCounted(memo, countDown);
    std::cerr << memo << "\n";
    if (retries_ >= kUnattendedRetries)
      return kGcCancel;
    ++retries_;
    Service<IWait>().WaitSeconds(countDown);
    return kGcRetry;
  }
  int normal(const std::string& memo) {
    if (errorDialog && !UnattendedRun())
      return errorDialog->ShowNormal(memo);
    std::cerr << memo << "\n";
    return kGcCancel;
  }

 private:
  // Lives as long as one GCliveRest call, so each request, and with it each page of a walk, has
  // its own three retries.
  int retries_ = 0;
};

// Without a "?" find gives npos, and substr then takes the whole path.
std::string withoutQuery(const std::string& path) {
  return path.substr(0, path.find('?'));
}

std::string dashed(std::string path) {
  for (char& c : path)
    if (c == '/')
      c = '-';
  return path;
}

std::string dropSlash(const std::string& path) {
  return !path.empty() && path[0] == '/' ? path.substr(1) : path;
}

}  // namespace

void SetGcliveErrorDialog(IGcliveErrorDialog* dialog) {
  errorDialog = dialog;
}

// A reset of 10 waits 12 seconds and one of 59 waits 61; 0, a negative value or 60 and more give
// 25.
int GcliveCountDown(long long rateReset) {
  return rateReset > 0 && rateReset < 60 ? static_cast<int>(rateReset) + 2 : 25;
}

bool GCliveWantStop() {
  return wantStop;
}

void GCliveClearWantStop() {
  wantStop = false;
}

// The prefix itself stays, so the kind of object can still be read: "v1-geocaches-GC12AB-images"
// with "-GC" becomes "v1-geocaches-GC-images". Without a following "-" everything to the end goes.
void AnomUrl(std::string& path, const std::string& prefix) {
  size_t p = path.find(prefix);
  if (p == std::string::npos)
    return;
  size_t from = p + prefix.size();
  size_t to = path.find('-', from);
  path.erase(from, to == std::string::npos ? std::string::npos : to - from);
}

std::string GCliveAnalyticsPath(const std::string& path) {
  // The slashes must be dashes before the loop, as the prefixes begin with "-" and AnomUrl ends a
  // code at the next one.
  std::string anal = dashed(withoutQuery(dropSlash(path)));
  for (const char* prefix : {"-GC", "-PQ", "-PR", "-BM"})
    AnomUrl(anal, prefix);
  return anal;
}

int GCliveRestRAW(const std::string& method, const std::string& path, const std::string& body,
                  const std::string& mime, std::string& response) {
  response.clear();
  // The bound an earlier call passed must not be taken for the reason of this one, which may send nothing.
  HttpClient().limit = THttpLimit::None;
  const TConfigRec& cfg = ConfigRec();
  // Status 0 without anything sent: GCliveRest treats it like a failed connection. GcLiveInit may
  // run a whole login here, whose own account request passes through this function again.
  if (!cfg.gcliveapi || cfg.NoDown || !GcLiveInit())
    return 0;
  std::string rel = dropSlash(path);
  std::string url = GetApi1Url() + "/" + rel;
  HttpAuthorization = "Bearer " + DecodeURL(GCliveLoginFlow().AccessToken);
  std::string anal = GCliveAnalyticsPath(rel);
  ImportServices().AnalEvent("GCapi", anal);
  // The dumps hold what was asked and answered, never the Authorization value.
  if (cfg.gclivedebug)
    WriteGCliveDump("REQ_" + EncodeURLElement(anal), method + "\r\n" + url + "\r\n" + mime + "\r\n" + body);
  int status = HttpREST(method, url, mime, body, response, GCliveAnswerBounds());
  // Cleared as soon as the answer is in, so the token does not stay set for later requests.
  HttpAuthorization.clear();
  // Indented without a parse: the answer's depth and size are the service's, the dump's are bounded.
  if (cfg.gclivedebug)
    WriteGCliveDump(std::to_string(status) + "_" + EncodeURLElement(dashed(withoutQuery(rel))),
                    ApiDumpText(response));
  return status;
}

// Answers a 2xx status on success, -1 when nothing was tried (a stop is pending or the API is
// disabled), else the status of the last attempt with its answer left in response.
int GCliveRest(const std::string& method, const std::string& path, const std::string& body,
               const std::string& mime, std::string& response) {
  response.clear();
  if (wantStop)
    return -1;
  if (!ConfigRec().gcliveapi) {
    MyErrorMessage(_("Sorry, Geocaching API support is not enabled in your Harlix!"));
    return -1;
  }
  // Both stand outside the loop, so the retries and the one automatic login are counted over all
  // attempts of this call.
  DialogCall dialog;
  bool reloggedIn = false;
  for (;;) {
    int status = GCliveRestRAW(method, path, body, mime, response);
    if (status >= 200 && status < 300)
      return status;
    std::string statusMessage, errorMessage;
    nlohmann::json j = ParseApiJson(response);
    // The two texts stay empty unless the answer is an object holding them as strings; an answer
    // of another shape is still reported by its status and raw text.
    if (j.is_object()) {
      if (auto it = j.find("statusMessage"); it != j.end() && it->is_string())
        statusMessage = it->get<std::string>();
      if (auto it = j.find("errorMessage"); it != j.end() && it->is_string())
        errorMessage = it->get<std::string>();
    }
    std::string line = withoutQuery(dropSlash(path)) + " [" + std::to_string(status) + "] " + statusMessage;
    // An answer past its size or time bound: no failing server, so no automatic retry, only its reason.
    if (status == 0 && HttpClient().limit != THttpLimit::None) {
      int choice = dialog.normal(withoutQuery(dropSlash(path)) + "\r\n\r\n" + HttpClient().errorText);
      // Login repeats the request only when it succeeded; after a failed one the status goes back
      // to the caller.
      if (choice == kGcRetry || (choice == kGcLogin && GcLiveLogin()))
        continue;
      if (choice == kGcCancel)
        wantStop = true;
      return status;
    }
    if (status <= 0 || status >= 500) {
      bool offline = ConfigRec().NoDown;
      std::string memo = std::string(_("Unable connect to Geocaching API server!")) + "\r\n";
      if (offline)
        memo += std::string(_("You have enabled Offline mode! Check Harlix Tools menu, please.")) + "\r\n";
      const THttpClient& client = HttpClient();
      memo += "HTTP error: " + std::to_string(status) + " " + client.resultString + "\r\n";
      memo += "Socket error: " + std::to_string(client.errorCode) + " " + client.errorText + "\r\n";
      memo += "SSL error: " + std::to_string(client.sslErrorCode) + " " + client.sslErrorText;
      if (!errorMessage.empty())
        memo += "\r\n\r\n" + line + "\r\n\r\n" + errorMessage;
      // Waiting cannot end offline mode, so it gets the plain showing; an unattended run then
      // gives up at once instead of waiting three times.
      int choice = offline ? dialog.normal(memo) : dialog.counted(memo, GcliveCountDown(HttpRateReset));
      if (choice == kGcRetry || (choice == kGcLogin && GcLiveLogin()))
        continue;
      return status;
    }
    // This and the next refusal go back without a dialog and without setting the stop mark: the
    // caller deals with them, and GCliveRefusalReason can draw the reason from the answer.
    if (status == 400)
      return status;
    if (status == 403 && path.find("finalcoordinates") != std::string::npos)
      return status;
    if (status == 401 && !reloggedIn) {
      // One new login per call: a service that keeps refusing the new token gets the dialog, not a loop.
      reloggedIn = true;
      // When this login fails the 401 goes on to the dialog below, where the user may still choose
      // to log in.
      if (GcLiveLogin())
        continue;
    }
    std::string memo = line + "\r\n\r\n" + (errorMessage.empty() ? response : errorMessage);
    int choice;
    if (status == 429)
      choice = dialog.counted(
          _("Sorry, number of Geocaching API calls exceed your limit.\r\nJust wait, I'll try it "
            "again after a while."),
          GcliveCountDown(HttpRateReset));
    else
      choice = dialog.normal(memo);
    if (choice == kGcRetry || (choice == kGcLogin && GcLiveLogin()))
      continue;
    if (choice == kGcCancel)
      wantStop = true;
    return status;
  }
}

namespace {

std::string pagingSuffix(const std::string& path, int pageSize) {
  // The skip value is appended by the walk: "v1/x?fields=a" with page size 50 gives
  // "&take=50&skip=", a path without a query begins it with "?".
  return std::string(path.find('?') == std::string::npos ? "?" : "&") + "take=" + std::to_string(pageSize) +
         "&skip=";
}

// The number of elements of a page; -1 when it is no array.
long long pageCount(const std::string& text) {
  const nlohmann::json j = ParseApiJson(text);
  return j.is_array() ? static_cast<long long>(j.size()) : -1;
}

// Walks the pages; page(text, skip, total) for each answer of status 200 that holds elements (the first one
// always). A failed request's answer goes to failed when it is given; more() false stops the
// walk after a page.
int walkPages(TInfoStats& info, const std::string& method, const std::string& path, const std::string& body,
              const std::string& mime, int pageSize, const GCliveFetchPage& page, std::string& first,
              std::string* failed = nullptr, const std::function<bool()>& more = nullptr) {
  std::string suffix = pagingSuffix(path, pageSize);
  int status = GCliveRest(method, path + suffix + "0", body, mime, first);
  // Taken before another request can replace it; the walk keeps the first page's total to its end.
  long long total = HttpTotalCount;
  // Stricter than GCliveRest, which lets every 2xx pass: another success status ends the walk
  // here, and no page is handed out.
  if (status != 200) {
    if (failed)
      *failed = first;
    return status;
  }
  page(first, 0, total);
  // With page size 50, a total of 50 needs no second request, while a total of 120 asks on with
  // skip 50 and 100. A page size of 0 or less must leave here too, as the loop below would not
  // advance.
  if (pageSize <= 0 || pageSize >= total)
    return status;
  const long long end = GClivePlausibleTotal(info, total, pageCount(first), pageSize, path);
  if (more && !more())
    return status;
  IBusy& busy = Busy();
  for (long long skip = pageSize; skip < end; skip += pageSize) {
    // Totals are long long but the progress display takes int, hence the cap at INT32_MAX.
    busy.BusyProgress(static_cast<int>(skip), static_cast<int>(std::min<long long>(total, INT32_MAX)));
    // Breaking off leaves status at the 200 of the last page; the pages handled so far stay
    // handled.
    if (busy.TestBusy())
      break;
    std::string text;
    status = GCliveRest(method, path + suffix + std::to_string(skip), body, mime, text);
    // The pages before this one have already been handed out, so a caller can see a failing status
    // after part of the data was processed.
    if (status != 200) {
      if (failed)
        *failed = text;
      break;
    }
    // An empty page: the service has nothing beyond it, whatever total it named.
    if (pageCount(text) <= 0)
      break;
    page(text, static_cast<int>(skip), total);
    if (more && !more())
      break;
  }
  return status;
}

}  // namespace

// For a page size of 100 and a named total of 250, a full first page gives 250, while one of 30
// elements gives 30 and so no second request. A firstCount of -1 (no array) counts as 0.
long long GClivePlausibleTotal(TInfoStats& info, long long total, long long firstCount, int pageSize,
                               const std::string& path) {
  if (pageSize <= 0)
    return 0;
  // A first page shorter than asked was all the service has: a larger total is no reason to ask on.
  if (firstCount < pageSize)
    return std::min<long long>(total, std::max<long long>(firstCount, 0));
  // Multiplied as long long, since 10000 pages of a large page size would pass int's range.
  const long long most = static_cast<long long>(kGCliveMostPages) * pageSize;
  if (total > most) {
    // snprintf cuts a message with a very long path at the buffer's end instead of writing past
    // it.
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  _("The Geocaching API announced %lld entries for %s; only the first %lld are read."), total,
                  withoutQuery(dropSlash(path)).c_str(), most);
    info.AddWarning(buf);
    return most;
  }
  return total;
}

int GCliveRestPaged(TInfoStats& info, const std::string& method, const std::string& path,
                    const std::string& body, const std::string& mime, int pageSize, std::string& response) {
  // The joined answer is held whole: it may grow no larger than one answer may be.
  const uint64_t bound = GCliveAnswerBounds().maxBody;
  TPagedAnswer pages(bound);
  bool within = true, seen = false;
  std::string first;
  int status = walkPages(
      info, method, path, body, mime, pageSize,
      [&](const std::string& text, int, long long) {
        // Tells a first page that arrived from a first request that failed; only in the second
        // case does the raw answer reach the caller.
        seen = true;
        within = pages.add(text);
      },
      first, nullptr,
      [&] {
        // Asked after a page and before the next request. As false ends the walk, the warning
        // appears once.
        if (!within)
          info.AddWarning(withoutQuery(dropSlash(path)) + ": " + HttpLimitText(THttpLimit::Body, bound, 0) +
                          " " + _("The pages after it were not asked for."));
        return within;
      });
  // A first answer that failed reaches the caller as it came.
  response = seen ? pages.text() : first;
  // When a later page failed, this is its status while response holds the pages joined before it,
  // so check the status before taking response as complete.
  return status;
}

int GCliveRestPagedCall(TInfoStats& info, const std::string& method, const std::string& path,
                        const std::string& body, const std::string& mime, int pageSize,
                        const GCliveFetchPage& handler, std::string* failed) {
  std::string first;
  // Hands each page to handler as it comes and joins nothing, so a long list need not fit in
  // memory at once.
  return walkPages(info, method, path, body, mime, pageSize, handler, first, failed);
}

std::string GCliveRefusalReason(const std::string& response) {
  const nlohmann::json j = ParseApiJson(response);
  // An empty "errorMessage" counts as none, so the caller then gets the whole answer rather than a
  // blank reason.
  if (j.is_object())
    if (auto it = j.find("errorMessage"); it != j.end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  return response;
}

int ZUZUpdateUserType() {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Updating user info"));
  BusyScope scope;
  if (GCliveVer() != 1)
    return 0;
  busy.BusyKind(_("Asking Geocaching API..."));
  std::string answer;
  int status = GCliveRest("GET",
                          "v1/users/me?fields=username,referenceCode,membershipLevelId,homeCoordinates,"
                          "geocacheLimits",
                          "", "", answer);
  nlohmann::json j = ParseApiJson(answer);
  // Up to here no account value has been changed, so a failed request does not wipe the known user
  // name, level or home point.
  if (status != 200 || !j.is_object())
    return 0;
  TConfigRec& cfg = ConfigRec();
  // Follows one or two keys, as in num(j, "homeCoordinates", "latitude"); a missing key, a parent
  // that is no object or a value that is no number gives 0.
  auto num = [](const nlohmann::json& o, const char* a, const char* b = nullptr) -> double {
    const nlohmann::json* p = &o;
    for (const char* k : {a, b}) {
      if (!k)
        break;
      if (!p->is_object() || !p->contains(k))
        return 0;
      p = &(*p)[k];
    }
    return p->is_number() ? p->get<double>() : 0;
  };
  // A level or count beyond int's range is none: converting it would be undefined.
  auto whole = [](double v) { return v >= -2147483648.0 && v < 2147483648.0 ? static_cast<int>(v) : 0; };
  cfg.gcliveusertype = whole(num(j, "membershipLevelId"));
  GCliveHomeLat = num(j, "homeCoordinates", "latitude");
  GCliveHomeLon = num(j, "homeCoordinates", "longitude");
  cfg.gcliveuser =
      j.contains("username") && j["username"].is_string() ? j["username"].get<std::string>() : "";
  // The limits and timeouts are fixed values set here; only the calls left are taken from the
  // answer.
  cfg.gcliveRateLimit = 30;
  cfg.gcliveLiteLimit = 10000;
  cfg.gcliveLiteTimeout = 1440;
  cfg.gcliveLimit = (cfg.gcliveusertype == 2 || cfg.gcliveusertype == 3) ? 16000 : 3;
  cfg.gcliveTimeout = 1440;
  cfg.gcliveLiteLeft = whole(num(j, "geocacheLimits", "liteCallsRemaining"));
  // 0 means that no allowance period runs, so one starts now; a running period keeps its start, or
  // each account read would push its end further away.
  if (cfg.gcliveLiteTS == 0)
    cfg.gcliveLiteTS = NowLocal();
  cfg.gcliveLeft = whole(num(j, "geocacheLimits", "fullCallsRemaining"));
  if (cfg.gcliveTS == 0)
    cfg.gcliveTS = NowLocal();
  // Also 0 when the account was read but could not be stored, although the settings then already
  // hold the new values.
  return GCliveSaveIni(cfg) ? 1 : 0;
}

bool GcLiveInit() {
  TConfigRec& cfg = ConfigRec();
  // Reloads all API settings, so a change made to them without GCliveSaveIni is lost at the next
  // request.
  GCliveLoadIni(cfg);
  TGCliveLogin& flow = GCliveLoginFlow();
  flow.AccessToken = cfg.gclivetoken;
  flow.RefreshToken = cfg.gcliverefresh;
  if (flow.AccessToken.empty())
    GcLiveLogin();
  // Judged by the token rather than by the login's answer; a failed login leaves it empty.
  return !flow.AccessToken.empty();
}

bool GcLiveLogin() {
  TConfigRec& cfg = ConfigRec();
  if (!cfg.gcliveapi)
    return false;
  TGCliveLogin& flow = GCliveLoginFlow();
  // The settings' login button clears the settings' refresh token to have the window shown.
  flow.RefreshToken = cfg.gcliverefresh;
  if (!flow.RefreshToken.empty() && flow.GcLiveRelogin()) {
    cfg.gclivetoken = flow.AccessToken;
    cfg.gcliverefresh = flow.RefreshToken;
    GCliveSaveIni(cfg);
    return true;
  }
  // What a failed refresh left behind must not be taken for the result of the login window. The
  // settings keep their former tokens until the window has succeeded.
  flow.AccessToken.clear();
  flow.RefreshToken.clear();
  IGCliveLoginWindow* loginWindow = GCliveLoginWindow();
  if (!loginWindow || !loginWindow->Login())
    return false;
  cfg.gclivetoken = flow.AccessToken;
  cfg.gcliverefresh = flow.RefreshToken;
  // The new login may belong to another account, so level and name count as unknown until the
  // account is read.
  cfg.gcliveusertype = -1;
  cfg.gcliveuser.clear();
  // Both must hold before ZUZUpdateUserType: its request goes through GcLiveInit, which rereads
  // the store and would start another login if it found no token there.
  if (!GCliveSaveIni(cfg) || cfg.gclivetoken.empty())
    return false;
  ZUZUpdateUserType();
  // The account name fills only an empty owner name; one already set is kept.
  if (cfg.gowner.empty() && !cfg.gcliveuser.empty()) {
    cfg.gowner = cfg.gcliveuser;
    GCliveSaveIni(cfg);
  }
  return true;
}

}  // namespace hx
