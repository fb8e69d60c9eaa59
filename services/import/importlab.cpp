/*
 * Imports GPX files of lab caches as children of one parent cache, the focused one.
 * ImportLabActionExecute clears the shared collector, loads the parent, asks for files and passes
 * each to ImportLabFile, which streams the XML and hands every point directly under the gpx root
 * to importLabPoint. That function finds or creates the child cache, fills it from the point and
 * the parent, and stores it with its listing. Counts, codes and failures gather in the collector
 * until ImportInfoEnd closes the run.
 */
#include "services/import/importlab.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/env/startup.h"
#include "core/geo/geo.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/htmlentities.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "services/import/importgpx.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "services/import/xmlreader.h"

namespace hx {
namespace {

// Digits and capital letters without I, L, O, S and U, which read like other characters.
constexpr char kLabCodeAlphabet[] = "0123456789ABCDEFGHJKMNPQRTVWXYZ";

bool codeTaken(const std::string& code) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", code);
  auto tab = db.GetTable("SELECT key FROM geocache WHERE id=:id LIMIT 1");
  return !tab->Eof();
}

// The host name of the lab-cache site, which such files name in their links.
std::string labHost() {
  return LowerCase(BootSetting("import", "LabHost", "labs.geocaching.com"));
}

void importLabPoint(const TXmlNode& wpt, TGeo& parent, const std::string& fileName, TInfoStats& info) {
  std::string lat = GetValue(&wpt, "lat"), lon = GetValue(&wpt, "lon");
  // The cache element may stand directly under the point or inside its extensions. A point with
  // neither is skipped without being counted.
  const TXmlNode* cache = FindElement2(&wpt, "groundspeak:cache");
  if (!cache)
    cache = FindElement2(FindElement2(&wpt, "extensions"), "groundspeak:cache");
  if (!cache)
    return;
  std::string name = GetElement(cache, "groundspeak:name");
  std::string shortdesc = GetElement(cache, "groundspeak:short_description");
  std::string longdesc = GetElement(cache, "groundspeak:long_description");
  TGeo geo;
  // A point without a name is stored under the default name: looked up by that, it is found again at the
  // next import instead of made anew each time.
  std::string storedName = name;
  if (storedName.empty()) {
    geo.SetDefault();
    storedName = geo.Name();
  }
  // The lookup goes by parent code and name, so a repeated import updates the stored cache and
  // keeps its code. Key 0 means none was found and a new code is needed.
  geo.LoadByLabID(parent.ID(), storedName);
  if (geo.Key() == 0) {
    geo.SetDefault();
    std::string code;
    // A taken code is never reused: with all of them taken the lab cache is refused.
    for (int i = 0; i < kLabChildCodes && code.empty(); ++i)
      if (std::string candidate = LabChildCode(parent.ID(), i); !codeTaken(candidate))
        code = candidate;
    // Refusing happens before any counter or code list is touched, so the point leaves only this
    // warning and the rest of the file goes on.
    if (code.empty()) {
      info.AddWarning(Format(_("%s: No free code under %s for the lab cache \"%s\""),
                             {std::filesystem::path(fileName).filename().string(), parent.ID(), name}));
      return;
    }
    geo.SetID(code);
    info.AddGCNewlist(code);
    ++info.gccountadd;
  }
  // New and known caches both enter this list; a new one is already in the new-codes list as well.
  info.AddGClist(geo.ID());
  if (!name.empty())
    geo.SetName(name);
  // Copied afresh at each import, so on a cache found again the parent's present values replace
  // its own.
  geo.SetAuthor(parent.Author());
  geo.SetOwnerID(parent.OwnerID());
  geo.SetDifficulty(parent.Difficulty());
  geo.SetTerrain(parent.Terrain());
  geo.SetHidden(parent.Hidden());
  geo.CountryState(parent.Country(), parent.State());
  geo.SetCacheType("Lab Cache");
  geo.SetSize("Other");
  geo.SetCacheStatus(0);
  // Impossible coordinates do not reject the point: it is still saved and counted, only without
  // setting them here.
  if (possibleCoords(lat, lon)) {
    geo.SetLat(lat);
    geo.SetLon(lon);
  } else {
    dropImpossibleCoords(lat, lon, geo.ID(), false);
  }
  geo.SetUpdated(NowLocal());
  geo.Save();
  ++info.gccount;
  geo.TagReplace("import", AnsiToUtf(std::filesystem::path(fileName).filename().string()));
  // Must be asked before UpdateListing, or a listing stored just now would no longer count as
  // added. The total listcount rises for every point, including those counted as ignored.
  if (!geo.HaveListing())
    ++info.listcountadd;
  if (!geo.UpdateListing(longdesc, shortdesc, "", 0, 0))
    ++info.listcountign;
  ++info.listcount;
}

}  // namespace

