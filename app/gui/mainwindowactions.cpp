// The main window's actions: the table of every action (name, caption, hint, shortcuts, menu, tool-bar band),
// the menus and tool bars built from it, the bands' toggles, and the wiring that runs an action's work and
// gates the actions on the busy state and an open database. The window's frame is in mainwindow.cpp.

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
#include "app/gui/mainwindow.h"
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
namespace {

// One action of the main window: object name, caption, hint, shortcuts ("; " between a first and further
// ones), menu and tool bar (band id, 0 none).
struct ActionDef {
  // Becomes the QAction's object name. It has to match exactly, because action() compares whole
  // strings and kBuilt, kNeedDb, the icon table and the list actions of installListActions() find
  // the action by it.
  const char* name;
  const char* caption;
  // Tool tip text. When it is empty no tool tip is set, and Qt then derives one from the caption.
  const char* hint;
  // Parsed by QKeySequence::listFromString, so "Return; Space" on ShowCache yields two separate
  // shortcuts for the one action. Empty means no shortcut.
  const char* shortcut;
  // Object name of a kMenus entry. An empty string keeps the action out of the menus, as with
  // ZUZLoginAction and ImportLabAction, which can then still be reached through action().
  const char* menu;
  // Id from kBands, counted from 1. With 3 the action's button goes on ReferenceBar; the order of
  // buttons on a bar is the order of the rows in kActions.
  int band;
  bool checkable;
};

// Menus in the order of the menu bar; "DatabaseImport" is the Import submenu of Database.
struct MenuDef {
  // Object name given to the QMenu. The menu column of kActions refers to it, and menu() searches
  // by it.
  const char* name;
  const char* caption;
};
// DatabaseMenu has to stay the first entry: buildMenus() takes the first menu it makes as the
// parent of DatabaseImportMenu, and would use a null pointer if the submenu came earlier.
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
    {"DbChart", "Database Statistics", "", "", "DatabaseMenu", 0, false},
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
    {"AddListAction", "Add List...", "", "", "ListMenu", 0, false},
    {"OpenByFilePlus", "Add by File Content...", "", "", "ListMenu", 0, false},
    {"OpenByFileMinus", "Subtract by File Content..", "", "", "ListMenu", 0, false},
    {"OpenByDirPlus", "Add by Folder Content...", "", "", "ListMenu", 0, false},
    {"OpenByDirMinus", "Subtract by Folder Content...", "", "", "ListMenu", 0, false},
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
    {"FindID", "Find by ID", "", "", "SelectionMenu", 0, false},
    {"FindName", "Find by Name", "", "", "SelectionMenu", 0, false},
    {"FindAuthor", "Find by Author", "", "", "SelectionMenu", 0, false},
    {"NextSelectAction", "Find Next", "", "F3", "SelectionMenu", 0, false},
    {"PrevSelectAction", "Find Previous", "", "Shift+F3", "SelectionMenu", 0, false},
    // Points
    {"ShowCache", "Show Point", "Show Cache details", "Return; Space", "PointsMenu", 0, false},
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
    {"SettingsAction", "Settings", "Configuration Settings", "", "ToolsMenu", 1, false},
    {"WizardAction", "Configuration Wizard", "", "", "ToolsMenu", 0, false},
    {"ColumnEditorAction", "Column Editor", "", "", "ToolsMenu", 7, false},
    {"TagToolAction", "Tag Tools", "", "", "ToolsMenu", 0, false},
    {"ClipboardMonitorAction", "Clipboard Monitor", "", "", "ToolsMenu", 0, true},
    {"GCToolAction", "Geocaching Tools", "", "", "ToolsMenu", 0, false},
    {"FormDesignAction", "Form Designer", "", "", "ToolsMenu", 0, false},
    // Help
    {"GotoNewPlug", "Get new Plugins...", "", "", "HelpMenu", 0, false},
    {"GotoTransweb", "Translation web...", "", "", "HelpMenu", 0, false},
    {"GotoWeb", "Web page...", "", "", "HelpMenu", 0, false},
    {"UpdateCheck", "Check for updates", "Check for Updates", "", "HelpMenu", 0, false},
    {"DoUpdateAction", "Update Harlix", "Download and install Harlix update", "", "HelpMenu", 0, false},
    {"DonateAction", "Donate...", "", "", "HelpMenu", 0, false},
    {"AAbout", "About...", "", "", "HelpMenu", 0, false},
};

