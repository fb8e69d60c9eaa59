/*
 * Carries out the user's actions on points, waypoints, reference points and searches, working on
 * the list's focused or selected lines. An editing action loads a TGeo or TWpt by the line's key
 * or code, fills a form from it, runs the form, and after OK stores the form into the object,
 * saves it and refreshes the line. The forms are made on first use and then kept, so their state
 * lasts from one action to the next. PointActionDefs ties action names to the methods, and
 * CoordDialog serves those who only need a position.
 */
#include "app/gui/points/pointactions.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QUrl>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "app/gui/points/coorddialogs.h"
#include "app/gui/points/coordframe.h"
#include "app/gui/points/pointforms.h"
#include "app/gui/points/searchforms.h"
#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/configrec.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/codes.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"
#include "gui/guiutil.h"
#include "model/geofilter.h"
#include "model/pointsearch.h"
#include "model/refpoints.h"
#include "model/worklist.h"

namespace hx {
namespace fs = std::filesystem;

TPointActions::TPointActions(TWorkList& list, QWidget* owner) : QObject(owner), list_(list), owner_(owner) {}

TPointActions::~TPointActions() = default;

namespace {

// Takes the member pointer by reference and fills it at the first call; later calls return the
// same form. The pointer must therefore start as null.
template <class Form>
Form* madeOnce(Form*& form, QWidget* owner) {
  if (!form)
    form = new Form(owner);
  return form;
}

}  // namespace

TEditForm* TPointActions::editForm() {
  return madeOnce(editForm_, owner_);
}

TWptForm* TPointActions::wptForm() {
  return madeOnce(wptForm_, owner_);
}

TFoundDlg* TPointActions::foundDlg() {
  return madeOnce(foundDlg_, owner_);
}

TSearchForm* TPointActions::searchForm() {
  return madeOnce(searchForm_, owner_);
}

TFindTextForm* TPointActions::findTextForm() {
  return madeOnce(findTextForm_, owner_);
}

TRefForm* TPointActions::refForm() {
  return madeOnce(refForm_, owner_);
}

TCoordForm* TPointActions::coordForm() {
  return madeOnce(coordForm_, owner_);
}

// Null stands both for no focused line and for a focused waypoint, so callers need just one test.
TListNode* TPointActions::focusedCacheLine() {
  TListNode* node = list_.FocusedNode();
  return node && !node->rec.iswaypoint ? node : nullptr;
}

// Three empty texts: the point keeps no listing.
void TPointActions::storeListing(TGeo& geo) {
  const std::string longDesc = editForm()->LongDesc(), shortDesc = editForm()->ShortDesc(),
                    hint = editForm()->Hint();
  if (longDesc.empty() && shortDesc.empty() && hint.empty())
    geo.RemoveListing();
  else
    geo.UpdateListing(longDesc, shortDesc, hint, 1, 1);
}

// ---- points

void TPointActions::EditCacheExecute() {
  TListNode* node = focusedCacheLine();
  if (!node)
    return;
  TGeo geo;
  geo.LoadByKeyGC(node->rec.key, node->rec.id);
  editForm()->Fill(geo, GeoDB(), false);
  // NotShownUnattended is asked first: when it answers true, exec is never reached and the action
  // ends as on Cancel. The other form actions here use the same pair.
  if (NotShownUnattended(ss(editForm()->windowTitle())) || editForm()->exec() != QDialog::Accepted)
    return;
  // Trimmed in the fields themselves, before Store reads the form.
  editForm()->Edit3->setText(editForm()->Edit3->text().trimmed());
  editForm()->Edit4->setText(editForm()->Edit4->text().trimmed());
  const std::string id = Trim(editForm()->ID());
  // The ID is changed ahead of Store and Save. When that fails, the exception leaves before any of
  // the other edits are written.
  if (id != editForm()->OrigID && !geo.ChangeID(id))
    throw std::runtime_error(_("The point cannot get the new ID: ") + id);
  editForm()->Store(geo);
  geo.Save();
  geo.UpdateComment(editForm()->Note());
  storeListing(geo);
  // The line follows the record, also under its new code.
  node->rec.id = geo.ID();
  list_.UpdateCurrLine();
}

void TPointActions::NewCacheExecute() {
  TGeo geo;
  geo.SetDefault();
  // Only a beginning for the user to complete; the ID from the form replaces it after OK. The
  // position likewise starts at the current reference point.
  geo.SetID("GC");
  geo.SetLatNum(MainRefPoint().refx);
  geo.SetLonNum(MainRefPoint().refy);
  editForm()->Fill(geo, GeoDB(), true);
  if (NotShownUnattended(ss(editForm()->windowTitle())) || editForm()->exec() != QDialog::Accepted)
    return;
  geo.SetID(editForm()->ID());
  editForm()->Store(geo);
  geo.Save();
  geo.UpdateComment(editForm()->Note());
  storeListing(geo);
  list_.AddorFocusCache(geo);
}

// With exactly one selected line the dialog shows the point's present state and changes that
// point. Otherwise it opens blank and its result goes to every selected point, waypoint lines left
// out.
void TPointActions::SetFoundExecute() {
  TFoundDlg& dlg = *foundDlg();
  if (list_.SelectedCount() == 1) {
    TListNode* node = list_.FocusedNode();
    const int64_t key = node ? list_.GetCachekey(node) : 0;
    if (key == 0)
      return;
    TGeo geo;
    geo.LoadByKey(key);
    dlg.Label1->setText(qs(geo.ID()));
    dlg.Label2->setText(qs(geo.Name()));
    // The stored date and time go in before UpdateFoundState. SetFoundState follows only for a
    // point that is already found.
    dlg.dtfound = geo.Found();
    dlg.dtfoundtime = geo.FoundTime();
    dlg.UpdateFoundState();
    if (geo.IsFound())
      dlg.SetFoundState();
    if (NotShownUnattended(ss(dlg.windowTitle())) || dlg.exec() != QDialog::Accepted)
      return;
    geo.UpdateFound(dlg.Result());
    list_.UpdateCurrCache();
    return;
  }
  dlg.Label1->setText(tr_("Selected Points..."));
  dlg.Label2->clear();
  // The selected points may have different dates, so none is offered.
  dlg.dtfound = 0;
  dlg.dtfoundtime = 0;
  dlg.UpdateFoundState();
  if (NotShownUnattended(ss(dlg.windowTitle())) || dlg.exec() != QDialog::Accepted)
    return;
  // What was set stays set when a later line fails.
  TReleaseGuard transaction(GeoDB(), "updatefound");
  for (TListNode* n = list_.GetFirstMade(); n; n = list_.GetNextMade(n)) {
    if (!list_.NodeIsSelected(n) || n->rec.iswaypoint)
      continue;
    TGeo geo;
    // The record is not loaded: ID and key are enough to say which point UpdateFound is meant for.
    geo.SetID(n->rec.id);
    geo.SetKey(n->rec.key);
    geo.UpdateFound(dlg.Result());
    list_.UpdateGeoNode(n);
  }
  transaction.release();
}

void TPointActions::PurgeCacheExecute() {
  TReleaseGuard transaction(GeoDB(), "purgecache");
  const auto removeLine = [this](TListNode* n) {
    // Waypoint lines and lines without a database key are passed over.
    if (n->rec.iswaypoint || n->rec.key == 0)
      return;
    // Copied because the line may be gone after Remove, and n with it; DelID still needs the code.
    const std::string code = n->rec.id;
    TGeo geo;
    geo.LoadByKey(n->rec.key);
    geo.Remove();
    // The window takes the line out; without it the list does so here.
    list_.DelID(code);
  };
  const int selected = list_.SelectedCount();
  // With none or one line selected the focused line is meant, and the question names it. From two
  // on the selection counts and the question gives only the number.
  if (selected < 2) {
    TListNode* node = list_.FocusedNode();
    if (!node)
      return;
    const std::string what = node->rec.id + " " + node->rec.name;
    if (MyConfirmMessage(
            Format(_("Do you really want to PERMANENTLY delete record:\n%s\ninclude all associated "
                     "waypoints, listings and all user data?"),
                   {what})) != mrYes)
      return;
    removeLine(node);
  } else {
    if (MyConfirmMessage(
            Format(_("Do you really want to PERMANENTLY delete %d records\ninclude all associated "
                     "waypoints, listings and all user data?"),
                   {selected})) != mrYes)
      return;
    IBusy& busy = Busy();
    busy.BusyCaption(_("Removing from database..."));
    busy.BusyKind("");
    busy.BusyValue("");
    BusyScope scope;
    std::vector<TListNode*> lines;
    for (TListNode* n = list_.GetFirstMade(); n; n = list_.GetNextMade(n))
      if (list_.NodeIsSelected(n) && !n->rec.iswaypoint)
        lines.push_back(n);
    int done = 0;
    // Lines are collected first: removing one takes its children with it.
    for (TListNode* n : lines) {
      busy.BusyProgress(++done, selected);
      // Stopping leaves the loop but not the method: the release and the count panel below are
      // still reached, and the points removed so far stay removed.
      if (busy.TestBusy())
        break;
      removeLine(n);
    }
  }
  transaction.release();
  if (UpdateCountPanel)
    UpdateCountPanel();
}

// ---- waypoints

void TPointActions::AddWaypointExecute() {
  TListNode* node = list_.FocusedNode();
  if (!node)
    return;
  TWpt wpt;
  wpt.SetDefault();
  wpt.SetParentID(node->rec.id);
  // The new waypoint starts at the position of the focused line, for the user to move.
  wpt.SetLatNum(node->rec.x);
  wpt.SetLonNum(node->rec.y);
  TGeo parent;
  // Loaded only for the name that the form shows.
  parent.LoadByGC(node->rec.id);
  wptForm()->Fill(wpt, parent.Name(), true);
  if (NotShownUnattended(ss(wptForm()->windowTitle())) || wptForm()->exec() != QDialog::Accepted)
    return;
  wptForm()->Store(wpt);
  wpt.Save();
  wpt.UpdateComment(wptForm()->Note());
  list_.UpdateWptline(list_.NewWptline(wpt), wpt);
  list_.UpdateCurrCache();
}

void TPointActions::EditWaypointExecute() {
  TListNode* node = list_.FocusedNode();
  if (!node || !node->rec.iswaypoint)
    return;
  TWpt wpt;
  wpt.LoadByKey(node->rec.key);
  TGeo parent;
  // The parent is found through the waypoint's own record, not through the line.
  parent.LoadByGC(wpt.ParentID());
  wptForm()->Fill(wpt, parent.Name(), false);
  if (NotShownUnattended(ss(wptForm()->windowTitle())) || wptForm()->exec() != QDialog::Accepted)
    return;
  wptForm()->Store(wpt);
  wpt.Save();
  wpt.UpdateComment(wptForm()->Note());
  list_.UpdateCurrCache();
}

// Deletes the map files of one waypoint. They lie in a folder named after the last character of
// the point's code: for GC12AB and a waypoint Parking, in folder B, the files starting with
// "GC12AB-Parking". An invalid code ends the call before its last character is taken for a folder.
void DeleteWptOfflineMaps(const std::string& parentCode, const std::string& wptName) {
  if (!IsvalidID(parentCode))
    return;
  const fs::path dir = fs::path(DataDir()) / "offline" / "maps" / std::string(1, parentCode.back());
  // The name becomes part of one plain file name: no separators, no wildcards, no way up.
  const std::string prefix = parentCode + "-" + safechar(AnsiToAscii(wptName));
  std::error_code ec;
  // A missing folder sets ec and the loop does not start. A file that cannot be removed also sets
  // it, but increment overwrites ec before the next test, so the remaining files still get their
  // turn.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0 && it->is_regular_file())
      fs::remove(it->path(), ec);
  }
}

