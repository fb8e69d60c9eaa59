// The main window's frame: its pages, the status panels, the reference points and the list's part of
// IMainWindow. The actions, menus and tool bars are in mainwindowactions.cpp, the database handling in
// mainwindowdb.cpp, the start-up and shut-down sequence in mainwindowstart.cpp, the scripts' list requests in
// mainwindowlist.cpp.

#include "app/gui/mainwindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>

#include "app/gui/balloon.h"
#include "app/gui/busypage.h"
#include "app/gui/busyservice.h"
#include "app/gui/filter/shapeeditor.h"
#include "app/gui/list/listnotice.h"
#include "app/gui/list/worklistactions.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/mapedit.h"
#include "core/base/messages.h"
#include "core/base/startsteps.h"
#include "core/db/geodb.h"
#include "core/util/assert.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "gui/styleicon.h"
#include "model/dbfiles.h"
#include "presentation/server/mappage.h"
#include "scripting/host/scriptconsole.h"
#include "services/gui/infoform.h"
#include "services/import/importinfo.h"
#include "services/import/importlab.h"
#include "services/import/importunit.h"

namespace hx {

// Builds the window in dependency order: the pages come first because the busy service is handed
// PageControl1, TabList and TabBusy, and the status bar and ErrorForm exist before signals are
// connected to them. The services registered along the way are taken back by the destructor, so a
// new registration here needs its counterpart there.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Harlix"));
  resize(790, 516);
  messages_ = std::make_unique<TQtMessages>();
  messages_->setOwner(this);
  // Remembered before the slot is overwritten, so that the destructor can put the earlier message
  // service back.
  previousMessages_ = ServiceSlot<IMessages>::current;
  SetService<IMessages>(messages_.get());

  buildPages();
  buildActions();
  buildMenus();
  buildToolBars();

  StatusBar1 = new TStatusBar(this);
  setStatusBar(StatusBar1);
  // Created without a parent, so Qt does not delete it with the window; the destructor does.
  ErrorForm = new TErrorForm(nullptr);
  connect(ErrorForm, &TErrorForm::criticalChanged, this, [this](bool c) { StatusBar1->setScriptError(c); });
  SetService<IScriptConsole>(ErrorForm);  // compile messages and ConsoleInfo/ConsoleError of every script
  connect(StatusBar1, &TStatusBar::panelDoubleClicked, this, [this](int i) {
    // The panel number is the index into this table: 0 gives ErrorConsoleAction, 2 gives
    // DoUpdateAction, 7 gives DonateAction. An empty entry does nothing, and panel 6 opens the
    // data folder before its entry is looked at. A further panel in the status bar needs its entry
    // here.
    const char* names[] = {"ErrorConsoleAction", "PlugManAction", "DoUpdateAction", "", "", "", "",
                           "DonateAction"};
    if (i == 6) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(qs(DataDir())));
    } else if (*names[i]) {
      if (QAction* a = action(QString::fromLatin1(names[i])); a && a->isEnabled())
        a->trigger();
    }
  });
  connect(StatusBar1, &TStatusBar::panelClicked, this, [this](int i) {
    if (i == 7)
      if (QAction* a = action(QStringLiteral("DonateAction")); a && a->isEnabled())
        a->trigger();
  });

  // The hooks read the window's members when they are called, not now, which is why those touching
  // the list test Tree1: the destructor deletes the view and nulls the pointer while the busy
  // service still exists.
  TBusyService::Hooks hooks;
  hooks.suspendActions = [this](bool b) { suspendActions(b); };
  hooks.beginListUpdate = [this] {
    if (Tree1)
      Tree1->setUpdatesEnabled(false);
  };
  hooks.endListUpdate = [this] {
    if (Tree1)
      Tree1->setUpdatesEnabled(true);
  };
  hooks.hideNotice = [this] { Notice->Suspend(); };
  hooks.refreshNotice = [this] { UpdateSuperhint(); };
  // Reads busy_, which is assigned only once the TBusyService constructor has returned, so this
  // hook must not be called from inside that constructor.
  hooks.durationChanged = [this] { StatusBar1->setDuration(busy_->durationText()); };
  hooks.reloadPlugins = [] { Service<IMainPlugins>().LoadPlugins(); };
  busy_ = new TBusyService(this, PageControl1, TabList, TabBusy, std::move(hooks));
  SetService<IBusy>(busy_);
  SetService<IMainWindow>(this);
  // The importer (registered at program start) fills this window's list and shows its result window over it.
  InfoDialogShower() = [this] {
    // With nobody there to close a modal window, exec() would wait for ever; the importer is told
    // OK at once.
    if (UnattendedRun())
      return static_cast<int>(mrOk);
    TInfoForm form(InfoForm(), &listImport_, this);
    return form.exec();
  };

  Baloon = new TBalloonControl(this);
  // The list reads the filter set at each use, so it is given once; loads replace its content.
  GUIfilter.LoadDefault();
  list_->SetGUIfilter(GUIfilter);
  connectBuiltActions();
  installListActions();
  installFilterActions();
  installListFileActions();
  installCacheFormActions();
  installPointActions();
  installMapActions();
  installListInteraction();
  installDialogActions();
  installEditorActions();
  installDbToolActions();
  updateDbActions();
  StatusBar1->setPanelWidth(1, 0);
  StatusBar1->setPanelWidth(2, 0);

  // Count panels are refreshed while idle, never during long work.
  idle_ = new QTimer(this);
  // The timer is only set up here, not started. Once running, it calls onIdle() up to five times a
  // second, so whatever is added there must stay cheap.
  idle_->setInterval(200);
  connect(idle_, &QTimer::timeout, this, [this] { onIdle(); });
}

