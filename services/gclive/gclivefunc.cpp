/*
 * Sends code lists and searches to the Geocaching API and passes the answers to ImportCaches or
 * ImportStatus, which store them. Code lists are worked off in batches taken from the front of a
 * vector, while a search is built by GCLSearchQuery and fetched page by page in
 * ZUZImportCachePaged. The long operations first clear the stop flag an earlier cancel may have
 * left, and test Busy() between requests. The user type and the remaining allowance in ConfigRec
 * decide how much full detail may be asked for.
 */
#include "services/gclive/gclivefunc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geodatabase.h"
#include "core/geo/vocabulary.h"
#include "core/net/http.h"
#include "core/util/dates.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gcliveimport.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"

namespace hx {

namespace {

// Null until registered; ZUZCacheLimit then asks nothing and goes by the remaining allowance.
IGcLiveLimitDialog* limitDialog = nullptr;
// Has to agree with the take=50 written into the requests: a larger batch would ask for more
// caches than one answer may return.
constexpr size_t kBatch = 50;

bool premium() {
  // Types 2 and 3 pass ZUZCacheLimit without a question or a cut. GCLSearchQuery tests the same
  // two values for its size term.
  int t = ConfigRec().gcliveusertype;
  return t == 2 || t == 3;
}

std::vector<std::string> takeBatch(std::vector<std::string>& codes) {
  // 120 codes give batches of 50, 50 and 20. The codes leave the vector before their request is
  // made, so a loop over it ends even if the service answers nothing useful.
  size_t n = std::min(kBatch, codes.size());
  std::vector<std::string> batch(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
  codes.erase(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
  return batch;
}

// Codes go into paths and queries URL-encoded; the commas between them stay.
std::string joinEncoded(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& c : codes)
    out += (out.empty() ? "" : ",") + EncodeURLElement(c);
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : SplitCodes(text))
    out.push_back(l);
  return out;
}

// Each operation is a new long operation: an earlier Cancel of the error dialog ends here.
struct Operation {
  explicit Operation(const char* caption) {
    GCliveClearWantStop();
    Busy().BusyCaption(_(caption));
    Busy().BusyValue("");
    Busy().StartBusy();
  }
  // Runs on each way out, early returns and exceptions included, so StartBusy gets its StopBusy.
  // ZUZUpdateUserType comes first, while the program still shows as busy.
  ~Operation() {
    ZUZUpdateUserType();
    Busy().StopBusy();
  }
  // A copy would call StopBusy a second time for one StartBusy.
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;
};

std::string shortest(double v) {
  char buf[32];
  // Fifteen significant digits hide binary rounding and drop trailing zeros: 0.1 + 0.2 gives "0.3"
  // and 50.0 gives "50".
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace

void SetGcLiveLimitDialog(IGcLiveLimitDialog* dialog) {
  limitDialog = dialog;
}

std::vector<std::string> SplitCodes(const std::string& text) {
  std::vector<std::string> out;
  size_t p = 0;
  // Takes LF and CR LF alike, as Trim removes the CR, and needs no break after the last line.
  // "GC1\r\n\r\n GC2" gives two codes. Case and duplicates are left alone.
  while (p <= text.size()) {
    size_t e = text.find('\n', p);
    std::string l = Trim(text.substr(p, e == std::string::npos ? std::string::npos : e - p));
    if (!l.empty())
      out.push_back(l);
    if (e == std::string::npos)
      break;
    p = e + 1;
  }
  return out;
}

std::string JoinCodes(const std::vector<std::string>& codes) {
  std::string out;
  for (const auto& c : codes)
    out += c + "\r\n";
  return out;
}

std::string GcLiveLimitText() {
  const TConfigRec& cfg = ConfigRec();
  // A TDateTime counts days, so the minutes are divided by 1440: 90 minutes add 0.0625. Without a
  // stored time the wait is counted from now.
  TDateTime reset = (cfg.gcliveTS != 0 ? cfg.gcliveTS : NowLocal()) + cfg.gcliveTimeout / 1440.0;
  std::string when = FormatDateTime("ddddd t", reset);
  char buf[512];
  if (cfg.gcliveLeft > 0)
    std::snprintf(buf, sizeof buf, _("You may download %d caches until %s when the limit will be reset."),
                  cfg.gcliveLeft, when.c_str());
  else
    std::snprintf(buf, sizeof buf,
                  _("You cannot download full cache details until %s when the limit will be reset."),
                  when.c_str());
  return buf;
}

int ZUZCacheLimit(int wanted) {
  // Tested first, so these users see no dialog and get the full number, whatever gcliveLeft says.
  if (premium())
    return wanted;
  if (limitDialog && !UnattendedRun() && !limitDialog->Confirm())
    return 0;
  // With 3 left and 10 wanted the answer is 3. Callers treat zero and below as not allowed, the
  // same as a refusal in the dialog.
  return std::min(ConfigRec().gcliveLeft, wanted);
}

void ZUZUpdateStatus(std::vector<std::string>& codes) {
  Operation op("Geocaching API - Updating status");
  // Taken before the batches shrink the vector; ImportStatus gets this full count along with done,
  // which runs on over the batches.
  int total = static_cast<int>(codes.size());
  int64_t done = 0;
  while (!codes.empty()) {
    std::vector<std::string> batch = takeBatch(codes);
    if (GCliveVer() != 1)
      break;
    Busy().BusyKind(_("Asking Geocaching API..."));
    std::string answer;
    int status =
        GCliveRest("GET",
                   "v1/geocaches?referenceCodes=" + joinEncoded(batch) +
                       "&lite=true&take=50&fields=referenceCode,name,status,geocacheType.id,isPremiumOnly",
                   "", "", answer);
    // A bad request comes back without the error dialog, and this update has no result window: a message
    // says why it stopped.
    if (status == 400)
      MyErrorMessage(std::string(_("The status could not be updated:")) + " " + GCliveRefusalReason(answer));
    if (status != 200 || Busy().TestBusy())
      break;
    // A batch of codes the service does not know answers an empty array: the next batches are still asked.
    // An answer that is no array, or a cancel before the first element, ends the update.
    if (ImportStatus(answer, batch, total, done) <= 0 &&
        (Busy().TestBusy() || !ParseApiJson(answer).is_array()))
      break;
  }
}

void GCLexistsGC(std::vector<std::string>& codes) {
  Busy().BusyValue(_("Verify GC codes"));
  if (GCliveVer() != 1)
    return;
  // Works on a copy and collects apart, because takeBatch empties its vector and the caller's list
  // may change only when each batch has been answered.
  std::vector<std::string> rest = codes, found;
  while (!rest.empty()) {
    std::vector<std::string> batch = takeBatch(rest);
    std::string joined;
    for (const auto& c : batch)
      joined += (joined.empty() ? "" : ",") + c;
    // The plus of "id+" is sent as %2B, since a bare one in a query can be read as a space. The
    // codes are joined first and encoded together with their "codes:" prefix.
    std::string query = "sort=" + EncodeURLElement("id+") + "&q=" + EncodeURLElement("codes:" + joined) +
                        "&fields=referenceCode&take=50&skip=0";
    Busy().BusyKind(_("Asking Geocaching API..."));
    std::string answer;
    int status = GCliveRest("GET", "v1/geocaches/search?" + query, "", "", answer);
    // A bad request comes back without the error dialog: the unchanged list alone would not say that the
    // codes went unchecked.
    if (status == 400)
      MyErrorMessage(std::string(_("The codes could not be checked:")) + " " + GCliveRefusalReason(answer));
    nlohmann::json j = ParseApiJson(answer);
    if (status != 200 || Busy().TestBusy() || !j.is_array())
      return;  // the caller's list stays as it was
    // The result holds what the service returned, in its order; codes it does not know are simply
    // missing from it.
    for (const auto& e : j)
      if (e.contains("referenceCode") && e["referenceCode"].is_string())
        found.push_back(e["referenceCode"].get<std::string>());
  }
  codes = found;
}

void ZUZUpdateListing2(TInfoStats& info, std::vector<std::string>& codes, int mode) {
  // Declared before the savepoint guard and therefore destroyed after it: the savepoint ends
  // before ZUZUpdateUserType is called.
  Operation op("Geocaching API - Updating listing");
  // Only full detail counts against the allowance; the lite and search modes skip the question and
  // the cut.
  if (mode <= kGcModeFull) {
    int allowed = ZUZCacheLimit(static_cast<int>(codes.size()));
    if (allowed <= 0)
      return;
    if (static_cast<size_t>(allowed) < codes.size())
      codes.erase(codes.begin(), codes.end() - allowed);
  }
  // Counted after the cut, so the total is what will really be asked for.
  int total = static_cast<int>(codes.size());
  int64_t done = 0;
  if (GCliveVer() != 1 || codes.empty())
    return;
  // One savepoint around the batches, as around a file import: one commit at the end instead of one per
  // batch of 50, which halved the rate. What was imported before a cancel or a failed batch stays.
  TReleaseGuard all(GeoDB(), "gclupdlistings");
  while (!codes.empty()) {
    std::vector<std::string> batch = takeBatch(codes);
    std::string lite = mode <= kGcModeFull ? "false" : "true";
    std::string fields = mode <= kGcModeFull     ? kGcliveFullFields
                         : mode == kGcModeSearch ? "referenceCode"
                                                 : kGcliveBasicFields;
    Busy().BusyKind(_("Asking Geocaching API..."));
    std::string answer;
    int status = GCliveRest(
        "GET",
        "v1/geocaches?referenceCodes=" + joinEncoded(batch) + "&lite=" + lite + "&take=50&fields=" + fields,
        "", "", answer);
    // A bad request comes back without the error dialog: the result window says why the update stopped.
    if (status == 400)
      info.AddWarning(std::string(_("Updating listings failed:")) + " " + GCliveRefusalReason(answer));
    // The cancel is tested after the answer too, so a batch that arrives during a cancel is not
    // imported.
    if (status != 200 || Busy().TestBusy())
      break;
    ImportCaches(info, answer, batch, total, done);
  }
}

void ZUZUpdateListing(TInfoStats& info, std::vector<std::string>& codes, bool lite) {
  ZUZUpdateListing2(info, codes, lite ? kGcModeLite : kGcModeFull);
}

int ZUZImportCachePaged(TInfoStats& info, const std::string& query) {
  Busy().BusyKind(_("Asking Geocaching API..."));
  int64_t done = 0;
  std::string answer;
  int status = GCliveRest("GET", "v1/geocaches/search?" + query + "&take=50&skip=0", "", "", answer);
  // Copied at once, before a request for a further page can replace the global value.
  long long total = HttpTotalCount;
  // Gives -1 for an answer that is no array and 0 for an empty page; the page loop stops at both.
  auto elements = [](const std::string& text) -> long long {
    const nlohmann::json j = ParseApiJson(text);
    return j.is_array() ? static_cast<long long>(j.size()) : -1;
  };
  // Limited to the int range for display only. The full total is still used for the page bound and
  // the missing count.
  const int shownTotal = static_cast<int>(std::min<long long>(total, INT32_MAX));
  if (status == 200) {
    // A search asks for no particular codes, so ImportCaches gets an empty list of them.
    std::vector<std::string> none;
    ImportCaches(info, answer, none, shownTotal, done);
    // The named total is checked against the first page before it bounds the loop. An end of 120
    // leads to requests with skip 50 and 100, three pages with the first.
    const long long end = GClivePlausibleTotal(info, total, elements(answer), 50, "v1/geocaches/search");
    for (long long skip = 50; skip < end; skip += 50) {
      Busy().BusyProgress(static_cast<int>(skip), shownTotal);
      if (Busy().TestBusy())
        break;
      // Overwrites status, so the return value and the warning below speak of the last request
      // made, not of the first.
      status = GCliveRest("GET", "v1/geocaches/search?" + query + "&take=50&skip=" + std::to_string(skip), "",
                          "", answer);
      // An empty page: the service has no more, whatever total it named.
      if (status != 200 || elements(answer) <= 0)
        break;
      ImportCaches(info, answer, none, shownTotal, done);
    }
  }
  // A bad request comes back without the error dialog: the result window says why the search stopped.
  if (status == 400)
    info.AddWarning(std::string(_("Searching caches failed:")) + " " + GCliveRefusalReason(answer));
  // Called here because ZUZGetListing uses a plain BusyScope, not an Operation, whose destructor
  // would do it.
  ZUZUpdateUserType();
  // Also reached after a cancel or a failed page: with 120 named and 70 done, 50 are reported
  // missing.
  if (done < total) {
    info.AddWarning(_("Some caches has been ignored!"));
    info.AddDetail("Missing: " + std::to_string(total - done) + "<br>");
  }
  return status;
}

std::string GCLSearchQuery(const TGCLSearch& s) {
  // ZUZGetListing applies the same rule to decide on the limit check. Both must stay alike, or
  // full detail could be requested without that check.
  int mode = s.mode == kGcModeFull && s.islite ? kGcModeLite : s.mode;
  std::vector<std::string> terms;
  // Without a positive radius the coordinates are ignored. The radius is cut to whole kilometres:
  // 50.125, 14.5 and 2.9 give "loc:[50.125,14.5]+radius:2km".
  if (s.cr > 0)
    terms.push_back("loc:[" + shortest(s.cx) + "," + shortest(s.cy) +
                    "]+radius:" + std::to_string(static_cast<int64_t>(std::trunc(s.cr))) + "km");
  if (!s.Country.empty())
    terms.push_back("co:" + s.Country);
  if (!s.State.empty())
    terms.push_back("st:" + s.State);
  if (std::vector<std::string> names = lines(s.notfoundby); !names.empty()) {
    std::string t;
    // One name per line, each negated on its own: "A" and "B" give "fby:not(A),not(B)".
    for (const auto& n : names)
      t += (t.empty() ? "" : ",") + ("not(" + n + ")");
    terms.push_back("fby:" + t);
  }
  if (std::string v = Trim(s.foundbyuser); !v.empty())
    terms.push_back("fby:" + v);
  if (std::string v = Trim(s.geocachename); !v.empty())
    terms.push_back("name:" + v);
  int level = ConfigRec().gcliveusertype;
  // For this user type the difficulty, terrain and type terms are fixed, and the types chosen in
  // the search are not read.
  if (level == 1) {
    terms.push_back("diff:1,1.5+terr:1,1.5");
    terms.push_back("type:2,6,453,7005");
  } else if (std::vector<std::string> types = lines(Trim(s.cachetypes)); !types.empty()) {
    std::string t;
    for (const auto& n : types)
      t += (t.empty() ? "" : ",") + std::to_string(GetIDbyCacheType(NormalizeCacheType(n)));
    terms.push_back("type:" + t);
  }
  // For other user types a chosen size is left out of the query without a message.
  if (level == 2 || level == 3) {
    if (std::vector<std::string> sizes = lines(Trim(s.cachesizes)); !sizes.empty()) {
      std::string t;
      for (const auto& n : sizes)
        t += (t.empty() ? "" : ",") + std::to_string(GetIDbyCacheSize(n));
      terms.push_back("size:" + t);
    }
  }
  // Any value besides 0 and 1 adds no term, so the search does not filter by it; pmo below works
  // the same way.
  if (s.available == 0)
    terms.push_back("ia:false");
  else if (s.available == 1)
    terms.push_back("ia:true");
  if (s.pmo == 0)
    terms.push_back("lvl:basic");
  else if (s.pmo == 1)
    terms.push_back("lvl:premium");
  if (s.hasNote)
    terms.push_back("hn");
  if (s.hasCorrected)
    terms.push_back("hcc");
  if (std::string v = Trim(s.hiddenby); !v.empty())
    terms.push_back("hby:" + v);
  if (std::string v = Trim(s.nothiddenby); !v.empty())
    terms.push_back("hby:not(" + v + ")");
  // Joined with a plain "+" and encoded once as a whole at the end. Terms must therefore be added
  // unencoded, or their "%" would be encoded again.
  std::string q;
  for (const auto& t : terms)
    q += (q.empty() ? "" : "+") + t;
  std::string fields = mode == kGcModeLite     ? kGcliveBasicFields
                       : mode == kGcModeSearch ? "referenceCode"
                                               : kGcliveFullFields;
  return "sort=" + EncodeURLElement("id+") + "&lite=" + (mode == kGcModeFull ? "false" : "true") +
         "&q=" + EncodeURLElement(q) + "&fields=" + fields;
}

void ZUZGetListing(TInfoStats& info, const TGCLSearch& search) {
  GCliveClearWantStop();
  Busy().BusyCaption(_("Geocaching API - Searching caches"));
  Busy().BusyValue("");
  BusyScope scope;
  int mode = search.mode == kGcModeFull && search.islite ? kGcModeLite : search.mode;
  // The number of hits is not known yet, so the largest int is asked for and only the sign of the
  // answer matters: zero means refused or nothing left.
  if (mode == kGcModeFull && ZUZCacheLimit(2147483647) <= 0)
    return;
  if (GCliveVer() != 1)
    return;
  // One commit for the whole search, as for a listing update.
  TReleaseGuard all(GeoDB(), "gclsearch");
  ZUZImportCachePaged(info, GCLSearchQuery(search));
}

std::string ZUZGetUserIDRef(const std::string& name) {
  std::string answer;
  // A failed request and an unknown name both give an empty string, and no message is shown here.
  if (GCliveRest("GET", "v1/users?usernames=" + EncodeURLElement(name) + "&fields=username,referenceCode", "",
                 "", answer) != 200)
    return "";
  nlohmann::json j = ParseApiJson(answer);
  // The array is tested for being empty before its first element is read. Only that first user
  // counts.
  if (!j.is_array() || j.empty() || !j[0].contains("referenceCode") || !j[0]["referenceCode"].is_string())
    return "";
  return j[0]["referenceCode"].get<std::string>();
}

}  // namespace hx