void TPointActions::DelWaypointExecute() {
  // Collected before anything is deleted, since DeleteNode would break a walk over the list that
  // is still under way. Only selected waypoints count; the focused line is not used in their
  // place.
  std::vector<TListNode*> lines;
  for (TListNode* n = list_.GetFirstMade(); n; n = list_.GetNextMade(n))
    if (list_.NodeIsSelected(n) && n->rec.iswaypoint)
      lines.push_back(n);
  if (lines.empty())
    return;
  if (lines.size() > 1 &&
      MyConfirmMessage(Format(_("Do you really want to PERMANENTLY delete selected %d waypoints?"),
                              {static_cast<int>(lines.size())})) != mrYes)
    return;
  for (TListNode* n : lines) {
    // A single waypoint is confirmed here by its name; several were confirmed together above, so
    // this question does not come up for each of them.
    if (lines.size() == 1 && MyConfirmMessage(_("Do you really want to PERMANENTLY delete waypoint:") +
                                              std::string("\r") + n->rec.name + "?") != mrYes)
      return;
    TWpt wpt;
    wpt.LoadByKey(n->rec.key);
    // Needs the parent's code and the waypoint's name, so it runs while the loaded record is still
    // there.
    DeleteWptOfflineMaps(wpt.ParentID(), wpt.Name());
    wpt.Remove();
    const std::string parent = wpt.ParentID();
    // From here on n is gone. The parent's line is refreshed last, by code, when the waypoint has
    // left both the database and the list.
    list_.DeleteNode(n);
    list_.UpdateGeoID(parent);
  }
}