// Tears down in an order that keeps pointers valid: FormDestroy() runs while the list view still
// exists, then the view goes, then the global slots that point at this window or its members are
// emptied, and ErrorForm is deleted last, after it has left its slot.
TMainForm::~TMainForm() {
  // Focus moves while the widgets go; the copy action's update must not see a half-destroyed window.
  disconnect(qApp, &QApplication::focusChanged, this, nullptr);
  FormDestroy();
  // The view and its model go before the list they observe (members go before child widgets).
  delete Tree1;
  // Nulled because the busy service's list hooks test this pointer.
  Tree1 = nullptr;
  // Unregister only what is still ours (a test may have registered another meanwhile).
  if (ServiceSlot<IBusy>::current == busy_)
    SetService<IBusy>(nullptr);
  if (ServiceSlot<IMainWindow>::current == this)
    SetService<IMainWindow>(nullptr);
  uninstallMapActions();
  // Done in the destructor body because messages_ is freed right after it, and the slot would then
  // point at a dead object.
  if (ServiceSlot<IMessages>::current == messages_.get())
    SetService<IMessages>(previousMessages_);
  if (ServiceSlot<IScriptConsole>::current == ErrorForm)
    SetService<IScriptConsole>(nullptr);
  // The stored function captured this window, so it has to go with it.
  InfoDialogShower() = {};
  delete ErrorForm;
}

// ---------------------------------------------------------------------------------------------------------
// Frame

void TMainForm::buildPages() {
  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName(QStringLiteral("PageControl1"));
  TabList = new QWidget(PageControl1);
  TabList->setObjectName(QStringLiteral("TabList"));
  BackupWarningPanel = new QLabel(
      tr_("You have opened a backup database! This database is not intended for routine work."), TabList);
  BackupWarningPanel->setObjectName(QStringLiteral("BackupWarningPanel"));
  BackupWarningPanel->setStyleSheet(QStringLiteral("background: #ffd0d0; color: #800000; padding: 4px;"));
  BackupWarningPanel->hide();
  // The notice is a child of TabList but is not added to the layout below, so the layout neither
  // places it nor reserves room for it.
  Panel1 = Notice = new TListNotice(TabList);
  Tree1 = new TWorkListView(*list_, TabList);
  Tree1->setObjectName(QStringLiteral("Tree1"));
  // The view keeps a pointer to display_, which must outlive it. As a member, display_ would go
  // before the child widgets; the explicit delete of Tree1 in the destructor keeps the order
  // right.
  Tree1->SetListDisplay(&display_);
  Tree1->setRootIsDecorated(true);
  auto* layout = new QVBoxLayout(TabList);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BackupWarningPanel);
  // The stretch factor gives the list all the height that is left; while the warning panel is
  // hidden it takes none.
  layout->addWidget(Tree1, 1);
  TabBusy = new TBusyPage(PageControl1);
  PageControl1->addWidget(TabList);
  PageControl1->addWidget(TabBusy);
  PageControl1->setCurrentWidget(TabList);
  setCentralWidget(PageControl1);
}

