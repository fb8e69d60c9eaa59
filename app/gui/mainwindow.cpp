#include "app/gui/mainwindow.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/gui/balloon.h"
#include "app/gui/busypage.h"
#include "app/gui/busyservice.h"
#include "app/gui/defaultsform.h"
#include "app/gui/guiutil.h"
#include "app/gui/list/worklistactions.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/qtmessages.h"
#include "app/gui/smallforms.h"
#include "app/gui/startupscript.h"
#include "app/gui/statusbar.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/base/scriptservices.h"
#include "core/base/startsteps.h"
#include "core/db/dbbackup.h"
#include "core/db/geodb.h"
#include "core/db/squdf.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/env/startup.h"
#include "core/env/userio.h"
#include "core/util/assert.h"
#include "core/util/i18n.h"
#include "core/util/inifile.h"
#include "core/util/numbers.h"
#include "model/dbfiles.h"
#include "services/gui/infoform.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// One action of the main window: object name, caption, hint, shortcut, menu and tool bar (band id, 0 none).
struct ActionDef {
  const char* name;
  const char* caption;
  const char* hint;
  const char* shortcut;
  const char* menu;
  int band;
  bool checkable;
};

// Menus in the order of the menu bar; "DatabaseImport" is the Import submenu of Database.
struct MenuDef {
  const char* name;
  const char* caption;
};
const MenuDef kMenus[] = {
    {"DatabaseMenu", "&Database"},
    {"DatabaseImportMenu", "Import"},
    {"ListMenu", "&List"},
    {"SelectionMenu", "&Selection"},
    {"PointsMenu", "&Points"},
    {"WaypointsMenu", "&Waypoints"},
    {"ReferencesMenu", "&References"},
    {"PluginsMenu", "Plu&gins"},
    {"ToolsMenu", "&Tools"},
    {"HelpMenu", "&Help"},
};

// Every action of the main window. The ones whose work is built here are enabled in connectBuiltActions();
// all others stay present and disabled until their work lands.
const ActionDef kActions[] = {
    // Database
    {"SelectDbAction", "Select Database...", "", "", "DatabaseMenu", 6, false},
    {"CreateDbAction", "Create Database...", "", "", "DatabaseMenu", 6, false},
    {"RenameDbAction", "Rename Database...", "", "", "DatabaseMenu", 0, false},
    {"CopyDbAction", "Copy Database...", "", "", "DatabaseMenu", 0, false},
    {"DeleteDbAction", "Delete Database...", "", "", "DatabaseMenu", 0, false},
    {"AssociateAction", "Associate settings...", "", "", "DatabaseMenu", 0, false},
    {"SQLConsoleAction", "SQL Console", "", "", "DatabaseMenu", 0, false},
    {"DbTools", "Database Tools", "", "", "DatabaseMenu", 0, false},
    {"DataImport", "Import Files...", "Import cache informations", "Ctrl+I", "DatabaseImportMenu", 0, false},
    {"dataDirImport", "Import Folder...", "Import all possible files in some folder", "",
     "DatabaseImportMenu", 0, false},
    {"BatchGPX", "Import and archive PQ GPX", "", "", "DatabaseImportMenu", 0, false},
    {"DownPQimport", "Download data and Import", "", "", "DatabaseImportMenu", 1, false},
    {"ZUZDownCacheAction", "Download Geocache...", "", "", "DatabaseImportMenu", 1, false},
    {"ZUZDownFoundsAction", "Download your Logs", "", "", "DatabaseImportMenu", 0, false},
    {"ZUZUpdateFoundsAction", "Update your Logs", "", "", "DatabaseImportMenu", 1, false},
    {"ZUZImportBookAction", "Import Bookmark...", "", "", "DatabaseImportMenu", 0, false},
    {"OfflineAction", "Toggle Offline mode", "Toggle no image download mode", "", "DatabaseMenu", 1, true},
    {"ExitAction", "Exit", "", "Alt+F4", "DatabaseMenu", 0, false},
    // List
    {"SetFilter", "Filter", "", "", "ListMenu", 5, false},
    {"FillList", "Load by Filter", "", "", "ListMenu", 5, false},
    {"FillListAdd", "Add to List", "", "", "ListMenu", 5, false},
    {"FillListSub", "Sub from List", "", "", "ListMenu", 5, false},
    {"DeleteList", "Clean List", "", "", "ListMenu", 2, false},
    {"NewListAction", "New List", "", "", "ListMenu", 2, false},
    {"OpenListAction", "Open List...", "", "", "ListMenu", 2, false},
    {"SaveListAction", "Save List...", "", "", "ListMenu", 2, false},
    {"SaveListAsAction", "Save List as...", "", "", "ListMenu", 0, false},
    {"SubListAction", "Subtract List...", "", "", "ListMenu", 0, false},
    {"RefreshListAction", "Refresh", "", "F5", "ListMenu", 0, false},
    {"ResortAction", "Sort list again", "", "", "ListMenu", 0, false},
    {"FindFilter", "Filtered search", "", "", "ListMenu", 5, true},
    {"ZUZLoadBookAction", "Load by Bookmark...", "", "", "ListMenu", 0, false},
    {"ExportAction", "Export...", "Export list to...", "Ctrl+E", "ListMenu", 1, false},
    {"OfflinePda", "Offline listings", "Offline listings for PDA", "", "ListMenu", 1, false},
    {"CacheMap", "Cache Map", "Show in CacheMap", "Ctrl+M", "ListMenu", 1, false},
    {"Print", "Print", "", "", "ListMenu", 0, false},
    // Selection
    {"CopyClipAction", "Copy", "Copy to clipboard", "Ctrl+C", "SelectionMenu", 0, false},
    {"DeleteLine", "Remove Line", "", "Del", "SelectionMenu", 0, false},
    {"DeleteAllNext", "Remove all next lines", "", "", "SelectionMenu", 0, false},
    {"InvertAction", "Invert Selection", "", "", "SelectionMenu", 0, false},
    {"MoveUpAction", "Move Up", "", "", "SelectionMenu", 0, false},
    {"MoveDownAction", "Move Down", "", "", "SelectionMenu", 0, false},
    {"FindAction", "Find...", "", "Ctrl+F", "SelectionMenu", 0, false},
    {"NextSelectAction", "Find Next", "", "F3", "SelectionMenu", 0, false},
    {"PrevSelectAction", "Find Previous", "", "Shift+F3", "SelectionMenu", 0, false},
    // Points
    {"ShowCache", "Show Point", "Show Cache details", "Return", "PointsMenu", 0, false},
    {"ShowCacheGC", "Show Web page", "Show Cache at the Web", "Ctrl+W", "PointsMenu", 0, false},
    {"CopyURLAction", "Copy URL", "", "", "PointsMenu", 0, false},
    {"ShowMap", "Show Map", "Show the point on the Tilora map portal", "Ctrl+Alt+M", "PointsMenu", 0, false},
    {"OpenRTFAction", "Open RTF Attachment", "Open associated RTF file", "", "PointsMenu", 0, false},
    {"ShowAttach", "Show Attachments", "", "", "PointsMenu", 0, false},
    {"NewCache", "New Point", "Add new empty cache", "", "PointsMenu", 0, false},
    {"EditCache", "Edit Point", "", "", "PointsMenu", 0, false},
    {"SetFound", "Set Found", "Change Found property", "", "PointsMenu", 0, false},
    {"PurgeCache", "Delete Permanently", "", "", "PointsMenu", 0, false},
    {"ZUZUpdateStatusAction", "Update Status", "", "", "PointsMenu", 0, false},
    {"ZUZUpdateListingAction", "Update Geocache...", "", "", "PointsMenu", 0, false},
    {"ZUZDownLogAction", "Download logs...", "", "", "PointsMenu", 0, false},
    {"ZUZAddBookAction", "Add to Bookmark...", "", "Ctrl+B", "PointsMenu", 0, false},
    {"WebLogAction", "Show Log page", "", "Ctrl+L", "PointsMenu", 0, false},
    {"ZUZLoginAction", "Login", "", "", "", 0, false},
    {"ImportLabAction", "Import Lab Caches", "", "", "", 0, false},
    // Waypoints
    {"AddWaypoint", "Add Waypoint", "", "Ins", "WaypointsMenu", 1, false},
    {"EditWaypoint", "Edit Waypoint", "", "", "WaypointsMenu", 1, false},
    {"DelWaypoint", "Delete Waypoint", "", "", "WaypointsMenu", 1, false},
    // References
    {"AddCustomRef", "Add Custom Reference Point", "", "", "ReferencesMenu", 3, false},
    {"EditCustomRef", "Edit Custom Reference Point", "", "", "ReferencesMenu", 3, false},
    {"DelCustomRef", "Delete Custom Reference Point", "", "", "ReferencesMenu", 3, false},
    {"ReferentPoint", "Set Reference Point", "Set as reference point", "Ctrl+R", "ReferencesMenu", 3, false},
    // Plugins
    {"PlugManAction", "Plugin Manager", "", "", "PluginsMenu", 0, false},
    {"ScriptEditorAction", "Script Editor", "", "", "PluginsMenu", 0, false},
    {"ErrorConsoleAction", "Script Error Console", "", "", "PluginsMenu", 0, false},
    // Tools
    {"SettingsAction", "Settings", "", "", "ToolsMenu", 1, false},
    {"WizardAction", "Configuration Wizard", "", "", "ToolsMenu", 0, false},
    {"ColumnEditorAction", "Column Editor", "", "", "ToolsMenu", 7, false},
    {"TagToolAction", "Tag Tools", "", "", "ToolsMenu", 0, false},
    {"ClipboardMonitorAction", "Clipboard Monitor", "", "", "ToolsMenu", 0, true},
    {"GCToolAction", "Geocaching Tools", "", "", "ToolsMenu", 0, false},
    {"FormDesignAction", "Form Designer", "", "", "ToolsMenu", 0, false},
    // Help
    {"GotoNewPlug", "Get new Plugins...", "", "", "HelpMenu", 0, false},
    {"GotoTransweb", "Translation web...", "", "", "HelpMenu", 0, false},
    {"UpdateCheck", "Check for updates", "Check for Updates", "", "HelpMenu", 0, false},
    {"DoUpdateAction", "Update Harlix", "Download and install Harlix update", "", "HelpMenu", 0, false},
    {"DonateAction", "Donate...", "", "", "HelpMenu", 0, false},
    {"AAbout", "About...", "", "", "HelpMenu", 0, false},
};