// The cool-bar bands 1 to 7 and the actions that show or hide them.
struct BandDef {
  // Must equal the row's position plus one. bandToggle() indexes kBands with id - 1, and band()
  // does the same with bands_, which is filled in this order.
  int id;
  // Object name of the QToolBar, distinct from that of its toggle action.
  const char* name;
  const char* caption;
  // Object name of the checkable action made for this band in buildActions(). It appears in kBuilt
  // as well, which is what enables it.
  const char* toggle;
};
// A new band needs a row here, its toggle in kBuilt, and a place in both arrays of placeBands(),
// where breakBefore is indexed by id and sized for ids up to 7.
const BandDef kBands[] = {
    {1, "MainBar", "Main", "ToolMain"},
    {2, "ListBar", "List", "ToolList"},
    {3, "ReferenceBar", "References", "ToolReference"},
    {4, "PluginBar", "Plugin", "ToolPlugin"},
    {5, "FilterBar", "Filter", "ToolFilter"},
    {6, "DatabaseBar", "Database", "ToolDatabase"},
    {7, "ColumnsBar", "Columns", "ToolColumns"},
};

// Actions whose work this window does; everything else waits for its own module.
const char* const kBuilt[] = {
    "SelectDbAction",   "CreateDbAction",  "RenameDbAction", "CopyDbAction",  "DeleteDbAction",
    "SQLConsoleAction", "AssociateAction", "OfflineAction",  "ExitAction",    "ErrorConsoleAction",
    "AAbout",           "ToolMain",        "ToolList",       "ToolReference", "ToolPlugin",
    "ToolFilter",       "ToolDatabase",    "ToolColumns",    "DonateAction",
};

// Actions that need an open database.
const char* const kNeedDb[] = {
    "SQLConsoleAction",
    "FillList",
    "FillListAdd",
    "FillListSub",
    "DeleteList",
    "DeleteLine",
    "DeleteAllNext",
    "InvertAction",
    "NextSelectAction",
    "PrevSelectAction",
    "RefreshListAction",
    "ResortAction",
    "MoveUpAction",
    "MoveDownAction",
    "FindFilter",
    "DataImport",
    "dataDirImport",
    "BatchGPX",
    "ShowCache",
    "DownPQimport",
    // Database tools, statistics and the offline mirror.
    "DbTools",
    "DbChart",
    "OfflinePda",
    // The online search stores what it finds.
    "ZUZDownCacheAction",
    // The API's own logs and bookmark lists.
    "ZUZDownFoundsAction",
    "ZUZUpdateFoundsAction",
    "ZUZImportBookAction",
    "ZUZLoadBookAction",
};

}  // namespace