void TMainForm::setSplash(TSplashForm* splash) {
  busy_->setSplash(splash);
}

// Copies the setting to the action, not the other way round: change ConfigRec().NoDown first, then
// call this to bring the check mark and icon into step.
void TMainForm::ShowOfflineState() {
  QAction* a = action(QStringLiteral("OfflineAction"));
  a->setChecked(ConfigRec().NoDown);
  a->setIcon(ConfigRec().NoDown ? OfflineIcon(style()) : StyleIcon(style(), QStyle::SP_DriveNetIcon));
}

void TMainForm::AboutExecute() {
  QString privacy = qs(ProgDir()) + QStringLiteral("HarlixPrivacyPolicy.html");
  // A copy of the page in the program folder wins; the one built into the resources is the
  // fallback.
  if (!QFileInfo::exists(privacy))
    privacy = QStringLiteral(":/gui/HarlixPrivacyPolicy.html");
  TAboutBox box(qs(GetFileVer()), privacy, this);
  if (!UnattendedRun())
    box.exec();
}

// ---------------------------------------------------------------------------------------------------------
// Status

void TMainForm::onIdle() {
  // During long work or without an open database the tick changes nothing, so actions and panels
  // keep their last state.
  if (busy_->isBusy() || !DatabaseOpen())
    return;
  UpdateListActions(*this);
  updateCopyClipAction();
  UpdateCountPanel();
  UpdateStatus();
}

void TMainForm::showCounts() {
  // No change total is as low as -1, so the next UpdateCountPanel() recounts. Without this, a
  // stamp of 500 left by one database would suppress the count of another whose total is still 0.
  changeStamp_ = -1;
  UpdateCountPanel();
  UpdateStatus();
}

void TMainForm::UpdateCountPanel() {
  if (!CacheDB) {
    StatusBar1->panel(5)->setText(QString());
    return;
  }
  const int64_t changes = CacheDB->TotalChanges();
  // Counting is skipped unless the database has changed since the last count; this keeps the idle
  // tick cheap.
  if (changes <= changeStamp_)
    return;
  // Set before the attempt, so a count that throws shows its message once and is not repeated at
  // each tick until the database changes again.
  changeStamp_ = changes;
  try {
    StatusBar1->panel(5)->setText(
        qs(DatabaseCountText(*CacheDB, DbFileName(CurrentDBName()), ConfigRec().dblimit)));
  } catch (const std::exception& e) {
    StatusBar1->panel(5)->setText(qs(e.what()));
  }
}

void TMainForm::UpdateStatus() {
  TWorkList& list = *list_;
  int position = 0;
  // Rows count from 0 and the panel from 1, so row 4 is shown as 5; 0 means there is no focused
  // line. GetCacheNode() turns the focused line into the cache line whose row is reported.
  if (TListNode* focused = list.GetCacheNode(list.FocusedNode()))
    position = list.RowOf(focused) + 1;
  StatusBar1->panel(4)->setText(
      ListStatusText(position, list.RootCount(), list.TotalCount(), list.SelectedCount()));
  UpdateSuperhint();
  UpdateStatusHints();
}

// May be called from a worker thread: the call is then posted to the window's thread and returns
// without waiting, so the member and the status bar are touched only there.
void TMainForm::SetDbBackupResult(int result) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, result] { SetDbBackupResult(result); }, Qt::QueuedConnection);
    return;
  }
  DbBackupResult_ = result;
  StatusBar1->setDbBackupResult(result);
}