// The cool-bar bands 1 to 7 and the actions that show or hide them.
struct BandDef {
  int id;
  const char* name;
  const char* caption;
  const char* toggle;
};
const BandDef kBands[] = {
    {1, "MainBar", "Main", "ToolMain"},
    {2, "ListBar", "List", "ToolList"},
    {3, "ReferenceBar", "References", "ToolReference"},
    {4, "PluginBar", "Plugin", "ToolPlugin"},
    {5, "FilterBar", "Filter", "ToolFilter"},
    {6, "DatabaseBar", "Database", "ToolDatabase"},
    {7, "ColumnsBar", "Columns", "ToolColumns"},
};

// The database a start opens when no other is named, and in place of one that fails.
constexpr const char* kDefaultDbName = "harlix";

// Actions whose work this window does; everything else waits for its own module.
const char* const kBuilt[] = {
    "SelectDbAction",   "CreateDbAction",  "RenameDbAction", "CopyDbAction",  "DeleteDbAction",
    "SQLConsoleAction", "AssociateAction", "OfflineAction",  "ExitAction",    "ErrorConsoleAction",
    "AAbout",           "ToolMain",        "ToolList",       "ToolReference", "ToolPlugin",
    "ToolFilter",       "ToolDatabase",    "ToolColumns",    "DonateAction",
};

