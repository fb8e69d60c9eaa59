/*
 * Adds mouse and drag behaviour to the work list view: moving root lines, taking dropped text and
 * files, and reordering columns. An event filter on the viewport, and on that of the fixed column
 * if there is one, follows a press until it becomes a drag and later handles the drop. Line moves
 * are carried out on the list itself, while text, files and column moves go out as signals. The
 * object is a child of the view and goes with it.
 */
#include "app/gui/list/listinteraction.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include "app/gui/list/worklistmodel.h"
#include "model/worklist.h"

namespace hx {

TListInteraction::TListInteraction(TWorkListView* view)
    : QObject(view), view_(view), viewport_(view->viewport()) {
  view_->setAcceptDrops(true);
  view_->viewport()->setAcceptDrops(true);
  view_->viewport()->installEventFilter(this);
  // The fixed first column lies over the list's own: lines are dragged from it and dropped onto it too.
  if (QTreeView* fixed = view_->frozenColumn()) {
    frozenViewport_ = fixed->viewport();
    frozenViewport_->setAcceptDrops(true);
    frozenViewport_->installEventFilter(this);
  }
  QHeaderView* header = view_->header();
  header->setSectionsMovable(true);
  header->setFirstSectionMovable(true);
  connect(header, &QHeaderView::sectionMoved, this,
          [this, header](int logical, int oldVisual, int newVisual) {
            // Moving the section back sends sectionMoved again from inside this handler; the flag
            // stops that second call. Dragging column 1 to place 3 is undone by a move from 3 to
            // 1, then columnMoved(1, 3) is sent.
            if (reverting_)
              return;
            // The header shows the column set's order only: its own move is undone and the set changes
            // instead.
            reverting_ = true;
            header->moveSection(newVisual, oldVisual);
            reverting_ = false;
            if (logical >= 0 && oldVisual != newVisual)
              Q_EMIT columnMoved(oldVisual, newVisual);
          });
  connect(header, &QHeaderView::sectionDoubleClicked, this, [this] { Q_EMIT headerDoubleClicked(); });
  if (QTreeView* fixed = view_->frozenColumn())
    connect(fixed->header(), &QHeaderView::sectionDoubleClicked, this,
            [this] { Q_EMIT headerDoubleClicked(); });
}

bool TListInteraction::AcceptsOutside(const QMimeData* data) {
  return data && (data->hasText() || data->hasUrls());
}

TListNode* TListInteraction::rootLineAt(const QPoint& pos) const {
  const QModelIndex index = view_->indexAt(pos);
  TListNode* node = view_->listModel()->nodeOf(index);
  // Child lines give null just like empty space, so they can be neither dragged nor the target of
  // a moved line.
  if (!node || node->Parent() != view_->listModel()->List().Root())
    return nullptr;
  return node;
}

void TListInteraction::MoveFocusedBefore(TListNode* target) {
  TWorkList& list = view_->listModel()->List();
  TListNode* focused = list.FocusedNode();
  if (!focused || !target || focused == target || focused->Parent() != list.Root() ||
      target->Parent() != list.Root())
    return;
  const int from = list.RowOf(focused);
  const int to = list.RowOf(target);
  // Works by single steps of the focused line. From row 2 to target row 5 it takes two steps down
  // and ends in row 4, just above the target; from 5 to 2 it takes three steps up and pushes the
  // target down. A line dropped on the one right below it does not move.
  TListUpdate bracket(list);
  if (from < to) {
    for (int i = from; i < to - 1; ++i)
      list.MoveDownActionExecute();
  } else {
    for (int i = from; i > to; --i)
      list.MoveUpActionExecute();
  }
}

bool TListInteraction::Drop(const QMimeData* data, const QPoint& pos, bool fromList) {
  if (!data)
    return false;
  // The drag data does not say which line is meant; the focused line is the one moved. A drop on
  // that line itself still counts as handled.
  if (fromList) {
    TListNode* target = rootLineAt(pos);
    if (!target)
      return false;
    MoveFocusedBefore(target);
    view_->viewport()->update();
    return true;
  }
  bool handled = false;
  // Each form the data offers, in the order it lists them: text to the link parser, files to the line.
  for (const QString& format : data->formats()) {
    if (format == QLatin1String("text/plain") || format.startsWith(QLatin1String("text/plain;"))) {
      const QString text = data->text();
      if (!text.isEmpty())
        Q_EMIT textDropped(text);
      handled = true;
    } else if (format == QLatin1String("text/uri-list")) {
      QStringList files;
      for (const QUrl& url : data->urls())
        if (url.isLocalFile())
          files << url.toLocalFile();
      // Web links alone do not make this form handled, but a text form of the same data still can.
      if (files.isEmpty())
        continue;
      // Files need a line to go to; without one nothing happens, not even a repaint.
      TListNode* target = view_->listModel()->nodeOf(view_->indexAt(pos));
      // Text already sent from an earlier form keeps the drop counted as handled.
      if (!target)
        return handled;
      Q_EMIT filesDropped(target, files);
      handled = true;
    }
  }
  view_->viewport()->update();
  return handled;
}

void TListInteraction::startLineDrag() {
  auto* drag = new QDrag(view_);
  auto* data = new QMimeData;
  // The format is only a marker that tells a line drag from other data, so its content is empty.
  data->setData(QString::fromLatin1(kListLineMime), QByteArray());
  drag->setMimeData(data);
  // Blocks until the drag ends. The result is not used, because Drop has already moved the line by
  // then.
  drag->exec(Qt::MoveAction);
}

bool TListInteraction::eventFilter(QObject* watched, QEvent* event) {
  if (watched != viewport_ && (!frozenViewport_ || watched != frozenViewport_))
    return false;
  // Positions in the list's viewport: the fixed column's rows are the list's rows at the same height.
  auto at = [&](const QPointF& p) {
    return watched == viewport_ ? p.toPoint()
                                : viewport_->mapFromGlobal(frozenViewport_->mapToGlobal(p.toPoint()));
  };
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      pressPos_ = at(e->position());
      // Only root lines may be dragged.
      pressOnRoot_ = e->button() == Qt::LeftButton && rootLineAt(pressPos_) != nullptr;
      return false;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // A drag starts once the pointer is far enough from the press with the left button still
      // down, so a slightly shaky click stays a click.
      if (pressOnRoot_ && (e->buttons() & Qt::LeftButton) &&
          (at(e->position()) - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        // Cleared before the drag, which runs its own event loop, so that later mouse moves cannot
        // start another.
        pressOnRoot_ = false;
        startLineDrag();
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonRelease:
      pressOnRoot_ = false;
      return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      // QDragEnterEvent derives from QDragMoveEvent, so the cast fits both cases.
      auto* e = static_cast<QDragMoveEvent*>(event);
      // The marker format alone is not enough: a line dragged from another view has a different
      // source and is judged as outside data.
      const bool fromList =
          e->source() == view_ && e->mimeData()->hasFormat(QString::fromLatin1(kListLineMime));
      // Outside data is accepted over any spot; whether files have a line to go to is decided in
      // Drop.
      const bool ok = fromList ? rootLineAt(at(e->position())) != nullptr : AcceptsOutside(e->mimeData());
      if (ok) {
        e->setDropAction(fromList ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
      } else {
        e->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      const bool fromList =
          e->source() == view_ && e->mimeData()->hasFormat(QString::fromLatin1(kListLineMime));
      if (Drop(e->mimeData(), at(e->position()), fromList)) {
        // Files are copied, never moved: the source must not delete them.
        e->setDropAction(fromList ? Qt::MoveAction : Qt::CopyAction);
        e->accept();
      } else {
        e->ignore();
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace hx