// Returns only after fn has run on the window's thread. The direct call is needed because a
// blocking queued call to one's own thread deadlocks; for the same reason a worker must not hold a
// lock that the window's thread may be waiting for.
void TMainForm::Synchronize(const std::function<void()>& fn) {
  if (QThread::currentThread() == thread())
    fn();
  else
    QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

// ---------------------------------------------------------------------------------------------------------
// The working list's part of IMainWindow is the list's own.

ListNode TMainForm::memNodeById(const std::string& code) {
  return list_->memNodeById(code);
}
ListNode TMainForm::FindGeoID(const std::string& code) {
  return list_->FindGeoID(code);
}
ListNode TMainForm::FindWptNode(const std::string& parentCode, int64_t key) {
  return list_->FindWptNode(parentCode, key);
}
bool TMainForm::NodeIsDummy(ListNode node) {
  return list_->NodeIsDummy(node);
}
bool TMainForm::NodeIsSelected(ListNode node) {
  return list_->NodeIsSelected(node);
}
void TMainForm::DeleteNode(ListNode node) {
  if (node)
    list_->DeleteNode(node);
}
void TMainForm::AddorFocusJustGeo(TGeo& geo) {
  Tree1->setFocus();
  list_->AddorFocusJustGeo(geo);
}
void TMainForm::AddorFocusJustWpt(TWpt& wpt) {
  Tree1->setFocus();
  list_->AddorFocusJustWpt(wpt);
}
bool TMainForm::filtercache(TGeo& geo) {
  return list_->filtercache(geo);
}
bool TMainForm::filterwaypoint(TWpt& wpt) {
  return list_->filterwaypoint(wpt);
}

// Refills the box with one entry per home line and selects the one named like the current
// reference point. If none matches, the name is put back as free text, since clearing the box has
// emptied it.
void TMainForm::UpdateRefCombo() {
  ComboBox1->clear();
  int select = -1;
  for (const std::string& line : ConfigRec().home) {
    size_t a = line.find(' ');
    // The name is all that follows the second space and may hold spaces itself: in "48.1 17.1 My
    // Home" a is 4, b is 9 and the name is "My Home". With fewer than two spaces the name is
    // empty.
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    const std::string name = b == std::string::npos ? std::string() : line.substr(b + 1);
    // Asked before the item is added, so count() is the index it is about to get. With duplicate
    // names the last one is selected.
    if (name == refname_)
      select = ComboBox1->count();
    ComboBox1->addItem(qs(name));
  }
  ComboBox1->setCurrentIndex(select);
  if (select < 0)
    ComboBox1->setEditText(qs(refname_));
}

// Splits a line at its first two spaces into latitude, longitude and name. Missing parts come out
// empty: "48.1" alone gives a latitude and two empty strings. An empty line leaves the reference
// point as it is.
void TMainForm::SetRefLine(const std::string& line) {
  if (line.empty())
    return;
  size_t a = line.find(' ');
  const std::string lat = line.substr(0, a);
  std::string rest = a == std::string::npos ? std::string() : line.substr(a + 1);
  size_t b = rest.find(' ');
  const std::string lon = rest.substr(0, b);
  const std::string name = b == std::string::npos ? std::string() : rest.substr(b + 1);
  SetRefPoint(lat, lon, name);
}

void TMainForm::SetRefPoint(const std::string& lat, const std::string& lon, const std::string& name) {
  // Kept so that a later UpdateRefCombo() can find the entry again.
  refname_ = name;
  const int stored = ComboBox1->findText(qs(name), Qt::MatchExactly);
  ComboBox1->setCurrentIndex(stored);
  if (stored < 0)
    ComboBox1->setEditText(qs(name));
  // Must come before the script values below, which take refx and refy from the list.
  list_->SetRefPoint(lat, lon, name);
  // Scripts started from now on see the new point.
  ScriptHostInfo().refName = name;
  ScriptHostInfo().refX = static_cast<double>(list_->refx);
  ScriptHostInfo().refY = static_cast<double>(list_->refy);
}

// Decides from the name and the counted state alone, without touching a widget. The names must
// match the actions' object names exactly; one that is not listed gives no answer, and the caller
// then leaves that action alone.
std::optional<bool> ListActionEnabled(std::string_view name, const TListActionState& s) {
  auto in = [&](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  if (in({"ColapseAll", "DeleteLine", "DeleteList", "ExpandAll", "InvertAction", "PurgeCache", "SetFound",
          "ShowCache", "ShowCacheGC", "ShowMap", "TagsEdit", "ResortAction", "CopyURLAction"}))
    return s.roots > 0;
  if (in({"DeleteAllNext", "ShowAttach", "OpenRTFAction"}))
    return s.roots > 0 && s.selected == 1;
  if (in({"AddWaypoint", "MoveDownAction", "MoveUpAction", "ReferentPoint"}))
    return s.focused && s.selected == 1;
  if (name == "EditWaypoint")
    return s.focusedWaypoint && s.selected == 1;
  // The condition before the question mark is the whole "focused and starts with GC" test. With
  // the focus on "GC12AB" one selected line is enough; with another code, or no focus, at least
  // two must be selected.
  if (in({"ZUZUpdateStatusAction", "ZUZDownLogAction", "ZUZUpdateListingAction", "ZUZAddBookAction",
          "WebLogAction"}))
    return s.focused && s.focusedCode.rfind("GC", 0) == 0 ? s.selected >= 1 : s.selected > 1;
  // Without a focused cache it still ends in the result window.
  if (name == "ImportLabAction")
    return true;
  // Only waypoint lines are deleted: a selection of caches alone has nothing to delete.
  if (name == "DelWaypoint")
    return s.selectedWaypoints >= 1;
  if (name == "EditCache")
    return s.focused && !s.focusedWaypoint && !s.focusedDummy && s.selected == 1;
  return std::nullopt;
}

// Gathers the list's state once, then applies it to the window's wired actions in a single pass.
void UpdateListActions(TMainForm& form) {
  TWorkList& list = form.WorkList();
  TListActionState s;
  s.roots = list.RootCount();
  for (TListNode* n = list.GetFirstMade(); n; n = list.GetNextMade(n))
    if (list.NodeIsSelected(n)) {
      ++s.selected;
      // Waypoint lines count in both totals, so selectedWaypoints never exceeds selected.
      s.selectedWaypoints += n->rec.iswaypoint ? 1 : 0;
    }
  if (const TListNode* f = list.FocusedNode()) {
    s.focused = true;
    s.focusedWaypoint = f->rec.iswaypoint;
    s.focusedDummy = f->rec.dummy;
    s.focusedCode = f->rec.id;
  }
  // While another window of ours (a point window, a dialog) is active, the main window's actions rest; they
  // come back as they were. No active window at all (the program in the background, an offscreen run) leaves
  // them alone.
  const QWidget* active = QApplication::activeWindow();
  const bool elsewhere = active && active != form.window();
  // Marks only actions that were enabled when the rest began; those already disabled stay unmarked
  // and are not woken by mistake.
  static const char* const kRested = "hxRestedWhileInactive";
  // Every action whose work exists; the others keep waiting, disabled, for their modules.
  for (QAction* a : form.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!a->property(kActionWired).toBool())
      continue;
    // The list rules are not applied during the rest, as they would enable actions again. Repeated
    // ticks do no harm: an action already resting is disabled and keeps its mark.
    if (elsewhere) {
      if (a->isEnabled()) {
        a->setProperty(kRested, true);
        a->setEnabled(false);
      }
      continue;
    }
    // Has to precede the rule below: for an action without a rule this is the only way back, while
    // for the others the rule has the last word.
    if (a->property(kRested).toBool()) {
      a->setProperty(kRested, false);
      a->setEnabled(true);
    }
    if (const std::optional<bool> on = ListActionEnabled(a->objectName().toStdString(), s))
      a->setEnabled(*on);
  }
}

}  // namespace hx