// Actions that need an open database.
const char* const kNeedDb[] = {
    "SQLConsoleAction",  "FillList",      "FillListAdd",  "FillListSub",      "DeleteList",
    "DeleteLine",        "DeleteAllNext", "InvertAction", "NextSelectAction", "PrevSelectAction",
    "RefreshListAction", "ResortAction",  "MoveUpAction", "MoveDownAction",   "FindFilter",
    "DataImport",        "dataDirImport", "BatchGPX",
};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(QStringLiteral("Harlix"));
  resize(790, 516);
  messages_ = std::make_unique<TQtMessages>();
  messages_->setOwner(this);
  SetService<IMessages>(messages_.get());

  buildPages();
  buildActions();
  buildMenus();
  buildToolBars();

  StatusBar1 = new TStatusBar(this);
  setStatusBar(StatusBar1);
  ErrorForm = new TErrorForm(nullptr);
  connect(ErrorForm, &TErrorForm::criticalChanged, this, [this](bool c) { StatusBar1->setScriptError(c); });
  SetService<IScriptConsole>(ErrorForm);  // compile messages and ConsoleInfo/ConsoleError of every script
  connect(StatusBar1, &TStatusBar::panelDoubleClicked, this, [this](int i) {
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
  hooks.hideNotice = [this] { Panel1->hide(); };
  hooks.durationChanged = [this] { StatusBar1->setDuration(busy_->durationText()); };
  busy_ = new TBusyService(this, PageControl1, TabList, TabBusy, std::move(hooks));
  SetService<IBusy>(busy_);
  SetService<IMainWindow>(this);
  // The importer (registered at program start) fills this window's list and shows its result window over it.
  InfoDialogShower() = [this] {
    if (TQtMessages::Unattended())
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
  updateDbActions();
  StatusBar1->setPanelWidth(1, 0);
  StatusBar1->setPanelWidth(2, 0);

  // Count panels are refreshed while idle, never during long work.
  idle_ = new QTimer(this);
  idle_->setInterval(200);
  connect(idle_, &QTimer::timeout, this, [this] { onIdle(); });
}

TMainForm::~TMainForm() {
  FormDestroy();
  // The view and its model go before the list they observe (members go before child widgets).
  delete Tree1;
  Tree1 = nullptr;
  // Unregister only what is still ours (a test may have registered another meanwhile).
  if (ServiceSlot<IBusy>::current == busy_)
    SetService<IBusy>(nullptr);
  if (ServiceSlot<IMainWindow>::current == this)
    SetService<IMainWindow>(nullptr);
  if (ServiceSlot<IMessages>::current == messages_.get())
    SetService<IMessages>(nullptr);
  if (ServiceSlot<IScriptConsole>::current == ErrorForm)
    SetService<IScriptConsole>(nullptr);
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
  Panel1 = new QLabel(TabList);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->hide();
  Tree1 = new TWorkListView(*list_, TabList);
  Tree1->setObjectName(QStringLiteral("Tree1"));
  Tree1->SetListDisplay(&display_);
  Tree1->setRootIsDecorated(true);
  auto* layout = new QVBoxLayout(TabList);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(BackupWarningPanel);
  layout->addWidget(Panel1);
  layout->addWidget(Tree1, 1);
  TabBusy = new TBusyPage(PageControl1);
  PageControl1->addWidget(TabList);
  PageControl1->addWidget(TabBusy);
  PageControl1->setCurrentWidget(TabList);
  setCentralWidget(PageControl1);
}

void TMainForm::buildActions() {
  for (const ActionDef& d : kActions) {
    auto* a = new QAction(tr_(d.caption), this);
    a->setObjectName(QString::fromLatin1(d.name));
    if (*d.hint)
      a->setToolTip(tr_(d.hint));
    a->setStatusTip(a->toolTip());
    if (*d.shortcut)
      a->setShortcut(QKeySequence(QString::fromLatin1(d.shortcut)));
    a->setCheckable(d.checkable);
    a->setEnabled(false);
    actions_.push_back(a);
  }
  for (const BandDef& b : kBands) {
    auto* a = new QAction(tr_(b.caption), this);
    a->setObjectName(QString::fromLatin1(b.toggle));
    a->setCheckable(true);
    a->setChecked(true);
    a->setEnabled(false);
    actions_.push_back(a);
  }
  QStyle* st = style();
  const std::pair<const char*, QStyle::StandardPixmap> icons[] = {
      {"SelectDbAction", QStyle::SP_DirOpenIcon},
      {"CreateDbAction", QStyle::SP_FileDialogNewFolder},
      {"DataImport", QStyle::SP_ArrowDown},
      {"DownPQimport", QStyle::SP_ArrowDown},
      {"ZUZDownCacheAction", QStyle::SP_DialogOpenButton},
      {"ZUZUpdateFoundsAction", QStyle::SP_BrowserReload},
      {"OfflineAction", QStyle::SP_DriveNetIcon},
      {"ExportAction", QStyle::SP_DialogSaveButton},
      {"OfflinePda", QStyle::SP_DriveFDIcon},
      {"CacheMap", QStyle::SP_DirHomeIcon},
      {"SetFilter", QStyle::SP_FileDialogListView},
      {"FillList", QStyle::SP_BrowserReload},
      {"FillListAdd", QStyle::SP_ArrowUp},
      {"FillListSub", QStyle::SP_ArrowLeft},
      {"FindFilter", QStyle::SP_DialogApplyButton},
      {"DeleteList", QStyle::SP_TrashIcon},
      {"NewListAction", QStyle::SP_FileIcon},
      {"OpenListAction", QStyle::SP_DialogOpenButton},
      {"SaveListAction", QStyle::SP_DialogSaveButton},
      {"AddWaypoint", QStyle::SP_FileDialogNewFolder},
      {"EditWaypoint", QStyle::SP_FileDialogContentsView},
      {"DelWaypoint", QStyle::SP_DialogDiscardButton},
      {"AddCustomRef", QStyle::SP_DialogYesButton},
      {"EditCustomRef", QStyle::SP_FileDialogContentsView},
      {"DelCustomRef", QStyle::SP_DialogNoButton},
      {"ReferentPoint", QStyle::SP_DirHomeIcon},
      {"SettingsAction", QStyle::SP_FileDialogInfoView},
      {"ColumnEditorAction", QStyle::SP_FileDialogDetailedView},
      {"AAbout", QStyle::SP_MessageBoxInformation},
      {"ExitAction", QStyle::SP_DialogCloseButton},
      {"ErrorConsoleAction", QStyle::SP_MessageBoxWarning},
  };
  for (const auto& [name, sp] : icons)
    if (QAction* a = action(QString::fromLatin1(name)))
      a->setIcon(st->standardIcon(sp));
}

QAction* TMainForm::action(const QString& objectName) const {
  for (QAction* a : actions_)
    if (a->objectName() == objectName)
      return a;
  return nullptr;
}

QMenu* TMainForm::menu(const QString& objectName) const {
  return menuBar()->findChild<QMenu*>(objectName);
}

QToolBar* TMainForm::band(int id) const {
  return id >= 1 && id <= static_cast<int>(bands_.size()) ? bands_[static_cast<size_t>(id - 1)] : nullptr;
}

void TMainForm::buildMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  QMenu* database = nullptr;
  for (const MenuDef& m : kMenus) {
    QMenu* menu = nullptr;
    if (QLatin1String(m.name) == QLatin1String("DatabaseImportMenu"))
      menu = database->addMenu(tr_(m.caption));
    else
      menu = menuBar()->addMenu(tr_(m.caption));
    menu->setObjectName(QString::fromLatin1(m.name));
    if (!database)
      database = menu;
  }
  for (size_t i = 0; i < std::size(kActions); ++i) {
    const ActionDef& d = kActions[i];
    if (!*d.menu)
      continue;
    QMenu* m = menu(QString::fromLatin1(d.menu));
    if (QLatin1String(d.name) == QLatin1String("ExitAction") ||
        QLatin1String(d.name) == QLatin1String("OfflineAction"))
      m->addSeparator();
    m->addAction(actions_[i]);
  }
  // The tool-bar toggles live in a submenu of Tools.
  QMenu* bars = menu(QStringLiteral("ToolsMenu"))->addMenu(tr_("Tool bars"));
  bars->setObjectName(QStringLiteral("ToolBarsMenu"));
  for (const BandDef& b : kBands)
    bars->addAction(action(QString::fromLatin1(b.toggle)));
}

void TMainForm::buildToolBars() {
  for (const BandDef& b : kBands) {
    auto* bar = new QToolBar(tr_(b.caption), this);
    bar->setObjectName(QString::fromLatin1(b.name));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bands_.push_back(bar);
  }
  // Default positions and breaks of the bands.
  const int order[] = {1, 2, 6, 7, 3, 5, 4};
  const bool breakBefore[8] = {true, true, false, true, false, true, false, false};
  for (int id : order) {
    if (breakBefore[id] && id != 1)
      addToolBarBreak();
    addToolBar(band(id));
  }
  for (size_t i = 0; i < std::size(kActions); ++i)
    if (kActions[i].band > 0)
      band(kActions[i].band)->addAction(actions_[i]);

  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setMinimumWidth(150);
  band(3)->insertWidget(band(3)->actions().value(0), ComboBox1);
  Edit2 = new QLineEdit;
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Edit2->setReadOnly(true);
  Edit2->setMaximumWidth(150);
  band(2)->insertWidget(band(2)->actions().value(0), Edit2);
  ComboBox2 = new QComboBox;
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setMinimumWidth(120);
  ComboBox2->setEnabled(false);
  band(5)->insertWidget(band(5)->actions().value(0), ComboBox2);
  ComboBox3 = new QComboBox;
  ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
  ComboBox3->setMinimumWidth(140);
  band(6)->insertWidget(band(6)->actions().value(0), ComboBox3);
  ComboBox4 = new QComboBox;
  ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
  ComboBox4->setMinimumWidth(120);
  ComboBox4->setEnabled(false);
  band(7)->addWidget(ComboBox4);
  connect(ComboBox3, &QComboBox::activated, this, [this](int i) { ComboBox3Select(i); });
  connect(ComboBox4, &QComboBox::activated, this, [this](int i) {
    try {
      ComboBox4Select(i);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  });
  connect(ComboBox1, &QComboBox::activated, this, [this](int i) {
    const std::string name = ss(ComboBox1->itemText(i));
    for (const std::string& line : ConfigRec().home) {
      // "lat lon name": the name is what follows the second blank.
      size_t a = line.find(' ');
      size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
      if (b != std::string::npos && line.substr(b + 1) == name) {
        SetRefLine(line);
        return;
      }
    }
  });
}

void TMainForm::runAction(QAction* a, const std::function<void()>& fn) {
  connect(a, &QAction::triggered, this, [this, fn] {
    // While busy the actions are suspended: nothing re-enters long work from a pumped message.
    if (busy_->isBusy())
      return;
    try {
      fn();
    } catch (const EDatabaseTooNew&) {
      Terminate(kExitDatabaseTooNew);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  });
}

void TMainForm::connectBuiltActions() {
  for (const char* name : kBuilt)
    action(QString::fromLatin1(name))->setEnabled(true);
  runAction(action(QStringLiteral("SelectDbAction")), [this] {
    const std::string name = chooseDatabase(tr_("Select Database..."));
    if (!name.empty())
      DBopen(name);
  });
  runAction(action(QStringLiteral("CreateDbAction")), [this] {
    const std::string name = inputName(tr_("Create Database..."), "");
    if (!name.empty())
      CreateDatabase(name);
  });
  // Rename and copy: a database, then its new name (proposed: the old one).
  auto fromTo = [this](const QString& title, bool (TMainForm::*op)(const std::string&, const std::string&)) {
    const std::string old = chooseDatabase(title);
    if (old.empty())
      return;
    const std::string name = inputName(title, old);
    if (!name.empty())
      (this->*op)(old, name);
  };
  runAction(action(QStringLiteral("RenameDbAction")),
            [fromTo] { fromTo(tr_("Rename Database..."), &TMainForm::RenameDatabase); });
  runAction(action(QStringLiteral("CopyDbAction")),
            [fromTo] { fromTo(tr_("Copy Database..."), &TMainForm::CopyDatabase); });
  runAction(action(QStringLiteral("DeleteDbAction")), [this] {
    const std::string name = chooseDatabase(tr_("Delete Database..."));
    if (!name.empty())
      DeleteDatabase(name);
  });
  runAction(action(QStringLiteral("SQLConsoleAction")), [this] { SQLConsole(); });
  runAction(action(QStringLiteral("AssociateAction")), [this] { AssociateActionExecute(); });
  runAction(action(QStringLiteral("OfflineAction")), [this] {
    ConfigRec().NoDown = !ConfigRec().NoDown;
    ShowOfflineState();
  });
  runAction(action(QStringLiteral("ExitAction")), [this] { close(); });
  runAction(action(QStringLiteral("ErrorConsoleAction")), [this] { ErrorForm->ShowOver(this); });
  runAction(action(QStringLiteral("AAbout")), [this] { AboutExecute(); });
  runAction(action(QStringLiteral("DonateAction")), [this] {
    TDonateForm donate(this);
    donate.exec();
  });
  const auto counts = [this] { UpdateStatus(); };
  runAction(action(QStringLiteral("DataImport")),
            [this, counts] { DataImportExecute(&listImport_, counts); });
  runAction(action(QStringLiteral("dataDirImport")),
            [this, counts] { dataDirImportExecute(&listImport_, counts); });
  runAction(action(QStringLiteral("BatchGPX")), [this, counts] { BatchGPXExecute(&listImport_, counts); });
  for (const BandDef& b : kBands) {
    QAction* a = action(QString::fromLatin1(b.toggle));
    QToolBar* bar = band(b.id);
    // The bar's own close (its context menu) unchecks the toggle through triggered, not through toggled.
    connect(a, &QAction::triggered, bar, [bar](bool checked) { bar->setVisible(checked); });
    connect(bar->toggleViewAction(), &QAction::toggled, a, [a](bool on) { a->setChecked(on); });
  }
}

void TMainForm::installListActions() {
  const TWorkListActions acts = CreateWorkListActions(*list_, this);
  // Each list action takes its placeholder's place in menus, tool bars and the action table, with its icon
  // and shortcut. Its work is routed through runAction like every other action: nothing starts while busy,
  // and a failure (a database error, a malformed filter mask) is shown, not thrown into the event loop.
  const std::pair<QAction*, void (TWorkList::*)()> ops[] = {
      {acts.FillList, &TWorkList::FillListExecute},
      {acts.FillListAdd, &TWorkList::FillListAddExecute},
      {acts.FillListSub, &TWorkList::FillListSubExecute},
      {acts.DeleteList, &TWorkList::DeleteListExecute},
      {acts.DeleteLine, &TWorkList::DeleteLineExecute},
      {acts.DeleteAllNext, &TWorkList::DeleteAllNextExecute},
      {acts.InvertAction, &TWorkList::InvertActionExecute},
      {acts.NextSelectAction, &TWorkList::NextSelectActionExecute},
      {acts.PrevSelectAction, &TWorkList::PrevSelectActionExecute},
      {acts.RefreshListAction, &TWorkList::RefreshListActionExecute},
      {acts.ResortAction, &TWorkList::ResortList},
      {acts.MoveUpAction, &TWorkList::MoveUpActionExecute},
      {acts.MoveDownAction, &TWorkList::MoveDownActionExecute},
      {acts.FindFilter, nullptr},
  };
  for (const auto& [a, op] : ops) {
    auto slot = std::find_if(actions_.begin(), actions_.end(),
                             [&](QAction* p) { return p->objectName() == a->objectName(); });
    if (slot == actions_.end()) {
      HX_ASSERT(false);
      continue;
    }
    QAction* old = *slot;
    for (QObject* o : old->associatedObjects())
      if (auto* w = qobject_cast<QWidget*>(o)) {
        w->insertAction(old, a);
        w->removeAction(old);
      }
    a->setIcon(old->icon());
    a->setShortcut(old->shortcut());
    a->setEnabled(false);
    *slot = a;
    delete old;
    if (op) {
      disconnect(a, &QAction::triggered, this, nullptr);
      runAction(a, [this, op] {
        (list_.get()->*op)();
        UpdateStatus();
      });
    }
  }
}

void TMainForm::suspendActions(bool busy) {
  // The cool bar (menu bar and tool bars) is off while busy; the actions themselves keep their state and
  // refuse to run (runAction), so nothing re-enters long work through a shortcut.
  menuBar()->setEnabled(!busy);
  for (QToolBar* b : bands_)
    b->setEnabled(!busy);
}

void TMainForm::updateDbActions() {
  const bool open = DatabaseOpen();
  for (const char* name : kNeedDb)
    action(QString::fromLatin1(name))->setEnabled(open);
  ComboBox4->setEnabled(open);
}

void TMainForm::setSplash(TSplashForm* splash) {
  busy_->setSplash(splash);
}

void TMainForm::ShowOfflineState() {
  QAction* a = action(QStringLiteral("OfflineAction"));
  a->setChecked(ConfigRec().NoDown);
  a->setIcon(ConfigRec().NoDown ? OfflineIcon(style()) : style()->standardIcon(QStyle::SP_DriveNetIcon));
}

void TMainForm::AboutExecute() {
  QString privacy = qs(ProgDir()) + QStringLiteral("HarlixPrivacyPolicy.html");
  if (!QFileInfo::exists(privacy))
    privacy = QStringLiteral(":/gui/HarlixPrivacyPolicy.html");
  TAboutBox box(qs(GetFileVer()), privacy, this);
  if (!TQtMessages::Unattended())
    box.exec();
}

// ---------------------------------------------------------------------------------------------------------
// Status

void TMainForm::onIdle() {
  if (busy_->isBusy() || !DatabaseOpen())
    return;
  UpdateCountPanel();
  UpdateStatus();
}

void TMainForm::showCounts() {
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
  if (changes <= changeStamp_)
    return;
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
  if (TListNode* focused = list.GetCacheNode(list.FocusedNode()))
    position = list.RowOf(focused) + 1;
  StatusBar1->panel(4)->setText(
      ListStatusText(position, list.RootCount(), list.TotalCount(), list.SelectedCount()));
}

void TMainForm::SetDbBackupResult(int result) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(
        this, [this, result] { SetDbBackupResult(result); }, Qt::QueuedConnection);
    return;
  }
  DbBackupResult_ = result;
  StatusBar1->setDbBackupResult(result);
}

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

// The other windows are not part of this frame yet.
void TMainForm::ShowListing(TGeo&) {}
bool TMainForm::CoordDialog(const std::string&, const std::string&, int, double&, double&) {
  return false;
}

void TMainForm::LoadSettings() {
  formState_ = TMainFormState{};
  formState_.bands = DefaultBands();
  try {
    loadini(ConfigRec(), formState_);
  } catch (const ServiceMissing& e) {
    // The API token store comes with the online services; the settings themselves are read by then.
    std::fprintf(stderr, "Harlix: %s\n", e.what());
  }
  restorePlace();
  if (formState_.state == 2)
    setWindowState(Qt::WindowMaximized);
  for (const TBandState& b : formState_.bands) {
    if (QToolBar* bar = band(b.id)) {
      action(QString::fromLatin1(kBands[b.id - 1].toggle))->setChecked(b.visible);
      bar->setVisible(b.visible);
    }
  }
}

void TMainForm::restorePlace() {
  resize(formState_.width, formState_.height);
  // Before the first show the frame is not known yet: a usual title bar and border stand in for it.
  QSize frameSize = frameGeometry().size();
  if (!testAttribute(Qt::WA_WState_Created)) {
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    frameSize += QSize(2 * border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + 2 * border);
  }
  QRect frame(QPoint(formState_.applyLeft ? formState_.left : x(), formState_.applyTop ? formState_.top : y()),
              frameSize);
  // On the screen nearest to the saved place; a window saved on a screen that is gone comes back whole.
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (screen)
    frame.moveTopLeft(KeepInside(frame, screen->availableGeometry()));
  move(frame.topLeft());
}

TMainFormState TMainForm::currentFormState() const {
  TMainFormState s = formState_;
  if (s.bands.empty())
    s.bands = DefaultBands();
  // The size is the client's (what resize() restores), the place the frame's (what move() restores): saving
  // the client's place would move the window by its frame at every start.
  const QRect g = normalGeometry();
  const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
  s.width = g.width();
  s.height = g.height();
  s.left = g.x() - frameOffset.x();
  s.top = g.y() - frameOffset.y();
  s.state = isMaximized() ? 2 : isMinimized() ? 1 : 0;
  // A database that failed to open is not offered again at the next start.
  s.lastDB = CacheDB ? CurrentDBName() : lastOpenedDb_.empty() ? std::string(kDefaultDbName) : lastOpenedDb_;
  for (TBandState& b : s.bands)
    if (QToolBar* bar = band(b.id))
      b.visible = !bar->isHidden();
  return s;
}

void TMainForm::saveini() {
  try {
    if (!::hx::saveini(ConfigRec(), currentFormState()))
      MyErrorMessage(ss(trArg("Cannot write the settings file: %s", qs(DataDir() + "/harlix.ini"))));
  } catch (const ServiceMissing& e) {
    std::fprintf(stderr, "Harlix: settings not saved: %s\n", e.what());
  }
}

void TMainForm::UpdateRefCombo() {
  ComboBox1->clear();
  int select = -1;
  for (const std::string& line : ConfigRec().home) {
    size_t a = line.find(' ');
    size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
    const std::string name = b == std::string::npos ? std::string() : line.substr(b + 1);
    if (name == refname_)
      select = ComboBox1->count();
    ComboBox1->addItem(qs(name));
  }
  ComboBox1->setCurrentIndex(select);
}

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
  refname_ = name;
  ComboBox1->setCurrentIndex(ComboBox1->findText(qs(name), Qt::MatchExactly));
  list_->SetRefPoint(lat, lon, name);
}