// Has to run before buildMenus(), buildToolBars() and the wiring, which all take their actions
// from actions_. The actions are children of the window, so Qt deletes them with it; actions_
// holds plain pointers.
void TMainForm::buildActions() {
  // One action is appended per row, so actions_[i] belongs to kActions[i]. buildMenus() and
  // buildToolBars() rely on this shared index, so nothing may be put into actions_ ahead of these
  // rows or between them.
  for (const ActionDef& d : kActions) {
    auto* a = new QAction(tr_(d.caption), this);
    a->setObjectName(QString::fromLatin1(d.name));
    if (*d.hint)
      a->setToolTip(tr_(d.hint));
    // Read back through toolTip() rather than taken from d.hint, so an action without a hint still
    // shows its caption text in the status bar.
    a->setStatusTip(a->toolTip());
    if (*d.shortcut)
      a->setShortcuts(QKeySequence::listFromString(QString::fromLatin1(d.shortcut)));
    a->setCheckable(d.checkable);
    // Disabled is the starting state. Actions are switched on later, by connectBuiltActions() for
    // the kBuilt names and by updateDbActions() for those in kNeedDb.
    a->setEnabled(false);
    actions_.push_back(a);
  }
  // The toggles follow the kActions rows, so they do not disturb the shared index. They have no
  // menu or band column; buildMenus() places them in the "Tool bars" submenu by name.
  for (const BandDef& b : kBands) {
    auto* a = new QAction(tr_(b.caption), this);
    a->setObjectName(QString::fromLatin1(b.toggle));
    a->setCheckable(true);
    // Set before any signal is connected, so it changes no bar. It matches the bars, which start
    // out shown.
    a->setChecked(true);
    a->setEnabled(false);
    actions_.push_back(a);
  }
  // Left enabled from creation, unlike the actions above. Its work is connected in
  // connectBuiltActions().
  auto* toolDefault = new QAction(tr_("Default"), this);
  toolDefault->setObjectName(QStringLiteral("ToolDefault"));
  actions_.push_back(toolDefault);
  QStyle* st = style();
  // Icons are kept by name apart from kActions, since only some actions have one.
  // installListActions() later copies the icon from the placeholder to the real list action, so
  // entries such as FillList take effect there too.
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
      a->setIcon(StyleIcon(st, sp));
}

// Linear search by exact, case-sensitive name; null when nothing matches. Many callers here use
// the result without a test, so a name in kBuilt or kNeedDb that has no action would crash. The
// pointer should not be kept across installListActions(), which deletes the actions it replaces.
QAction* TMainForm::action(const QString& objectName) const {
  for (QAction* a : actions_)
    if (a->objectName() == objectName)
      return a;
  return nullptr;
}

QMenu* TMainForm::menu(const QString& objectName) const {
  // findChild searches the whole tree below the menu bar, so nested menus such as
  // DatabaseImportMenu and ToolBarsMenu are found as well as the top-level ones. Null when there
  // is no such name.
  return menuBar()->findChild<QMenu*>(objectName);
}

// Id 3 reads kBands[2] and gives the action "ToolReference"; 0 and 8 give null.
QAction* TMainForm::bandToggle(int id) const {
  return id >= 1 && id <= static_cast<int>(std::size(kBands))
             ? action(QString::fromLatin1(kBands[id - 1].toggle))
             : nullptr;
}

// The upper bound is the number of bars made so far, so this answers null for every id until
// buildToolBars() has begun to fill bands_.
QToolBar* TMainForm::band(int id) const {
  return id >= 1 && id <= static_cast<int>(bands_.size()) ? bands_[static_cast<size_t>(id - 1)] : nullptr;
}

// Runs in two passes: first the empty menus, then the actions in table order. The menus have to
// exist and carry their object names before the second pass can find them by name.
void TMainForm::buildMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu"));
  QMenu* database = nullptr;
  for (const MenuDef& m : kMenus) {
    QMenu* menu = nullptr;
    // The submenu is added while Database is still empty, so Import stands at the top of that
    // menu, above Select Database.
    if (QLatin1String(m.name) == QLatin1String("DatabaseImportMenu"))
      menu = database->addMenu(tr_(m.caption));
    else
      menu = menuBar()->addMenu(tr_(m.caption));
    menu->setObjectName(QString::fromLatin1(m.name));
    // True on the first pass only, which keeps the Database menu for the submenu made on the next
    // one.
    if (!database)
      database = menu;
  }
  // Walks by index because the row supplies the menu name and actions_ the action at the same
  // position.
  for (size_t i = 0; i < std::size(kActions); ++i) {
    const ActionDef& d = kActions[i];
    if (!*d.menu)
      continue;
    QMenu* m = menu(QString::fromLatin1(d.menu));
    // A separator goes in front of these two, which sets the Offline toggle apart from the
    // database commands above it, and Exit apart from both.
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
  bars->addSeparator();
  bars->addAction(action(QStringLiteral("ToolDefault")));
}

