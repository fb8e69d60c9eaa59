// The main window's point actions: creating, editing and deleting points and waypoints, found states, the
// database search, the custom reference points and the coordinate dialog of scripts.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <functional>

#include "app/gui/instance/clipboardmonitor.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/mainwindow.h"
#include "app/gui/points/pointactions.h"
#include "core/util/assert.h"
#include "gui/guiutil.h"

namespace hx {

void TMainForm::installPointActions() {
  points_ = new TPointActions(*list_, this);
  points_->UpdateCountPanel = [this] { UpdateStatus(); };
  points_->RefBoxText = [this] { return ss(ComboBox1->currentText()); };
  points_->IgnoreClip = [](bool on) {
    if (auto* monitor = dynamic_cast<TClipboardMonitor*>(&Service<IClipboardMonitor>()))
      monitor->IgnoreClip = on;
  };
  for (const TPointActionDef& d : PointActionDefs()) {
    QAction* a = action(QString::fromLatin1(d.name));
    if (!a) {
      HX_ASSERT(false);
      continue;
    }
    runAction(a, [this, run = d.run] {
      std::invoke(run, points_);
      UpdateStatus();
    });
    a->setEnabled(!d.needsDb);
  }
  // Copying a cell: the focused line's focused column, as the list shows it.
  if (QAction* copy = action(QStringLiteral("CopyClipAction"))) {
    runAction(copy, [this] {
      const QModelIndex cell = Tree1 ? Tree1->currentIndex() : QModelIndex();
      if (cell.isValid())
        QApplication::clipboard()->setText(cell.data(Qt::DisplayRole).toString());
    });
    copy->setEnabled(false);
    // At once when the focus moves (Ctrl+C must reach a text field), and while idle for line changes.
    connect(qApp, &QApplication::focusChanged, this, [this, copy] { updateCopyClipAction(copy); });
  }
}

void TMainForm::updateCopyClipAction(QAction* copy) {
  if (!copy)
    copy = action(QStringLiteral("CopyClipAction"));
  if (copy)
    copy->setEnabled(Tree1 && Tree1->hasFocus() && Tree1->currentIndex().isValid());
}

void TMainForm::updatePointActions(bool databaseOpen) {
  for (const TPointActionDef& d : PointActionDefs())
    if (d.needsDb)
      if (QAction* a = action(QString::fromLatin1(d.name)))
        a->setEnabled(databaseOpen);
}

bool TMainForm::CoordDialog(const std::string& title, const std::string& caption, int page, double& x,
                            double& y) {
  return points_->CoordDialog(title, caption, page, x, y);
}

void TMainForm::SetFilteredSearch(bool on) {
  // The action's toggle sets the list's switch.
  if (QAction* a = action(QStringLiteral("FindFilter")))
    a->setChecked(on);
}

}  // namespace hx