// ---------------------------------------------------------------------------------------------------------
// Databases

bool TMainForm::DatabaseOpen() const {
  return CacheDB != nullptr;
}

void TMainForm::setDatabaseChooser(std::function<std::string(const QString&)> chooser) {
  chooser_ = std::move(chooser);
}

std::string TMainForm::chooseDatabase(const QString& title) {
  if (chooser_)
    return chooser_(title);
  if (TQtMessages::Unattended())
    return {};
  // A plain chooser over the data folder's databases.
  QDialog dialog(this);
  dialog.setObjectName(QStringLiteral("DBSelectForm"));
  dialog.setWindowTitle(title);
  auto* list = new QListWidget(&dialog);
  std::vector<std::string> names;
  GetDBList(names);
  for (const std::string& n : names)
    list->addItem(qs(n));
  if (auto found = list->findItems(qs(CurrentDBName()), Qt::MatchExactly); !found.isEmpty())
    list->setCurrentItem(found.first());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted || !list->currentItem())
    return {};
  return ss(list->currentItem()->text());
}

std::string TMainForm::inputName(const QString& title, const std::string& def) {
  if (TQtMessages::Unattended())
    return {};
  bool ok = false;
  const QString text = NameInputBox(this, title, tr_("Enter new name:"), qs(def), ok);
  return ok ? ss(text) : std::string();
}