// ---- search

void TPointActions::FindActionExecute() {
  const std::string text = searchForm()->FindBox();
  if (text.empty())
    return;
  IBusy& busy = Busy();
  busy.BusyCaption(_("Searching database..."));
  busy.BusyValue("");
  busy.BusyKind(_("Wait a moment, please!"));
  {
    BusyScope scope;
    // Hits are recognised below by being selected, so an older selection must go first or it would
    // pass for a result.
    list_.ClearSelection();
    SearchDatabase(GeoDB(), list_, searchForm()->Kind(), text, searchForm()->AlsoWaypoints());
  }
  TListNode* first = nullptr;
  for (TListNode* n = list_.GetFirstMade(); n && !first; n = list_.GetNextMade(n))
    if (list_.NodeIsSelected(n))
      first = n;
  // Without a hit first is still null, and the list is given that as its focus.
  list_.SetFocused(first);
}

// The kind is set in the kept search form, so it also holds for the next plain FindAction. The two
// methods below work the same way.
void TPointActions::FindIDExecute() {
  searchForm()->SetKind(TSearchKind::ID);
  FindActionExecute();
}

void TPointActions::FindNameExecute() {
  searchForm()->SetKind(TSearchKind::Name);
  FindActionExecute();
}

void TPointActions::FindAuthorExecute() {
  searchForm()->SetKind(TSearchKind::Author);
  FindActionExecute();
}

