// The main window's ways into the point windows: the "Show Point" action (also a double-click on a list line)
// and the records' ShowListing.

#include <QAction>
#include <QTreeView>

#include "app/gui/cacheform.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "model/worklist.h"

namespace hx {

void TMainForm::ShowListing(TGeo& geo) {
  OpenCacheForm(geo);
}

void TMainForm::ShowCacheExecute() {
  TListNode* node = list_->FocusedNode();
  if (!node)
    return;
  // A waypoint's line shows the cache it belongs to.
  if (node->rec.iswaypoint && node->Parent())
    node = node->Parent();
  const std::string code = node->rec.id;
  int64_t key = node->rec.key;
  if (node->rec.iswaypoint || node->rec.dummy || key <= 0) {
    TSQLiteDatabase& db = GeoDB();
    db.AddParamText(":id", code);
    key = db.GetTableValue("SELECT key FROM geocache WHERE ID=:id");
  }
  if (key > 0)
    ShowCacheForm(key, code);
}

void TMainForm::installCacheFormActions() {
  QAction* show = action(QStringLiteral("ShowCache"));
  runAction(show, [this] { ShowCacheExecute(); });
  connect(Tree1, &QAbstractItemView::doubleClicked, show, [show] { show->trigger(); });
}

}  // namespace hx