void TMainForm::UpdateDBList() {
  updatingDbList_ = true;
  std::vector<std::string> names;
  GetDBList(names);
  ComboBox3->clear();
  for (const std::string& n : names)
    ComboBox3->addItem(qs(n));
  ComboBox3->setCurrentIndex(ComboBox3->findText(qs(CurrentDBName()), Qt::MatchExactly));
  updatingDbList_ = false;
}

void TMainForm::ComboBox3Select(int index) {
  if (updatingDbList_ || index < 0 || busy_->isBusy())
    return;
  try {
    if (!DBopen(ss(ComboBox3->itemText(index))))
      UpdateDBList();  // the box shows the database that is really open
  } catch (const EDatabaseTooNew&) {
    Terminate(kExitDatabaseTooNew);
  }
}

bool TMainForm::DBopen(const std::string& name) {
  if (!IsValidFileName(name)) {
    MyErrorMessage(ss(trArg("Invalid name: %s", qs(name))));
    return false;
  }
  // Refused before anything is touched: the list and the open database stay as they are.
  if (CacheDB && CacheDB->InTransaction()) {
    MyErrorMessage(_("Unable to change database while transaction is open!"));
    return false;
  }
  SetDbBackupResult(kBackupRunning);
  // The list holds lines of the database that goes; the list name goes with it.
  list_->DeleteListExecute();
  Edit2->clear();
  Edit2->setToolTip(QString());
  if (CacheDB) {
    CacheDBFree();
    DBBackupStop();
  }
  updateDbActions();

  const bool entered = !busy_->splash();
  if (entered) {
    busy_->BusyClear();
    busy_->StartBusy();
  }
  const std::string file = DbFileName(name);
  bool ok = false;
  try {
    struct Leave {
      TMainForm* f;
      bool entered;
      ~Leave() {
        f->busy_->BusyKind("");
        if (entered)
          f->busy_->StopBusy();
      }
    } leave{this, entered};
    busy_->BusyKind(std::string(_("Opening database:")) + " " + name);
    CurrentDBName() = name;
    BackupWarningPanel->setVisible(LooksLikeDatedCopy(name));
    if (CacheDbNeedsCreate(file)) {
      TSQLiteDatabase create(file);
      create.SetChunkSize("main", 262144);
      create.SetChunkSize("temp", 262144);
      CreateTable(create);
    }
    CacheDB = std::make_unique<TSQLiteDatabase>(file);
    CacheDB->SetTimeout(10000);
    CacheDB->ExecSQL("PRAGMA cache_size=" + std::to_string(ConfigRec().sqlcache));
    CacheDB->EnableLoadExtension(true);
    CacheDB->SetChunkSize("main", 262144);
    CacheDB->SetChunkSize("temp", 262144);
    RegisterUdf(CacheDB->DB());
    UpgradeTable(*CacheDB);
    ok = true;
  } catch (const EDatabaseTooNew&) {
    CacheDBFree();
    updateDbActions();
    throw;
  } catch (const std::exception& e) {
    // A failed creation or open leaves no connection; the program stays usable without one.
    CacheDBFree();
    updateDbActions();
    UpdateDBList();
    showCounts();  // nothing open: no counts of the database that went
    MyErrorMessage(e.what());
    return false;
  }
  lastOpenedDb_ = name;
  updateDbActions();
  StartDBBackup(file, [this](int result) { SetDbBackupResult(result); });
  showCounts();
  UpdateDBList();
  loadDbDefaults(name);
  return ok;
}

