#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/statusbar.h"
#include "core/base/mainwindow.h"
#include "model/geocol.h"
#include "model/geocolview.h"
#include "model/geofilter.h"
#include "model/listfiles.h"
#include "model/settings.h"
#include "model/worklist.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolBar;

namespace hx {

class IMessages;
class TBalloonControl;
class TBusyPage;
class TBusyService;
class TErrorForm;
class TFilterDlg;
class IShapeEditor;
class TListNode;
class TListNotice;
class TQtMessages;
class TSplashForm;
class TViewForm;
class TWorkListView;

class TGeo;
class IMapEditPoint;

// What "Show Map" hands the map editor for a cache: its name, the bounds and the point entries.
struct TMapPreview {
  std::string title, bounds, points;
};
TMapPreview MapPreviewOf(TGeo& geo);

// How the start-up of the main window ended.
enum class StartResult { Run, InstallMode, Exit };

// The main window: menus, the seven tool bars, the list and busy pages, the status bar; the busy service and
// the message boxes are registered while it lives. It owns the working list, the active filter set and the
// column set; the list's part of IMainWindow goes to the list. The frame is in mainwindow.cpp, the database
// handling in mainwindowdb.cpp, the start-up and shut-down sequence in mainwindowstart.cpp.
class TMainForm : public QMainWindow, public IMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- start-up and shut-down
  // The creation steps (checks, upgrades, settings, database); exitCode is set for StartResult::Exit.
  StartResult FormCreate(int& exitCode);
  // The after-start steps; runs once the message loop runs.
  void AfterStart();
  // The destroy steps: programs of RunApp ended, backup thread stopped and joined, database closed.
  void FormDestroy();
  // Ends the message loop with the code without the close steps (harlix.ini is not written).
  void Terminate(int exitCode);
  bool DatadirWriteable();
  int GetDatadirLevel();
  // Raises EFileError when level.ini cannot be read or written.
  void SetDatadirlevel(int level);
  void UpgradeAppData();
  void LoadAppList();
  void ScriptOnStart();
  const std::string& CmdInstallFile() const { return CmdInstallFile_; }
  // The program is ending: nothing more may wait for the user.
  bool Ending() const { return closing_ || destroyed_; }

  // ---- databases
  // Closes the open database and opens (creating or upgrading) name. False when refused or failed; the error
  // was shown. A database needing a newer program ends the program with exit code 2.
  bool DBopen(const std::string& name);
  void UpdateDBList();
  bool DatabaseOpen() const;
  // The actions' work after their input boxes; false when refused or when a file did not follow a renamed or
  // copied database (error shown).
  bool CreateDatabase(const std::string& name);
  bool RenameDatabase(const std::string& oldName, const std::string& newName);
  bool CopyDatabase(const std::string& oldName, const std::string& newName);
  bool DeleteDatabase(const std::string& name);
  // Starts Debian's sqlite3 shell on the open database in a terminal (after the question).
  void SQLConsole();
  // "Associated settings": edits dbdef.ini.
  void AssociateActionExecute();
  void UpdateCountPanel();
  // The list counts of status panel 4.
  void UpdateStatus();
  void ShowOfflineState();
  // Replaces the database chooser (the selection window); answers the chosen name or empty.
  void setDatabaseChooser(std::function<std::string(const QString& title)> chooser);

  // ---- the working list, its filter set and column set
  // Declared before the list: the list reads the filter live and must go first.
  TGeoFilter GUIfilter;
  TColList ColDef;
  TWorkList& WorkList() { return *list_; }
  // The list as the import sees it.
  IImportList& ListImport() { return listImport_; }
  TListDisplay& ListDisplay() { return display_; }
  // The column-set box: the sets of the data folder, the current one selected.
  void UpdateColList();
  // After ColDef changed: sort state from the set, the list's order, a re-sort.
  void RebuildColumns();
  // The list interaction (mainwindowcolumns.cpp): the column editor on a copy of ColDef; a column moved in
  // ColDef (false when either position is outside); the tag editor for the focused or selected lines; files
  // dropped onto a line copied to its cache's attachments; the empty-list notice; the status-bar hints.
  void ColumnEditorActionExecute();
  bool MoveColumn(int from, int to);
  void TagsEditExecute();
  void DropFiles(TListNode* target, const QStringList& files);
  void UpdateSuperhint();
  void UpdateStatusHints();

