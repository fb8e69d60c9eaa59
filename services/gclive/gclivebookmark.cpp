/*
 * Keeps the user's own lists in bookmark.txt and carries cache codes between the service's lists,
 * the database and the working list. A change to the file reads it whole, alters the lines in
 * memory and writes it whole again. A service list comes in through ZUZGetBookmark as text, which
 * ZUZLoadBookmark and ZUZImportBookmark split into codes: the first shows the caches the database
 * holds, the second creates and downloads those it lacks. Requests are sent only for API version
 * 1, and GCliveWantStop carries a cancel from one step to the next.
 */
#include "services/gclive/gclivebookmark.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/codes.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/replacefile.h"
#include "core/util/textutil.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliveimport.h"
#include "services/gclive/gclivejson.h"
#include "services/gclive/gcliverest.h"
#include "services/import/importinfo.h"

namespace hx {

namespace fs = std::filesystem;

namespace {

// Set by SetGcBookmarkChooser and not deleted here, so the registered object must outlive its use.
// Null counts as a cancelled choice.
IGcBookmarkChooser* chooser = nullptr;
constexpr size_t kAddBatch = 100;
// Follows the encoded user reference, so its "?" opens the query. LoadBookmarkLists reads just the
// fields named here; a new field of TBookmarkRec has to be asked for here too.
constexpr const char* kListQuery =
    "/lists?types=wl,fl,il,bm&fields=referenceCode,name,description,isPublic,isShared,count";

// A name on one line: a line break would split the file's line.
std::string oneLine(std::string text) {
  // CR and LF each become a space, so a break inside the text leaves two spaces while one at the
  // end is trimmed away.
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return Trim(text);
}

// A member that is absent, null or of another type gives an empty string. The contains test has to
// come first, because the const operator[] must not be used with a missing key.
std::string jsonText(const nlohmann::json& o, const char* key) {
  return o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : "";
}

bool bookmarkInDatabase(const std::string& code) {
  TSQLiteDatabase& db = GeoDB();
  // The code is bound as a parameter and does not become SQL text, so a quote in it cannot change
  // the statement. count(*) answers a row even without a match, hence the comparison with 0.
  db.AddParamText(":gc", code);
  return db.GetTableValue("SELECT count(*) FROM geocache WHERE id=:gc LIMIT 1") > 0;
}

}  // namespace

std::string BookmarkFileName() {
  return (fs::path(DataDir()) / "bookmark.txt").string();
}

TCustomBookmarks ReadBookmarkFile() {
  TCustomBookmarks out;
  std::ifstream in(BookmarkFileName(), std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first "=" separates, so a name may hold more of them. The file is read in binary,
    // which leaves the CR on the line for oneLine to remove: " gc1 = My list\r" gives "GC1" and
    // "My list". A line without "=" is a code with an empty name.
    size_t eq = line.find('=');
    std::string code = UpperCase(Trim(line.substr(0, eq)));
    // Blank lines and lines that begin with "=" are dropped here and so vanish from the file at
    // the next write.
    if (code.empty())
      continue;
    out.emplace_back(code, eq == std::string::npos ? "" : oneLine(line.substr(eq + 1)));
  }
  return out;
}

// Code and name are written as they come. The caller sees to it that neither holds a line break
// and the code no "=", or the line would read back differently.
bool WriteBookmarkFile(const TCustomBookmarks& lists) {
  // Replaced whole, with its permissions: the user's hand-entered lists survive a failed write.
  const std::string file = BookmarkFileName();
  std::string text;
  for (const auto& [code, name] : lists)
    text += code + '=' + name + "\r\n";
  const bool ok = ReplaceFileContent(fs::path(file), text);
  if (!ok) {
    MyErrorMessage(std::string(_("Cannot write the file:")) + " " + file);
  }
  return ok;
}

bool AddCustomBookmark(const std::string& code, const std::string& name) {
  TCustomBookmarks lists = ReadBookmarkFile();
  std::string c = UpperCase(Trim(code)), n = oneLine(name);
  // Both sides are trimmed and upper-case, as ReadBookmarkFile does the same to the stored codes:
  // "gc1" finds the line of "GC1". If the file holds a code twice, the first line gets the new
  // name.
  auto it = std::find_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == c; });
  if (it != lists.end())
    it->second = n;
  else
    lists.emplace_back(c, n);
  return WriteBookmarkFile(lists);
}