// Numbers the children in base 31, the alphabet's length, with no leading zero: 0 gives "-0", 30
// gives "-Z", 31 gives "-10" and 32 gives "-11". With at most two characters, i must lie between 0
// and 960; at 961 the first index would pass the last letter.
std::string LabChildCode(const std::string& parent, int i) {
  std::string code = parent + "-";
  if (i >= 31)
    code += kLabCodeAlphabet[i / 31];
  code += kLabCodeAlphabet[i % 31];
  return code;
}

// Returns true only if the file was read to its end without an exception. Points refused for lack
// of a code do not change that.
bool ImportLabFile(const std::string& fileName, TGeo* parent) {
  if (!parent)
    return false;
  TInfoStats& info = InfoForm();
  std::string name = std::filesystem::path(fileName).filename().string();
  info.AddDetail("");
  info.AddDetail(Format(_("Name: <b>%s</b><br>"), {HtmlEscaped(name)}));
  info.AddDetail(Format(_("Type: %s<br>"), {std::string("XML")}));
  std::string error;
  try {
    // The question is asked only when the host name is absent; both sides are lowercased, so case
    // does not matter. Declining leaves a warning but no ErrList entry.
    if (LowerCase(FileToString(fileName)).find(labHost()) == std::string::npos &&
        MyConfirmMessage(Format(_("File %s probably is not a GPX with LAB caches. Are you sure?"), {name})) !=
            mrYes) {
      info.AddWarning(Format(_("%s: Is not a GPX with LAB caches!"), {name}));
      return false;
    }
    TReleaseGuard savepoint(GeoDB(), "importlab");
    // Caught separately so that a reading error still leads on to the release below. The outer
    // handler takes what the file check or the savepoint throws.
    try {
      TXmlStreamReader reader;
      reader.recordTag = "wpt";
      reader.onEnd = [&](TXmlNode& node, int64_t, int64_t) {
        if (node.name == "wpt" && node.parent && node.parent->name == "gpx")
          importLabPoint(node, *parent, fileName, info);
        // Emptied once handled, so that the points of a large file do not pile up in memory;
        // nothing may keep pointers into the node.
        if (node.name == "wpt")
          node.clearContent();
      };
      reader.ReadFile(fileName);
    } catch (const std::exception& e) {
      // The text must never be empty, because an empty error means success further down.
      error = *e.what() ? e.what() : _("Unknown error");
    }
    // What was stored before a failure stays.
    savepoint.release();
  } catch (const std::exception& e) {
    // An earlier reading error is kept if the release then fails too, since it is the first cause.
    if (error.empty())
      error = *e.what() ? e.what() : _("Unknown error");
  }
  if (!error.empty()) {
    // Called outside the try block, so the savepoint guard is already gone while the error box
    // waits.
    ReportFileFailure(name, error);
    return false;
  }
  info.AddDetail("<b>OK</b><br>");
  return true;
}

void ImportLabActionExecute(const std::string& focusedCode, IImportList* list,
                            const std::function<void()>& updateCountPanel) {
  IBusy& busy = Busy();
  busy.BusyClear();
  BusyScope scope;
  InfoForm().Clear();
  TGeo parent;
  if (!focusedCode.empty())
    parent.LoadByGC(focusedCode);
  std::vector<std::string> files;
  TConfigRec& cfg = ConfigRec();
  // Without a stored parent the file dialog is not opened at all, yet the steps after the loop
  // still run.
  if (parent.Key() != 0 &&
      Service<IMessages>().OpenFilesDlg(_("Import Lab Caches"), cfg.lastdirimport,
                                        _("GPX files (*.gpx)|*.gpx|All files (*.*)|*.*"), files) &&
      !files.empty()) {
    cfg.lastdirimport = std::filesystem::path(files.front()).parent_path().string();
    busy.BusyCaption(_("Importing..."));
    for (size_t i = 0; i < files.size(); ++i) {
      busy.BusyProgress(static_cast<int>(i + 1), static_cast<int>(files.size()));
      // Stopping takes effect between files; those already imported stay.
      if (busy.TestBusy())
        break;
      busy.BusyKind(std::filesystem::path(files[i]).filename().string());
      // The result is not needed here: a failure is already in the collector, and the next file is
      // tried regardless.
      ImportLabFile(files[i], &parent);
    }
  }
  if (updateCountPanel)
    updateCountPanel();
  ImportInfoEnd(list);
}

}  // namespace hx
