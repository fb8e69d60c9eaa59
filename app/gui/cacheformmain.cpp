// The main window's ways into the point windows: the "Show Point" action (also a double-click on a list line)
// on every selected cache line, and the records' ShowListing.

#include <QAction>
#include <QTreeView>
#include <vector>

#include "app/gui/cacheform.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "app/gui/points/pointactions.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "model/worklist.h"

namespace hx {

void TMainForm::ShowListing(TGeo& geo) {
  OpenCacheForm(geo);
}

void TMainForm::ShowCacheExecute() {
  std::vector<TListNode*> lines;
  for (TListNode* n = list_->GetFirstMade(); n; n = list_->GetNextMade(n))
    if (list_->NodeIsSelected(n))
      lines.push_back(n);
  // A waypoint's line alone is edited; among other lines it is passed over.
  if (lines.size() == 1 && lines.front()->rec.iswaypoint) {
    points_->EditWaypointExecute();
    return;
  }
  for (TListNode* node : lines) {
    if (node->rec.iswaypoint)
      continue;
    const std::string code = node->rec.id;
    int64_t key = node->rec.key;
    if (node->rec.dummy || key <= 0) {
      TSQLiteDatabase& db = GeoDB();
      db.AddParamText(":id", code);
      key = db.GetTableValue("SELECT key FROM geocache WHERE ID=:id");
    }
    if (key > 0)
      ShowCacheForm(key, code);
  }
}

void TMainForm::installCacheFormActions() {
  QAction* show = action(QStringLiteral("ShowCache"));
  runAction(show, [this] { ShowCacheExecute(); });
  connect(Tree1, &QAbstractItemView::doubleClicked, show, [show] { show->trigger(); });
}

}  // namespace hx