// Needs the actions of buildActions(). The member pointers ComboBox1 to ComboBox4 and Edit2 are
// set here and must not be used earlier.
void TMainForm::buildToolBars() {
  for (const BandDef& b : kBands) {
    auto* bar = new QToolBar(tr_(b.caption), this);
    bar->setObjectName(QString::fromLatin1(b.name));
    bar->setIconSize(QSize(16, 16));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    bands_.push_back(bar);
  }
  // Bars are docked while still empty. band() already works at this point because the loop above
  // has filled bands_.
  placeBands();
  for (size_t i = 0; i < std::size(kActions); ++i)
    if (kActions[i].band > 0)
      band(kActions[i].band)->addAction(actions_[i]);

  ComboBox1 = new QComboBox;
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setMinimumWidth(150);
  // Editable, so that it can name a reference point that is not one of the stored ones (a cache made the
  // reference point); nothing typed is added to the list.
  ComboBox1->setEditable(true);
  ComboBox1->setInsertPolicy(QComboBox::NoInsert);
  // Inserted before the bar's first action, so the box stands left of the buttons. value(0) gives
  // null for an empty bar, and insertWidget then simply appends. The bar takes ownership of the
  // widget, which was made without a parent.
  band(3)->insertWidget(band(3)->actions().value(0), ComboBox1);
  Edit2 = new QLineEdit;
  Edit2->setObjectName(QStringLiteral("Edit2"));
  // The list name is shown, not typed in; SetListName() is declared for changing it.
  Edit2->setReadOnly(true);
  Edit2->setMaximumWidth(150);
  band(2)->insertWidget(band(2)->actions().value(0), Edit2);
  ComboBox2 = new QComboBox;
  ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
  ComboBox2->setMinimumWidth(120);
  // Disabled at creation, as no database is open yet.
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
  // Appended, unlike the other boxes, so it stands after the Column Editor button.
  band(7)->addWidget(ComboBox4);
  // activated is raised for a choice by the user, not when code sets the current index, so
  // refilling a box or selecting an entry in it from code does not start the work again.
  connect(ComboBox3, &QComboBox::activated, this, [this](int i) { ComboBox3Select(i); });
  connect(ComboBox4, &QComboBox::activated, this, [this](int i) {
    // This slot does not go through runAction(), so it has to catch exceptions itself; they must
    // not travel out into Qt's event loop.
    try {
      ComboBox4Select(i);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  });
  // The box holds names only, so the full line is looked up again in ConfigRec().home. The first
  // line with that name wins if two share it, and nothing happens when none matches.
  connect(ComboBox1, &QComboBox::activated, this, [this](int i) {
    const std::string name = ss(ComboBox1->itemText(i));
    for (const std::string& line : ConfigRec().home) {
      // "lat lon name": the name is what follows the second blank.
      size_t a = line.find(' ');
      // For "50.1 14.4 Home base" the blanks are at 4 and 9, and the name starts at 10, so it may
      // contain blanks itself. A line with fewer than two blanks leaves b at npos and is skipped.
      size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
      if (b != std::string::npos && line.substr(b + 1) == name) {
        SetRefLine(line);
        return;
      }
    }
  });
}

// Used at creation and by ToolDefaultExecute(). It adds each bar at the end of the top area, so
// the bars must not be docked beforehand if the default order is to result.
void TMainForm::placeBands() {
  // Default positions and breaks of the bands (bandsave).
  const int order[] = {1, 2, 6, 7, 3, 5, 4};
  // Indexed by band id, not by position in order; element 0 is unused. Breaks come before 3 and 5,
  // giving the rows 1 2 6 7, then 3, then 5 4. The entry for band 1 is ignored below, because the
  // first bar needs no break in front of it.
  const bool breakBefore[8] = {true, true, false, true, false, true, false, false};
  for (int id : order) {
    if (breakBefore[id] && id != 1)
      addToolBarBreak();
    addToolBar(Qt::TopToolBarArea, band(id));
  }
}

void TMainForm::ToolDefaultExecute() {
  // Every band back to its place, line break and visibility of the window's creation.
  for (QToolBar* bar : bands_) {
    // The break belongs to the bar's place in the layout, so it has to go while the bar is still
    // docked. Left behind, it would add to the breaks that placeBands() sets.
    removeToolBarBreak(bar);
    removeToolBar(bar);
  }
  placeBands();
  for (const BandDef& b : kBands) {
    // removeToolBar() hides the bar without deleting it, and docking it again does not show it, so
    // it has to be made visible explicitly.
    band(b.id)->setVisible(true);
    // setChecked() does not raise triggered, so the check mark and the visibility are each set by
    // their own call.
    bandToggle(b.id)->setChecked(true);
  }
}

// Connects an action's work behind the busy check and the error handling. Each call adds one more
// connection, so calling it twice for the same action would run both functions on one click.
void TMainForm::runAction(QAction* a, const std::function<void()>& fn) {
  // Marks the action as having work. UpdateListActions() applies its enabling rules to marked
  // actions only.
  a->setProperty(kActionWired, true);
  connect(a, &QAction::triggered, this, [this, fn] {
    // While busy the actions are suspended: nothing re-enters long work from a pumped message.
    if (busy_->isBusy())
      return;
    // Nothing may be thrown through Qt's signal delivery. Handlers are tried in order, so the one
    // for a database that needs a newer program stands before the general one and ends the program
    // instead of showing a message.
    try {
      fn();
    } catch (const EDatabaseTooNew&) {
      Terminate(kExitDatabaseTooNew);
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  });
}

// Must follow buildToolBars(), since the toggle wiring at the end uses the bars themselves, and
// buildActions(), since every name here is looked up.
void TMainForm::connectBuiltActions() {
  // Enables without looking at the database state. SQLConsoleAction is also in kNeedDb, so
  // updateDbActions() decides about it afterwards.
  for (const char* name : kBuilt)
    action(QString::fromLatin1(name))->setEnabled(true);
  runAction(action(QStringLiteral("SelectDbAction")), [this] {
    const std::string name = chooseDatabase(tr_("Select Database..."));
    // An empty name means that nothing was chosen; the same test guards the other database actions
    // below.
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
    // The old name is offered as the starting text. Accepting it unchanged is refused later, as
    // the new name has to differ from the old one.
    const std::string name = inputName(title, old);
    if (!name.empty())
      (this->*op)(old, name);
  };
  // fromTo is copied into the slot because the local variable is gone by the time the action is
  // triggered. The member pointer selects the operation that receives both names.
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
  // The setting is what gets flipped, not read from the action's check mark; ShowOfflineState() is
  // then called to bring the display in line with it.
  runAction(action(QStringLiteral("OfflineAction")), [this] {
    ConfigRec().NoDown = !ConfigRec().NoDown;
    ShowOfflineState();
  });
  // Goes through close() and so through closeEvent(), where the window can still refuse, unlike
  // Terminate(), which skips the close steps.
  runAction(action(QStringLiteral("ExitAction")), [this] { close(); });
  runAction(action(QStringLiteral("ToolDefault")), [this] { ToolDefaultExecute(); });
  // CacheMap is not in kBuilt, so it is enabled separately here.
  action(QStringLiteral("CacheMap"))->setEnabled(true);
  // Port, reference point and list state are read when the action is triggered, so the map follows
  // later changes. If the page could not be opened, the address is built from the same five values
  // and offered to the user.
  runAction(action(QStringLiteral("CacheMap")), [this] {
    const int port = ScriptHostInfo().httpPort;
    const double x = double(list_->refx), y = double(list_->refy);
    const bool listed = list_->RootCount() > 0;
    if (!CacheMapExecute(port, x, y, refname_, listed))
      OfferAddress(CacheMapUrl(port, x, y, refname_, listed));
  });
  runAction(action(QStringLiteral("ErrorConsoleAction")), [this] { ErrorForm->ShowOver(this); });
  runAction(action(QStringLiteral("AAbout")), [this] { AboutExecute(); });
  runAction(action(QStringLiteral("DonateAction")), [this] {
    TDonateForm donate(this);
    // The modal dialog would wait for a user, so it is skipped when NotShownUnattended() answers
    // true for its title.
    if (!NotShownUnattended(ss(donate.windowTitle())))
      donate.exec();
  });
  // Handed to the import functions as a callback for refreshing the counts. It is captured by
  // value in each slot, as this local ends with the method.
  const auto counts = [this] { UpdateStatus(); };
  runAction(action(QStringLiteral("DataImport")),
            [this, counts] { DataImportExecute(&listImport_, counts); });
  runAction(action(QStringLiteral("dataDirImport")),
            [this, counts] { dataDirImportExecute(&listImport_, counts); });
  runAction(action(QStringLiteral("BatchGPX")), [this, counts] { BatchGPXExecute(&listImport_, counts); });
  runAction(action(QStringLiteral("ImportLabAction")), [this, counts] {
    // Stays empty when the focused line yields no cache node, for instance when no line has the
    // focus; the import is then started with an empty code.
    std::string code;
    if (const TListNode* focused = list_->GetCacheNode(list_->FocusedNode()))
      code = focused->rec.id;
    ImportLabActionExecute(code, &listImport_, counts);
  });
  installDownloadActions();
  connectGcliveActions();
  connectGcLogActions();
  for (const BandDef& b : kBands) {
    QAction* a = action(QString::fromLatin1(b.toggle));
    QToolBar* bar = band(b.id);
    // The bar's own close (its context menu) unchecks the toggle through triggered, not through toggled.
    connect(a, &QAction::triggered, bar, [bar](bool checked) { bar->setVisible(checked); });
    // Brings the toggle in line when the bar is shown or hidden by other means. This cannot loop:
    // setChecked() raises toggled but not triggered, and the connection above listens to
    // triggered.
    connect(bar->toggleViewAction(), &QAction::toggled, a, [a](bool on) { a->setChecked(on); });
  }
}

// Swaps the placeholders of buildActions() for the actions made for the working list. It depends
// on both sides using the same object names.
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
  // FindFilter has no operation here: it is swapped into place like the others but gets no work
  // from this loop.
  for (const auto& [a, op] : ops) {
    auto slot = std::find_if(actions_.begin(), actions_.end(),
                             [&](QAction* p) { return p->objectName() == a->objectName(); });
    if (slot == actions_.end()) {
      // An action without a placeholder is a mismatch between the two sets of names. Where the
      // assertion does not stop the program, the action is skipped and the rest are still
      // installed.
      HX_ASSERT(false);
      continue;
    }
    QAction* old = *slot;
    // associatedObjects() returns a list by value, so removing the old action from its widgets
    // inside the loop does not disturb the iteration.
    for (QObject* o : old->associatedObjects())
      if (auto* w = qobject_cast<QWidget*>(o)) {
        // The old action marks the position, so the new one has to be inserted before the old one
        // is removed; the other way round it would land at the end.
        w->insertAction(old, a);
        w->removeAction(old);
      }
    a->setIcon(old->icon());
    // shortcut() carries over the first key only. That is enough here, as none of the rows
    // replaced has more than one, for example F3 for NextSelectAction.
    a->setShortcut(old->shortcut());
    // Stays off until updateDbActions() runs with an open database; every action of this table is
    // listed in kNeedDb.
    a->setEnabled(false);
    *slot = a;
    // Deleted after the table entry points to the new action, so action() does not return a dead
    // pointer. The index is unchanged, so the slot still matches its row in kActions.
    delete old;
    if (op) {
      // Drops connections from the action's triggered signal to this window before the new one is
      // made. One left in place would run its work a second time, without the busy check.
      disconnect(a, &QAction::triggered, this, nullptr);
      runAction(a, [this, op] {
        (list_.get()->*op)();
        // Refreshes the counts after the operation. An operation that throws skips this and goes
        // to the error message of runAction().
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

// To be called whenever a database was opened or closed. The state is read once and passed on, so
// all groups of actions are set from the same answer.
void TMainForm::updateDbActions() {
  const bool open = DatabaseOpen();
  // Sets the actions in both directions, so closing the database disables them again. It runs
  // before the more specific update methods, whose settings therefore stand where they touch the
  // same action.
  for (const char* name : kNeedDb)
    action(QString::fromLatin1(name))->setEnabled(open);
  updatePointActions(open);
  updateListInteractionActions(open);
  ComboBox4->setEnabled(open);
  updateFilterActions(open);
}

}  // namespace hx