bool RemoveCustomBookmark(const std::string& code) {
  TCustomBookmarks lists = ReadBookmarkFile();
  std::string c = UpperCase(Trim(code));
  // Removes each line with the code, duplicates included. A code that is not there still rewrites
  // the file, and the result tells only whether the write worked.
  lists.erase(std::remove_if(lists.begin(), lists.end(), [&](const auto& l) { return l.first == c; }),
              lists.end());
  return WriteBookmarkFile(lists);
}

std::string CheckCustomBookmark(const std::string& name, std::string& code) {
  // The caller's code is changed even when the name is then refused.
  code = UpperCase(Trim(code));
  if (Trim(name).empty())
    return _("Enter some name for your Custom Bookmark, please!");
  // "=" separates the code from the name in bookmark.txt.
  if (!IsvalidID(code) || code.find('=') != std::string::npos)
    return _("Enter valid ID value, please!");
  return "";
}

std::vector<TBookmarkRec> LoadBookmarkLists(TInfoStats& info, const std::string& userRef, bool withCustom) {
  std::vector<TBookmarkRec> out;
  if (withCustom)
    for (const auto& [code, name] : ReadBookmarkFile()) {
      TBookmarkRec r;
      r.guid = code;
      r.name = name;
      r.count = -1;
      r.custom = true;
      out.push_back(r);
    }
  // Returns out rather than an empty vector, here and at the later exits, so the hand-entered
  // lists are kept.
  if (GCliveVer() != 1 || userRef.empty())
    return out;
  std::string answer;
  const int status =
      GCliveRestPaged(info, "GET", "v1/users/" + EncodeURLElement(userRef) + kListQuery, "", "", 50, answer);
  if (status != 200) {
    // A bad request comes back without the error dialog: its reason is for the user all the same.
    if (status == 400)
      MyErrorMessage(std::string(_("The bookmark lists could not be read:")) + " " +
                     GCliveRefusalReason(answer));
    return out;
  }
  nlohmann::json j = ParseApiJson(answer);
  if (!j.is_array())
    return out;
  for (const nlohmann::json& e : j) {
    if (!e.is_object())
      continue;
    TBookmarkRec r;
    r.guid = jsonText(e, "referenceCode");
    r.name = jsonText(e, "name");
    r.desc = jsonText(e, "description");
    // The type is tested before get<bool>(), which throws on null or a string; such a value reads
    // as false.
    r.pub = e.contains("isPublic") && e["isPublic"].is_boolean() && e["isPublic"].get<bool>();
    r.shared = e.contains("isShared") && e["isShared"].is_boolean() && e["isShared"].get<bool>();
    r.count = e.contains("count") && e["count"].is_number_integer() ? e["count"].get<int>() : 0;
    out.push_back(r);
  }
  return out;
}

std::vector<TBookmarkRec> LoadUserBookmarkLists(TInfoStats& info, const std::string& userName) {
  if (GCliveVer() != 1)
    return {};
  std::string ref = ZUZGetUserIDRef(userName);
  if (ref.empty())
    return {};
  // Without the hand-entered lists, which belong to the local user and not to the one asked for.
  return LoadBookmarkLists(info, ref, false);
}

void SetGcBookmarkChooser(IGcBookmarkChooser* value) {
  chooser = value;
}

std::string ZUZSelectBookmark() {
  std::string code;
  // The order matters: the pointer is tested before its use, and an unattended run stops before a
  // window opens that nobody would answer.
  if (!chooser || UnattendedRun() || !chooser->Choose(code))
    return "";
  return Trim(code);
}

std::string ZUZGetBookmark(TInfoStats& info, const std::string& list) {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Loading Bookmark"));
  BusyScope scope;
  std::string out;
  if (GCliveVer() != 1)
    return out;
  busy.BusyKind(_("Asking Geocaching API..."));
  std::string answer;
  const int status =
      GCliveRestPaged(info, "GET", "v1/lists/" + EncodeURLElement(list) + "/geocaches?fields=referenceCode",
                      "", "", 50, answer);
  // Failure returns the same empty text as a list without caches; a caller cannot tell them apart
  // by the result.
  if (status != 200) {
    // A bad request comes back without the error dialog: its reason is for the user all the same.
    if (status == 400)
      MyErrorMessage(std::string(_("The list's caches could not be read:")) + " " +
                     GCliveRefusalReason(answer));
    return out;
  }
  nlohmann::json j = ParseApiJson(answer);
  if (!j.is_array())
    return out;
  for (const nlohmann::json& e : j)
    if (e.is_object()) {
      // Elements without a code are skipped, so the text has no blank lines. The separator goes
      // before each code but the first: two codes give "GC1\r\nGC2" with no break at the end.
      std::string code = jsonText(e, "referenceCode");
      if (!code.empty())
        out += (out.empty() ? "" : "\r\n") + code;
    }
  return out;
}