  // ---- plugin reloads and the update notice (mainwindowdialogs.cpp)
  // Reload everywhere: the other instances, this one (now, or when the current busy state ends), then the
  // update notice.
  void RequestReloadPlugin();
  // The notice's text; lays out the update panels of the status bar for it.
  QString GetUpdateText();
  // Refreshes the notice (queued after a reload request and after a version check): the balloon shows once
  // per successful check.
  void WMUpdateNotice();
  void ShowVerCheckBaloon(const QString& text);
  // The program version offered on the web; empty until a version check succeeded.
  std::string HXWebVer;
  bool BaloonFlag = false;
  // The plugin manager's installed and web versions, a copy taken under its lock.
  std::function<std::vector<TPluginVersion>()> PluginVersions;

  // ---- parts
  TBusyService& busy() { return *busy_; }
  TQtMessages& messages() { return *messages_; }
  TStatusBar* StatusBar1;
  QStackedWidget* PageControl1;
  QWidget* TabList;
  TBusyPage* TabBusy;
  TWorkListView* Tree1;
  QLabel* BackupWarningPanel;
  QWidget* Panel1;
  TListNotice* Notice;  // Panel1
  TViewForm* ViewForm = nullptr;
  QComboBox* ComboBox1;  // reference points
  QLineEdit* Edit2;      // list name
  QComboBox* ComboBox2;  // filter sets
  QComboBox* ComboBox3;  // databases
  QComboBox* ComboBox4;  // column sets
  // Made on first use: a run may never show it.
  TFilterDlg* FilterDlg();
  TErrorForm* ErrorForm;
  TBalloonControl* Baloon;
  int DbBackupResult() const { return DbBackupResult_; }

  QAction* action(const QString& objectName) const;
  QMenu* menu(const QString& objectName) const;
  QToolBar* band(int id) const;
  // The action that shows or hides band id (1 to 7); null for another id.
  QAction* bandToggle(int id) const;
  void setSplash(TSplashForm* splash);

  // ---- IMainWindow
  ListNode memNodeById(const std::string& code) override;
  ListNode FindGeoID(const std::string& code) override;
  ListNode FindWptNode(const std::string& parentCode, int64_t key) override;
  bool NodeIsDummy(ListNode node) override;
  bool NodeIsSelected(ListNode node) override;
  void DeleteNode(ListNode node) override;
  void AddorFocusJustGeo(TGeo& geo) override;
  void AddorFocusJustWpt(TWpt& wpt) override;
  bool filtercache(TGeo& geo) override;
  bool filterwaypoint(TWpt& wpt) override;
  void ShowListing(TGeo& geo) override;
  void saveini() override;
  void UpdateRefCombo() override;
  void SetRefLine(const std::string& line) override;
  void SetRefPoint(const std::string& lat, const std::string& lon, const std::string& name) override;
  bool CoordDialog(const std::string& title, const std::string& caption, int page, double& x,
                   double& y) override;
  void SetDbBackupResult(int result) override;
  void SetFilteredSearch(bool on) override;
  // Made when asked for, as the system makes a window's handle.
  std::int64_t WindowHandle() const override {
    return static_cast<std::int64_t>(const_cast<TMainForm*>(this)->winId());
  }
  TGeoFilter* MainFilterSet() override { return &GUIfilter; }
  TColList* MainColumnSet() override { return &ColDef; }
  void Synchronize(const std::function<void()>& fn) override;
  // What scripts ask of the list and the window (mainwindowlist.cpp).
  void ListClear() override;
  void ListLoad() override;
  void ListLoadAdd() override;
  void ListLoadSub() override;
  void ListUpdateAll() override;
  void FilterLoadFile(const std::string& file) override;
  void ListFileAdd(const std::string& file) override;
  void ListFileSub(const std::string& file) override;
  void ListSave(const std::string& file) override;
  void ListUpdateID(const std::string& code) override;
  void StopWork() override;
  void SelectDatabase(const std::string& name) override;
  void RefreshHeaders() override;

