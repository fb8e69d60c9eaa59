#pragma once

// What the user does with the working list beyond its lines and columns: moving columns by dragging their
// headers, dragging root lines to another place, and dropping text and files from outside. The view reports
// each as a signal; the main window does the work that needs the column set, the link parser and the
// attachment folders.

#include <QObject>
#include <QPoint>
#include <QStringList>

#include "model/worklist.h"

class QDragMoveEvent;
class QDropEvent;
class QMimeData;

namespace hx {

class TWorkListView;

class TListInteraction : public QObject {
  Q_OBJECT
 public:
  // Attached to view for its life (the view owns it).
  explicit TListInteraction(TWorkListView* view);

  // Whether data from outside may be dropped: it offers text or a file list.
  static bool AcceptsOutside(const QMimeData* data);
  // The drop itself, as the view's drop event does it; pos in viewport coordinates. True when handled.
  bool Drop(const QMimeData* data, const QPoint& pos, bool fromList);
  // Moves the focused root line before target (a root line).
  void MoveFocusedBefore(TListNode* target);

 Q_SIGNALS:
  // A header was dragged from column from to position to; the view shows the old order until the set changes.
  void columnMoved(int from, int to);
  void headerDoubleClicked();
  // Text offered by a drop (each of its text forms once).
  void textDropped(const QString& text);
  // Local files dropped onto the line target (never null).
  void filesDropped(TListNode* target, const QStringList& files);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TListNode* rootLineAt(const QPoint& pos) const;
  void startLineDrag();

  TWorkListView* view_;
  // Kept apart from the view: the viewport's last events come while the view is being destroyed.
  QWidget* viewport_;
  QWidget* frozenViewport_ = nullptr;
  QPoint pressPos_;
  bool pressOnRoot_ = false;
  bool reverting_ = false;
};

// The MIME type of a line dragged within the list.
inline constexpr const char* kListLineMime = "application/x-harlix-list-line";

}  // namespace hx