void TMainForm::loadDbDefaults(const std::string& name) {
  // A set that cannot be read leaves the defaults in place; the database stays open.
  try {
    GUIfilter.LoadFromName(GetDefaultFilter(name));
  } catch (const std::exception& e) {
    GUIfilter.LoadDefault();
    MyErrorMessage(e.what());
  }
  try {
    ColDef.LoadByName(GetDefaultColumns(name));
  } catch (const std::exception& e) {
    ColDef.LoadDefault();
    MyErrorMessage(e.what());
  }
  UpdateColList();
  RebuildColumns();
}

void TMainForm::UpdateColList() {
  std::vector<std::string> names;
  TColList::GetColList(names);
  ComboBox4->clear();
  for (const std::string& n : names)
    ComboBox4->addItem(qs(n));
  // The default set shows under its translated name.
  const std::string current =
      ColDef.FriendlyName() == f_default ? std::string(_(f_default)) : ColDef.FriendlyName();
  ComboBox4->setCurrentIndex(ComboBox4->findText(qs(current), Qt::MatchExactly));
}

void TMainForm::ComboBox4Select(int index) {
  if (index < 0 || busy_->isBusy())
    return;
  std::string name = ss(ComboBox4->itemText(index));
  if (name == _(f_default))
    name = f_default;
  ColDef.LoadByName(name);
  UpdateColList();
  RebuildColumns();
  saveini();
}

void TMainForm::RebuildColumns() {
  Tree1->RebuildColumns();
}

