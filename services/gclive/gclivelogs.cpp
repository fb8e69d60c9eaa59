/*
 * Downloads logs through version 1 of the Geocaching API and hands them page by page to
 * ImportLogs, for one cache or for one user. ZUZGetLogs runs its own page loop. The user path goes
 * through GCliveRestPagedCall, which gives its pages to PagedCallLogsEx; there, codes the database
 * lacks get a placeholder before the logs are imported and a listing update afterwards. A complete
 * run for the configured user moves a stamp, from which ZUZUpdateUserLogs reckons where its next
 * request starts.
 */
#include "services/gclive/gclivelogs.h"

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/net/http.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/formatsettings.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliveimport.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gcliverest.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"

namespace hx {

// Both paths depend on geocacheCode: without it ZUZGetLogs would drop every log as foreign and
// PagedCallLogsEx would create no placeholders.
const char* const kGcliveLogFields =
    "geocacheCode,isArchived,referenceCode,loggedDate,geocacheLogType.id,owner.username,ownerCode,text";

namespace {

// Opens the query string, so whatever is appended to it has to start with "&". Archived logs are
// asked for too, which is why PagedCallLogsEx has to test isArchived.
constexpr const char* kUserLogTypes = "?includeArchived=true&logTypes=2,3,4,5,7,9,10,11,22,23,45,46,47,74";

using Steady = std::chrono::steady_clock;

// The details are HTML, so the name is escaped. detailsEnd closes the block; ZUZGetLogs leaves it
// open when the cache is unknown, and FileCount then stays as it was.
void detailsHead(TInfoStats& info, const std::string& name) {
  info.AddDetail("");
  info.AddDetail("Name: <b>" + HtmlEscaped(name) + "</b><br>");
  info.AddDetail("Type: Geocaching API<br>");
}

void detailsEnd(TInfoStats& info, Steady::time_point start) {
  info.AddDetail("<b>OK</b><br>");
  ++info.FileCount;
  double secs = std::chrono::duration<double>(Steady::now() - start).count();
  info.AddDetail("Duration: " + FormatFloat("0.0", secs) + "s<p>");
}

// The code comes from the service's answer, so it is bound as a parameter and not pasted into the
// SQL.
bool inDatabase(const std::string& code) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":gc", code);
  return db.GetTableValue("SELECT count(*) FROM geocache WHERE id=:gc LIMIT 1") > 0;
}

// The codes the database lacks get a record of defaults, so that their logs have a cache to belong to.
void createMissing(TInfoStats& info, const std::set<std::string>& missing) {
  for (const std::string& code : missing) {
    TGeo geo;
    geo.SetDefault();
    geo.SetID(code);
    geo.Save();
    info.AddGCNewlist(code);
    MarkPlaceholder(code);
  }
}

}  // namespace