 Q_SIGNALS:
  // Text dropped onto the list, for the link parser.
  void dropText(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildActions();
  void buildMenus();
  void buildToolBars();
  void buildPages();
  void connectBuiltActions();
  void installListActions();
  // The filter dialog, the filter-set box, "New List" and the list-file actions (mainwindowlist.cpp).
  void installFilterActions();
  void installListFileActions();
  void updateFilterActions(bool databaseOpen);
  // The filter dialog's answer: the list loaded, added to or subtracted from by the filter.
  void SetFilterExecute();
  void ComboBox2Select(int index);
  void SetListName(const std::string& fileName);
  void installListInteraction();
  void updateListInteractionActions(bool databaseOpen);
  // The point windows (cacheformmain.cpp).
  void installCacheFormActions();
  void ShowCacheExecute();
  // The point actions and their dialogs (mainwindowpoints.cpp).
  void installPointActions();
  // "Show Map" and the map editor's point mode (mainwindowmaps.cpp).
  void installMapActions();
  void uninstallMapActions();
  void ShowMapExecute();
  // A page no browser could open: the user is told and may copy its address.
  void OfferAddress(const std::string& url);
  std::unique_ptr<IMapEditPoint> mapEditPoint_;
  // Settings, wizard, clipboard monitor and the messages between instances (mainwindowdialogs.cpp).
  void installDialogActions();
  // "Script Editor" (ScriptDebugExecute) and "Form Designer": new modeless windows each time.
  void installEditorActions();
  // Database tools, statistics and the offline mirror (mainwindowdbtools.cpp).
  void installDbToolActions();
  // Data downloads, the version check and update, the geocaching tools (mainwindowdownload.cpp).
  void installDownloadActions();
  // The Geocaching API actions: online search, listing and status updates, log page, login
  // (mainwindowgclive.cpp).
  void connectGcliveActions();
  // The API's log and bookmark actions (mainwindowgclogs.cpp).
  void connectGcLogActions();
  void ZUZDownFinds(bool update);
  void updatePointActions(bool databaseOpen);
  void updateCopyClipAction(QAction* copy = nullptr);
  void loadDbDefaults(const std::string& name);
  void ComboBox4Select(int index);
  void suspendActions(bool busy);
  void updateDbActions();
  void runAction(QAction* a, const std::function<void()>& fn);
  // The bands at their places of the window's creation; "Default" of the tool-band menu puts them back.
  void placeBands();
  void ToolDefaultExecute();
  bool FormCloseQuery();
  void FormClose();
  void onIdle();
  std::string chooseDatabase(const QString& title);
  // A rename or copy may take newName: a plain file name, another than oldName, of no database yet.
  bool acceptNewDbName(const std::string& oldName, const std::string& newName);
  std::string inputName(const QString& title, const std::string& def);
  void ComboBox3Select(int index);
  void LoadSettings();
  TMainFormState currentFormState() const;
  void AboutExecute();

  TListDisplay display_{ColDef};
  std::unique_ptr<TWorkList> list_ = std::make_unique<TWorkList>();
  TWorkListImport listImport_{*list_};
  std::unique_ptr<TQtMessages> messages_;
  IMessages* previousMessages_ = nullptr;  // the ownerless boxes of the start, back when the window goes
  TBusyService* busy_ = nullptr;
  std::vector<QAction*> actions_;
  std::vector<QToolBar*> bands_;
  QTimer* idle_ = nullptr;
  std::function<std::string(const QString&)> chooser_;
  std::vector<int64_t> AppList_;
  std::string CmdInstallFile_;
  int DbBackupResult_ = -2;
  // Counts the database openings: a backup's result shows only while the opening that started it is the
  // last one.
  uint64_t dbBackupRun_ = 0;
  int64_t changeStamp_ = -1;
  int64_t dbCaches_ = -1;
  int64_t dbCountStamp_ = -1;
  // Both count panels anew, for what is open now.
  void showCounts();
  // The saved size and frame place, kept on a screen.
  void restorePlace();
  // The last database that opened: remembered as lastDB when the newest open failed.
  std::string lastOpenedDb_;
  bool closePending_ = false;
  bool closing_ = false;
  bool destroyed_ = false;
  bool updatingDbList_ = false;
  std::string refname_;
  class TPointActions* points_ = nullptr;
  TMainFormState formState_;
  std::unique_ptr<IShapeEditor> shapeEditor_;
  TFilterDlg* filterDlg_ = nullptr;
  // Shows the filter set's name in the filter-set box, and in the filter dialog once it is made.
  void SyncFilterName();
};

// What the enabling rules of the window's actions read of the list.
struct TListActionState {
  int roots = 0;
  int selected = 0;
  int selectedWaypoints = 0;  // of the selected lines, the waypoint lines
  bool focused = false;
  bool focusedWaypoint = false;
  bool focusedDummy = false;
  std::string focusedCode;
};
// Whether the list lets the action run; nullopt for an action the list does not decide.
std::optional<bool> ListActionEnabled(std::string_view name, const TListActionState& state);
// Set (true) on each action of the main window whose work is connected: only those follow the rules.
inline constexpr const char* kActionWired = "hxWired";
// Applies the rules to every action of the window whose work exists, on idle and before the pop-up menu.
void UpdateListActions(TMainForm& form);

}  // namespace hx