bool TMainForm::CreateDatabase(const std::string& name) {
  if (!IsValidFileName(name)) {
    MyErrorMessage(ss(trArg("Invalid name: %s", qs(name))));
    return false;
  }
  return DBopen(name);
}

bool TMainForm::acceptNewDbName(const std::string& oldName, const std::string& newName) {
  if (newName.empty() || newName == oldName)
    return false;
  if (!IsValidFileName(newName) || !IsValidFileName(oldName)) {
    MyErrorMessage(ss(trArg("Invalid name: %s", qs(newName))));
    return false;
  }
  if (DatabaseExists(newName)) {
    MyErrorMessage(ss(trArg("A database of this name exists already: %s", qs(newName))));
    return false;
  }
  return true;
}

bool TMainForm::RenameDatabase(const std::string& oldName, const std::string& newName) {
  if (!acceptNewDbName(oldName, newName))
    return false;
  const bool wasOpen = CacheDB && CurrentDBName() == oldName;
  if (wasOpen) {
    if (CacheDB->InTransaction()) {
      MyErrorMessage(_("Unable to change database while transaction is open!"));
      return false;
    }
    // Closed first, so that its files move whole and no connection writes to a vanished name.
    CacheDBFree();
    DBBackupStop();
    updateDbActions();
  }
  const bool moved = MoveDbFiles(oldName, newName);
  if (!moved) {
    MyErrorMessage(ss(trArg("Cannot rename database: %s", qs(oldName))));
    if (wasOpen)
      DBopen(oldName);
    UpdateDBList();
    return false;
  }
  // The renamed database is the one to work with now, whichever was open before.
  return DBopen(newName);
}

bool TMainForm::CopyDatabase(const std::string& oldName, const std::string& newName) {
  if (!acceptNewDbName(oldName, newName))
    return false;
  if (CacheDB && CurrentDBName() == oldName && CacheDB->InTransaction()) {
    // A copy taken in the middle of a transaction would miss its pages.
    MyErrorMessage(_("Unable to change database while transaction is open!"));
    return false;
  }
  CopyDbFiles(oldName, newName);
  UpdateDBList();
  return true;
}

bool TMainForm::DeleteDatabase(const std::string& name) {
  if (!IsValidFileName(name))
    return false;
  if (name == CurrentDBName() && CacheDB) {
    MyErrorMessage(_("Cannot delete opened database!"));
    return false;
  }
  DeleteDbFiles(name);
  UpdateDBList();
  return true;
}

void TMainForm::AssociateActionExecute() {
  const std::vector<TDbDefaults> rows = ReadDbDefaults();
  // The names offered: "Default" and those already chosen; the filter and column sets add theirs when they
  // are part of the program.
  QStringList filters{QStringLiteral("Default")}, columns{QStringLiteral("Default")};
  for (const TDbDefaults& r : rows) {
    if (!filters.contains(qs(r.filter)))
      filters << qs(r.filter);
    if (!columns.contains(qs(r.columns)))
      columns << qs(r.columns);
  }
  TDefaultsForm dialog(rows, filters, columns, this);
  if (TQtMessages::Unattended() || dialog.exec() != QDialog::Accepted)
    return;
  if (!WriteDbDefaults(dialog.rows()))
    MyErrorMessage(ss(trArg("Cannot write the settings file: %s", qs(DataDir() + "/dbdef.ini"))));
}

void TMainForm::SQLConsole() {
  if (!CacheDB)
    return;
  if (MyConfirmMessage(
          _("SQL console is very dangerous! You can easily destroy your database.\r\nDo you wish to "
            "continue?")) != mrYes)
    return;
  if (ExecNoWait(SqlConsoleCommand(DbFileName(CurrentDBName()))) <= 0)
    MyErrorMessage(_("Cannot start the SQL console (x-terminal-emulator with sqlite3)."));
}

// ---------------------------------------------------------------------------------------------------------
// Start-up and shut-down

bool TMainForm::DatadirWriteable() {
  // Named per process: two instances starting together on one folder must not delete each other's probe.
  const fs::path probe = fs::path(DataDir()) / ("writetest-" + std::to_string(::getpid()) + ".txt");
  try {
    std::error_code ec;
    fs::remove(probe, ec);
    StringToFile("Test write permissions od datadir...", probe.string());
    const bool ok = fs::exists(probe, ec);
    fs::remove(probe, ec);
    return ok;
  } catch (...) {
    return false;
  }
}

int TMainForm::GetDatadirLevel() {
  TMemIniFile ini((fs::path(DataDir()) / "level.ini").string());
  return ini.ReadInteger("main", "datadirlevel", 0);
}

void TMainForm::SetDatadirlevel(int level) {
  const fs::path file = fs::path(DataDir()) / "level.ini";
  std::string text;
  std::error_code ec;
  if (fs::exists(file, ec)) {
    try {
      text = FileToString(file.string());
    } catch (const std::exception&) {
      return;
    }
  } else {
    // The Czech line is kept in the single-byte code page the file has always had (1250).
    text =
        ";Do not delete or modify this file!\r\n;Nema\x9e"
        "te a nem\xec\xf2te tento soubor!\r\n[main]\r\n";
  }
  // Edited as text: the comment lines at its top must stay, which an INI rewrite would drop.
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
    pos = end == std::string::npos ? text.size() : end + 1;
  }
  const std::string entry = "datadirlevel=" + std::to_string(level);
  auto lower = [](std::string v) {
    for (char& c : v)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v;
  };
  bool inMain = false, done = false;
  size_t mainAt = std::string::npos;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    const std::string t = lower(ss(qs(lines[i]).trimmed()));
    if (!t.empty() && t.front() == '[') {
      inMain = t == "[main]";
      if (inMain)
        mainAt = i;
    } else if (inMain && t.rfind("datadirlevel", 0) == 0 &&
               ss(qs(t.substr(12)).trimmed()).rfind('=', 0) == 0) {
      lines[i] = entry;
      done = true;
    }
  }
  if (!done) {
    if (mainAt == std::string::npos) {
      lines.push_back("[main]");
      mainAt = lines.size() - 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(mainAt) + 1, entry);
  }
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  std::string out;
  for (const std::string& l : lines)
    out += l + "\r\n";
  try {
    StringToFile(out, file.string());
  } catch (const std::exception&) {
  }
}

void TMainForm::UpgradeAppData() {
  using Step = void (*)();
  const Step steps[] = {UpgradeAppData0, UpgradeAppData1, UpgradeAppData2, UpgradeAppData3,
                        UpgradeAppData4, UpgradeAppData5, UpgradeAppData6};
  const int level = GetDatadirLevel();
  for (int i = std::max(level, 0); i < 7; ++i) {
    steps[i]();
    SetDatadirlevel(i + 1);
  }
}