// Answers the counter that ImportLogs keeps across the pages. A failed request only ends the loop:
// pages imported before it still count and are still refined, so the result alone does not tell a
// failure from a short list.
int ZUZGetLogs(TInfoStats& info, const std::string& id, int numlogs, bool stoponfound, bool refine) {
  if (id.empty())
    return 0;
  auto start = Steady::now();
  ++info.gccount;
  detailsHead(info, id);
  IBusy& busy = Busy();
  busy.BusyValue2(id);
  BusyScope scope;
  TReleaseGuard savepoint(GeoDB(), "gclgetlog");
  TGeo geo;
  geo.LoadFoundByGC(id);
  if (geo.Key() == 0) {
    char buf[256];
    std::snprintf(buf, sizeof buf, _("%s: not exists in database"), id.c_str());
    info.AddWarning(buf);
    return 0;
  }
  int counter = 0;
  if (GCliveVer() == 1 && !GCliveWantStop()) {
    // A limit below 50 shrinks the page itself; 0 means no limit. Larger limits are tested only
    // between pages: with 120, and every log counted, the loop ends after the third page at 150.
    int page = numlogs >= 1 && numlogs < 50 ? numlogs : 50;
    long long skip = 0, total = 0;
    do {
      busy.BusyKind(_("Asking Geocaching API..."));
      std::string answer;
      int status =
          GCliveRest("GET",
                     "v1/geocaches/" + EncodeURLElement(id) + "/geocachelogs?skip=" + std::to_string(skip) +
                         "&take=" + std::to_string(page) + "&fields=" + kGcliveLogFields,
                     "", "", answer);
      // A bad request comes back without the error dialog: the result window says why the logs stopped.
      if (status == 400)
        info.AddWarning(id + ": " + _("Downloading logs failed:") + " " + GCliveRefusalReason(answer));
      if (status != 200)
        break;
      busy.BusyKind(_("Importing..."));
      nlohmann::json logs = ParseApiJson(answer);
      // An empty page: the service has no more logs, whatever total it named.
      if (!logs.is_array() || logs.empty())
        break;
      // The total is taken from the first page only. With a total of 120 and pages of 50, skip
      // runs 0, 50, 100 and the loop ends at 150.
      if (skip == 0)
        total = GClivePlausibleTotal(info, HttpTotalCount, static_cast<long long>(logs.size()), page,
                                     "v1/geocaches/geocachelogs");
      // The logs of another cache than the one asked about answer nothing of this request.
      nlohmann::json mine = nlohmann::json::array();
      for (nlohmann::json& l : logs)
        if (l.is_object() && l.contains("geocacheCode") && l["geocacheCode"].is_string() &&
            SameText(l["geocacheCode"].get<std::string>(), id))
          mine.push_back(std::move(l));
      bool stopped = ImportLogs(info, mine, &geo, counter, stoponfound);
      if ((numlogs != 0 && counter >= numlogs) || stopped)
        break;
      skip += page;
      busy.BusyProgress(static_cast<int>(std::min<long long>(skip, INT32_MAX)),
                        static_cast<int>(std::min<long long>(total, INT32_MAX)));
      // Tested after the import, so a cancel keeps the page that has just arrived.
      if (busy.TestBusy())
        break;
    } while (skip < total);
  }
  if (refine) {
    const TConfigRec& cfg = ConfigRec();
    info.logcountdel += geo.RefineLogs(cfg.logcount, cfg.logown, cfg.logimp, cfg.savelog);
  }
  detailsEnd(info, start);
  return counter;
}

// False only when the page is no JSON array; the caller then treats the whole run as incomplete.
// An empty array is a success.
bool PagedCallLogsEx(TInfoStats& info, const std::string& page) {
  Busy().BusyKind(_("Importing..."));
  nlohmann::json logs = ParseApiJson(page);
  if (!logs.is_array())
    return false;
  std::set<std::string> missing;
  for (nlohmann::json& l : logs) {
    // Archived logs create no placeholder and add no code to the list, but they stay in the array
    // and still reach ImportLogs.
    if (!l.is_object() ||
        (l.contains("isArchived") && l["isArchived"].is_boolean() && l["isArchived"].get<bool>()))
      continue;
    if (!l.contains("geocacheCode") || !l["geocacheCode"].is_string())
      continue;
    std::string code = UpperCase(l["geocacheCode"].get<std::string>());
    l["geocacheCode"] = code;  // the logs then find their cache's row
    info.AddGClist(code);
    if (!inDatabase(code))
      missing.insert(code);
  }
  // Has to come before ImportLogs, so that each new code already has its row. The set holds a code
  // once, however many logs of the page name it.
  createMissing(info, missing);
  Busy().BusyCaption(_("Geocaching API - Getting your Finds"));
  // A cache object of its own makes the found-date rule apply to each log's cache.
  TGeo cache;
  int off = -1;
  ImportLogs(info, logs, &cache, off, false);
  // Only the placeholders made for this page are filled with a listing here; caches the database
  // already held are not updated.
  if (!missing.empty()) {
    std::vector<std::string> codes(missing.begin(), missing.end());
    ZUZUpdateListing(info, codes, ConfigRec().gcliveDefLite);
  }
  return true;
}