// ---- reference points

void TPointActions::ReferentPointExecute() {
  TListNode* node = list_.FocusedNode();
  if (!node)
    return;
  MainWindow().SetRefPoint(fltostr(static_cast<double>(node->rec.x)),
                           fltostr(static_cast<double>(node->rec.y)), node->rec.name);
}

void TPointActions::AddCustomRefExecute() {
  TListNode* node = list_.FocusedNode();
  // Without a focused line the form suggests the name HOME with today's date in the short format,
  // at position 0 0.
  const std::string line =
      node ? refForm()->Execute(node->rec.name, fltostr(static_cast<double>(node->rec.x)),
                                fltostr(static_cast<double>(node->rec.y)))
           : refForm()->Execute("HOME " + FormatDateTime("ddddd", TodayLocal()), "0", "0");
  if (!line.empty()) {
    const TRefLine r = SplitRefLine(line);
    TConfigRec& cfg = ConfigRec();
    // Names are unique among the stored points when added here: an existing name has its line
    // replaced, a new one is appended.
    const int i = cfg.FindHome(r.name);
    if (i < 0)
      cfg.home.push_back(line);
    else
      cfg.home[static_cast<size_t>(i)] = line;
    MainWindow().saveini();
  }
  // Runs after Cancel as well; only the storing depends on the line.
  MainWindow().UpdateRefCombo();
}