void ZUZAddToBookmark(std::vector<std::string>& codes, const std::string& list) {
  if (GCliveWantStop())
    return;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Adding to Bookmark"));
  BusyScope scope;
  if (GCliveVer() != 1)
    return;
  while (!codes.empty() && !GCliveWantStop() && !busy.TestBusy()) {
    size_t n = std::min(kAddBatch, codes.size());
    // The body is JSON: each code as a JSON string, whatever it holds.
    nlohmann::json body = nlohmann::json::array();
    for (size_t i = 0; i < n; ++i)
      body.push_back(codes[i]);
    // Removed before the request goes out, so a refused batch is not sent again and the loop comes
    // to an end. 250 codes go as 100, 100 and 50; after a cancel the unsent ones are still in the
    // vector.
    codes.erase(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(n));
    busy.BusyKind(_("Asking Geocaching API..."));
    std::string answer;
    const int status = GCliveRest("POST", "v1/lists/" + EncodeURLElement(list) + "/bulkgeocaches",
                                  body.dump(), "application/json", answer);
    // A bad request comes back without the error dialog: its reason is for the user all the same.
    if (status == 400)
      MyErrorMessage(std::string(_("The caches could not be added to the list:")) + " " +
                     GCliveRefusalReason(answer));
  }
}

void ZUZAddToBookmarkList(const std::string& codes, const std::string& list) {
  std::vector<std::string> v = SplitCodes(codes);
  ZUZAddToBookmark(v, list);
}

TBookmarkLoad ZUZLoadBookmark(TInfoStats& info, const std::string& list) {
  std::vector<std::string> codes = SplitCodes(ZUZGetBookmark(info, list));
  TBookmarkLoad result;
  if (GCliveWantStop())
    return result;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Loading Bookmark"));
  BusyScope scope;
  if (codes.empty())
    return result;
  result.listed = codes.size();
  // Cleared only once codes have arrived and no stop is wanted, so a failed or empty download
  // leaves the working list as it was.
  MainWindow().ListClear();
  for (const std::string& code : codes) {
    TGeo geo;
    geo.LoadByGC(code);
    // A key of 0 means the database has no such cache. With five codes of which three are known,
    // listed is 5 and loaded is 3.
    if (geo.Key() != 0) {
      MainWindow().AddorFocusJustGeo(geo);
      ++result.loaded;
    }
  }
  return result;
}

void ZUZImportBookmark(TInfoStats& info, const std::string& list) {
  std::vector<std::string> codes = SplitCodes(ZUZGetBookmark(info, list));
  if (GCliveWantStop())
    return;
  // Taken after the list's codes were fetched, so the duration shown covers the import alone.
  auto start = std::chrono::steady_clock::now();
  IBusy& busy = Busy();
  busy.BusyCaption(_("Geocaching API - Importing Bookmark"));
  BusyScope scope;
  info.AddDetail("");
  info.AddDetail("Name: <b></b><br>");
  info.AddDetail("Type: Geocaching API<br>");
  // A set, so that a code the list names twice gets one new record.
  std::set<std::string> missing;
  for (const std::string& code : codes)
    if (!bookmarkInDatabase(code))
      missing.insert(code);
  // The records are saved before the download starts. After a cancel or a refused request they
  // stay in the database, marked by MarkPlaceholder.
  for (const std::string& code : missing) {
    TGeo geo;
    geo.SetDefault();
    geo.SetID(code);
    geo.Save();
    info.AddGCNewlist(code);
    MarkPlaceholder(code);
  }
  // The stop flag has to be tested before the call, because ZUZUpdateListing begins a new
  // operation and clears it. That call also empties the vector it is given, hence the copy.
  if (!missing.empty() && !GCliveWantStop() && !busy.TestBusy()) {
    std::vector<std::string> todo(missing.begin(), missing.end());
    ZUZUpdateListing(info, todo, ConfigRec().gcliveDefLite);
  }
  ++info.FileCount;
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  info.AddDetail("Duration: " + FormatFloat("0.0", secs) + "s<p>");
}

}  // namespace hx