void TMainForm::LoadAppList() {
  TMemIniFile ini((fs::path(DataDir()) / "harlix.ini").string());
  std::vector<std::string> lines;
  ini.ReadSectionValues("RunApp", lines);
  for (const std::string& line : lines) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
      continue;
    const std::string cmd = ss(qs(line.substr(eq + 1)).trimmed());
    if (cmd.empty())
      continue;
    if (const int64_t h = ShellStart(cmd); h != 0)
      AppList_.push_back(h);
  }
}

void TMainForm::ScriptOnStart() {
  std::string file = CmdLine("s");
  if (file.empty())
    return;
  file = fs::absolute(NativePath(file)).string();
  if (!fs::exists(file))
    return;
  bool terminate = false;
  {
    BusyScope scope;
    try {
      terminate = Service<IStartupScript>().StartupRun(file);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }
  if (terminate)
    Terminate(0);
}

StartResult TMainForm::FormCreate(int& exitCode) {
  exitCode = 0;
  // A data path given with a trailing separator works like the same path without it.
  while (DataDir().size() > 1 && (DataDir().back() == '/' || DataDir().back() == '\\'))
    DataDir().pop_back();
  busy_->BusyKind(_("Upgrading data directory..."));
  if (!DatadirWriteable()) {
    MyErrorMessage(_("Datadir not writeable!"));
    exitCode = 3;
    return StartResult::Exit;
  }
  UpgradeAppData();
  if (!processExists(QCoreApplication::applicationFilePath().toStdString())) {
    busy_->BusyKind(_("Deleting temporary files..."));
    RecreateDir((fs::path(DataDir()) / "temp").string());
    RecreateDir((fs::path(DataDir()) / "script_download").string());
  } else {
    // Another instance may be using their contents; a new data folder still needs the folders themselves.
    std::error_code ec;
    fs::create_directories(fs::path(DataDir()) / "temp", ec);
    fs::create_directories(fs::path(DataDir()) / "script_download", ec);
  }
  const fs::path distdata = fs::path(ProgDir()) / "distdata";
  if (fs::is_directory(distdata)) {
    busy_->BusyKind(_("Preparing data directory..."));
    MirrorFiles(distdata.string(), DataDir());
  }
  LoadSettings();
  busy_->BusyKind("");
  ImportServices().AnalAppStart();

  // Install mode: a package file as the first argument.
  CmdInstallFile_.clear();
  const auto& args = CmdLineArgs();
  if (!args.empty()) {
    const std::string& p = args.front();
    const std::string ext = ss(QFileInfo(qs(p)).suffix().toUpper());
    if (ext == "HIP" && fs::is_regular_file(p)) {
      CmdInstallFile_ = fs::absolute(p).string();
      return StartResult::InstallMode;
    }
  }

  std::string name = ConfigRec().lastdbmode == 1 && !ConfigRec().lastdbname.empty() ? ConfigRec().lastdbname
                                                                                    : kDefaultDbName;
  if (const std::string b = CmdLine("b"); !b.empty())
    name = b;
  try {
    // The database of the last run may have gone bad since: the default one opens in its place.
    if (!DBopen(name) && name != kDefaultDbName) {
      MyShowMessage(ss(trArg("The database %s cannot be opened; the default database is opened instead.",
                             qs(name))));
      DBopen(kDefaultDbName);
    }
  } catch (const EDatabaseTooNew&) {
    exitCode = kExitDatabaseTooNew;
    return StartResult::Exit;
  }
  StatusBar1->panel(6)->setText(qs(DataDir()));
  busy_->setOrigCaption(QStringLiteral("Harlix"));
  PageControl1->setCurrentWidget(TabList);
  UpdateRefCombo();
  if (!ConfigRec().home.empty())
    SetRefLine(ConfigRec().home.front());
  StatusBar1->setPanelWidth(1, 0);
  StatusBar1->setPanelWidth(2, 0);
  LoadAppList();
  QMetaObject::invokeMethod(
      this, [this] { AfterStart(); }, Qt::QueuedConnection);
  return StartResult::Run;
}

void TMainForm::AfterStart() {
  busy_->BusyClear();
  ShowOfflineState();
  Service<IClipboardMonitor>().HookClipboard();
  repaint();
  Service<IMainPlugins>().LoadPlugins();
  UpdateDBList();
  UpdateColList();
  ScriptOnStart();
  if (destroyed_ || closing_)
    return;
  // The after-start action runs only when its module is there (its action enabled).
  const char* after = ConfigRec().afterstart == 1   ? "FillList"
                      : ConfigRec().afterstart == 2 ? "DownPQimport"
                                                    : "";
  if (*after)
    if (QAction* a = action(QString::fromLatin1(after)); a && a->isEnabled())
      a->trigger();
  UpdateCountPanel();
  UpdateStatus();
  busy_->LeaveIfIdle();
  // Only now may the local server answer: plugins, filters and the database are ready.
  Service<ILocalServer>().ResumeListeners();
  if (ConfigRec().runwizard)
    if (QAction* a = action(QStringLiteral("WizardAction")); a && a->isEnabled())
      a->trigger();
  if (ConfigRec().Autoupdate)
    Service<IVersionCheck>().StartVersionCheck();
  idle_->start();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (busy_->isBusy()) {
    // Long work runs inside a pumped message: closing now would pull the window from under it. The close
    // follows as soon as the work ends (or is cancelled).
    if (!closePending_) {
      closePending_ = true;
      connect(
          busy_, &TBusyService::busyChanged, this,
          [this](bool b) {
            if (!b && closePending_) {
              closePending_ = false;
              QTimer::singleShot(0, this, [this] { close(); });
            }
          },
          Qt::SingleShotConnection);
    }
    event->ignore();
    return;
  }
  if (!closing_) {
    FormCloseQuery();
    FormClose();
    closing_ = true;
  }
  event->accept();
  ErrorForm->close();
  QCoreApplication::quit();
}

bool TMainForm::FormCloseQuery() {
  if (CacheDB && CacheDB->InTransaction()) {
    MyShowMessage(_("Sakra, neuzavrena transakce! Ulozim..."));
    try {
      CacheDB->Commit("");
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }
  return true;
}

void TMainForm::FormClose() {
  saveini();
}

void TMainForm::Terminate(int exitCode) {
  closing_ = true;  // the close steps do not run: harlix.ini stays as it was
  QCoreApplication::exit(exitCode);
}

void TMainForm::FormDestroy() {
  if (destroyed_)
    return;
  destroyed_ = true;
  if (idle_)
    idle_->stop();
  for (int64_t h : AppList_)
    ShellStop(h);
  AppList_.clear();
  // Every thread ends with the program: the backup thread is stopped and joined before its database closes.
  DBBackupStop();
  CacheDBFree();
  ImportServices().AnalAppStop();
}

}  // namespace hx