void TPointActions::EditCustomRefExecute() {
  // RefBoxText is an optional hook. Without it the name is empty and nothing happens below.
  const std::string name = RefBoxText ? RefBoxText() : std::string();
  const std::string old = RefPointFind(ConfigRec(), name);
  if (name.empty() || old.empty())
    return;
  const TRefLine r = SplitRefLine(old);
  const std::string line = refForm()->Execute(r.name, r.lat, r.lon);
  if (line.empty())
    return;
  // Searched by the old name, so a renamed point keeps its place in the list instead of being
  // added as a second one.
  const int i = ConfigRec().FindHome(name);
  if (i >= 0)
    ConfigRec().home[static_cast<size_t>(i)] = line;
  MainWindow().saveini();
  MainWindow().UpdateRefCombo();
  // Split again because name and position may both have changed; the edited point then becomes the
  // current reference point.
  const TRefLine edited = SplitRefLine(line);
  MainWindow().SetRefPoint(edited.lat, edited.lon, edited.name);
}

void TPointActions::DelCustomRefExecute() {
  const std::string name = RefBoxText ? RefBoxText() : std::string();
  // The deletion itself happens inside this condition, and only for a name that is not empty.
  if (name.empty() || !RefPointDel(ConfigRec(), name))
    return;
  MainWindow().UpdateRefCombo();
}

// ---- other point actions

void TPointActions::ShowAttachExecute() {
  TListNode* node = list_.FocusedNode();
  // Only a valid point code becomes a folder name.
  if (!node || !IsvalidID(node->rec.id))
    return;
  const std::string dir = GetAttachDir(node->rec.id);
  std::error_code ec;
  // A folder that already exists is no error, so ec is set only when the folder could not be made.
  fs::create_directories(dir, ec);
  if (ec) {
    MyErrorMessage(ec.message() + ": " + dir);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(qs(dir)));
}

void TPointActions::OpenRTFActionExecute() {
  TListNode* node = focusedCacheLine();
  if (!node)
    return;
  // The object is borrowed from the list and must go back through FreeNodeGeo on both ways out,
  // hence the catch that frees it and throws on. The line is refreshed only after success.
  TGeo* geo = list_.GetNodeGeo(&node->rec);
  try {
    geo->OpenRTFAttachment();
  } catch (...) {
    list_.FreeNodeGeo(&node->rec, geo);
    throw;
  }
  list_.FreeNodeGeo(&node->rec, geo);
  list_.UpdateCurrLine();
}

void TPointActions::ShowCacheGCExecute() {
  for (TListNode* n = list_.GetFirstMade(); n; n = list_.GetNextMade(n)) {
    if (!list_.NodeIsSelected(n) || n->rec.iswaypoint)
      continue;
    TGeo geo;
    // For dummy and ghost lines the address is built from the ID alone, without loading a record.
    // Each selected point opens a page of its own.
    if (n->rec.dummy || n->rec.ghost)
      geo.SetID(n->rec.id);
    else
      geo.LoadByKey(n->rec.key);
    BrowseURL(geo.SimpleUrl());
  }
}