// True only when the whole list arrived. With both dates 0 no date filter is sent; with only after
// given, the range ends seven days from now.
bool ZUZGetUserLogsEx(TInfoStats& info, const std::string& user, TDateTime after, TDateTime before) {
  // Taken before the first request: this becomes the new stamp, so logs written while the download
  // runs lie after it and are not missed next time.
  TDateTime started = NowLocal();
  auto start = Steady::now();
  GCliveClearWantStop();
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Getting your Finds"));
  {
    char buf[512];
    std::snprintf(buf, sizeof buf, _("Finds of user: %s"), user.c_str());
    busy.BusyValue(buf);
  }
  BusyScope scope;
  TConfigRec& cfg = ConfigRec();
  bool own = user == cfg.gcliveuser;
  bool complete = false;
  {
    TReleaseGuard savepoint(GeoDB(), "gclgetlog");
    if (GCliveVer() == 1) {
      detailsHead(info, user);
      // An empty reference for another user means no request is sent; complete stays false and the
      // warning below is given.
      std::string ref = own ? "me" : ZUZGetUserIDRef(user);
      std::string dates;
      if (after != 0 || before != 0) {
        if (before == 0)
          before = NowLocal() + 7;
        dates = "&afterDate=" + FormatDateTime("yyyy-mm-dd", after) +
                "&beforeDate=" + FormatDateTime("yyyy-mm-dd", before);
      }
      if (!ref.empty()) {
        std::string path = "v1/users/" + EncodeURLElement(ref) + "/geocachelogs" + kUserLogTypes + dates +
                           "&fields=" + kGcliveLogFields;
        busy.BusyKind(_("Asking Geocaching API..."));
        // Complete only when every page up to the total arrived and was imported: a cancel or a failed
        // page leaves the stamp where it was, so that the next update asks for those logs again.
        bool allImported = true;
        long long reached = 0, total = 0;
        std::string failed;
        int status = GCliveRestPagedCall(
            info, "GET", path, "", "", 50,
            [&](const std::string& page, int skip, long long count) {
              total = count;
              if (!PagedCallLogsEx(info, page))
                allImported = false;
              // The end of this page's range, using the same 50 as the call. With a total of 120,
              // stopping after two pages gives 100 and counts as incomplete; the third page gives
              // 150.
              reached = skip + 50;
            },
            &failed);
        complete = status == 200 && allImported && reached >= total && !GCliveWantStop();
        // A bad request comes back without the error dialog: the result window gives the service's reason.
        if (status == 400)
          info.AddWarning(std::string(_("Downloading logs failed:")) + " " + GCliveRefusalReason(failed));
      }
      if (!complete)
        info.AddWarning(own ? _("Not all of your logs arrived: the next update asks for them again.")
                            : _("Not all of the user's logs arrived."));
    }
    savepoint.release();
  }
  // The stamp moves only for the configured user and only after a complete run, once the savepoint
  // of the logs is released. It goes to the settings record and to the database's metadata.
  if (own && complete) {
    cfg.gcliveMyfindsTS = started;
    MetadataWrite("MyFindsTS", FloatToStr(started, TFormatSettings{}));
  }
  GCliveSaveIni(cfg);
  detailsEnd(info, start);
  return complete;
}

int ZUZGetUserLogs(TInfoStats& info, const std::string& user) {
  ZUZGetUserLogsEx(info, user, 0, 0);
  return 0;
}

// The open database's own stamp comes first; the settings' stamp serves when no database is open
// or its text is missing or does not parse. The text is read with the same default format settings
// it was written with.
TDateTime MyFindsStamp() {
  std::string stored = CacheDB ? MetadataRead("MyFindsTS") : "";
  double value = 0;
  if (!stored.empty() && TryStrToFloat(stored, value, TFormatSettings{}))
    return value;
  return ConfigRec().gcliveMyfindsTS;
}

// For the configured user the request reaches back 31 days before the stamp (1 + 30) with API
// version 1, so logs from that span are asked for again. For other users after stays 0 and the
// whole list is fetched. The answer is 0 whatever the outcome.
int ZUZUpdateUserLogs(TInfoStats& info, const std::string& user) {
  TDateTime after = 0;
  if (SameText(user, ConfigRec().gcliveuser)) {
    after = MyFindsStamp() - 1;
    if (GCliveVer() == 1)
      after -= 30;
  }
  ZUZGetUserLogsEx(info, user, after, 0);
  return 0;
}

}  // namespace hx
