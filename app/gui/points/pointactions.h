#pragma once

// The main window's actions on points: creating and editing caches and waypoints, found states, deleting
// for good, searching the database into the list, and the custom reference points. They work on the working
// list and reach the rest of the window through the main-window service (settings, reference box) and the
// hooks below. The dialogs are made on first use and reused.

#include <QObject>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QWidget;

namespace hx {

class TWorkList;
class TEditForm;
class TWptForm;
class TFoundDlg;
class TSearchForm;
class TFindTextForm;
class TRefForm;
class TCoordForm;
class TListNode;

class TPointActions : public QObject {
 public:
  TPointActions(TWorkList& list, QWidget* owner);
  ~TPointActions() override;

  // What the window does after points were removed.
  std::function<void()> UpdateCountPanel;
  // The text of the window's reference-point box.
  std::function<std::string()> RefBoxText;
  // Set (true) around the program's own clipboard writes and cleared (false) after them, so that the
  // clipboard monitor does not read them as copied links.
  std::function<void(bool)> IgnoreClip;

  void NewCacheExecute();
  void EditCacheExecute();
  void SetFoundExecute();
  void PurgeCacheExecute();
  void AddWaypointExecute();
  void EditWaypointExecute();
  void DelWaypointExecute();

  void FindActionExecute();
  void FindIDExecute();
  void FindNameExecute();
  void FindAuthorExecute();

  void ReferentPointExecute();
  void AddCustomRefExecute();
  void EditCustomRefExecute();
  void DelCustomRefExecute();

  void ShowAttachExecute();
  void OpenRTFActionExecute();
  void ShowCacheGCExecute();
  void CopyURLActionExecute();

  // The coordinate dialog of scripts and the search's pick button.
  bool CoordDialog(const std::string& title, const std::string& caption, int page, double& x, double& y);
  // "Get new Plugins..." and "Translation web...": pages of the web site named in the settings, https only.
  void GotoNewPlugExecute();
  void GotoTranswebExecute();
  // "Web page...": the program's web page.
  void GotoWebExecute();

  // The dialogs, made on first use (children of the window): a run may show none of them.
  TEditForm* editForm();
  TWptForm* wptForm();
  TFoundDlg* foundDlg();
  TSearchForm* searchForm();
  TFindTextForm* findTextForm();
  TRefForm* refForm();
  TCoordForm* coordForm();

 private:
  TListNode* focusedCacheLine();
  void storeListing(class TGeo& geo);
  TWorkList& list_;
  QWidget* owner_;
  TEditForm* editForm_ = nullptr;
  TWptForm* wptForm_ = nullptr;
  TFoundDlg* foundDlg_ = nullptr;
  TSearchForm* searchForm_ = nullptr;
  TFindTextForm* findTextForm_ = nullptr;
  TRefForm* refForm_ = nullptr;
  TCoordForm* coordForm_ = nullptr;
};

// The window's actions this class does, by object name; needsDb: only while a database is open.
struct TPointActionDef {
  const char* name;
  void (TPointActions::*run)();
  bool needsDb;
};
const std::vector<TPointActionDef>& PointActionDefs();

// The offline map pictures of a waypoint: files of the data folder's offline\maps\<last char>\ folder whose
// names begin with "<code>-<name made safe>". Nothing outside that folder is touched; a code that is no valid
// point code deletes nothing.
void DeleteWptOfflineMaps(const std::string& parentCode, const std::string& wptName);

}  // namespace hx