void TPointActions::CopyURLActionExecute() {
  std::string text;
  for (TListNode* n = list_.GetFirstMade(); n; n = list_.GetNextMade(n)) {
    if (!list_.NodeIsSelected(n) || n->rec.iswaypoint)
      continue;
    TGeo geo;
    geo.LoadByKeyGC(n->rec.key, n->rec.id);
    const std::string url = geo.SimpleUrl();
    // The separator goes before each address but the first, so two points give two lines without a
    // line break at the end. Points without an address leave no blank line.
    if (!url.empty())
      text += (text.empty() ? "" : "\r\n") + url;
  }
  if (text.empty())
    return;
  // Raised before the write, so that the program's own clipboard text is not taken for something
  // the user copied.
  if (IgnoreClip)
    IgnoreClip(true);
  QApplication::clipboard()->setText(qs(text));
  // The monitor hears of the write among the pending messages; after them it reads the clipboard again. The
  // user's input waits: it must not start other work inside this action.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (IgnoreClip)
    IgnoreClip(false);
}

namespace {

// A page of the maker's site; a site that is not https opens nothing.
void openSitePage(const std::string& path) {
  std::string site = Trim(ConfigRec().website);
  // The paths passed in begin with a slash, so those at the end of the setting are removed to
  // avoid a double one.
  while (!site.empty() && site.back() == '/')
    site.pop_back();
  // The comparison is exact, so capital letters in the scheme are refused. A setting of only the
  // scheme has lost its slashes above and fails as well; a shorter or empty text simply compares
  // unequal.
  if (site.compare(0, 8, "https://") != 0) {
    MyErrorMessage(_("The web site in the settings must be an https address: ") + site);
    return;
  }
  BrowseURL(site + path);
}

}  // namespace

void TPointActions::GotoNewPlugExecute() {
  openSitePage("/doku.php/user:skript");
}

void TPointActions::GotoWebExecute() {
  openSitePage("/");
}

void TPointActions::GotoTranswebExecute() {
  openSitePage("/doku.php/translation");
}

const std::vector<TPointActionDef>& PointActionDefs() {
  using P = TPointActions;
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // reference. The entries are member pointers and need a TPointActions to be called on; a new
  // action needs its line here to be found through this table.
  static const std::vector<TPointActionDef> defs = {
      {"NewCache", &P::NewCacheExecute, true},
      {"EditCache", &P::EditCacheExecute, true},
      {"SetFound", &P::SetFoundExecute, true},
      {"PurgeCache", &P::PurgeCacheExecute, true},
      {"AddWaypoint", &P::AddWaypointExecute, true},
      {"EditWaypoint", &P::EditWaypointExecute, true},
      {"DelWaypoint", &P::DelWaypointExecute, true},
      {"FindAction", &P::FindActionExecute, true},
      {"FindID", &P::FindIDExecute, true},
      {"FindName", &P::FindNameExecute, true},
      {"FindAuthor", &P::FindAuthorExecute, true},
      {"ReferentPoint", &P::ReferentPointExecute, false},
      {"AddCustomRef", &P::AddCustomRefExecute, false},
      {"EditCustomRef", &P::EditCustomRefExecute, false},
      {"DelCustomRef", &P::DelCustomRefExecute, false},
      {"ShowAttach", &P::ShowAttachExecute, false},
      {"OpenRTFAction", &P::OpenRTFActionExecute, true},
      {"ShowCacheGC", &P::ShowCacheGCExecute, true},
      {"CopyURLAction", &P::CopyURLActionExecute, true},
      {"GotoNewPlug", &P::GotoNewPlugExecute, false},
      {"GotoTransweb", &P::GotoTranswebExecute, false},
      {"GotoWeb", &P::GotoWebExecute, false},
  };
  return defs;
}

// x and y bring the starting position in and change only when the result is true. The page is a
// TCoordFrame::Page value, handed on unchecked as the tab index.
bool TPointActions::CoordDialog(const std::string& title, const std::string& caption, int page, double& x,
                                double& y) {
  // Scripts ask for coordinates too: an unattended run cancels, as its message boxes answer.
  if (UnattendedRun()) {
    std::fprintf(stderr, "%s: %s (cancelled, unattended run)\n", title.c_str(), caption.c_str());
    return false;
  }
  return coordForm()->Execute(title, caption, page, x, y);
}

}  // namespace hx
