#pragma once

// The Qt face of the working list: a thin item model over TWorkList (data() is a field look-up on the line
// the index points at) and the tree view that keeps the list's selection, focus and expansion in step with
// its own. Given a list display, model and view show the columns of its column set, painted as the display
// says (worklistdelegate.h); without one they show a fixed set of plain columns.

#include <QAbstractItemModel>
#include <QSet>
#include <QTreeView>

#include "model/geocolview.h"
#include "model/worklist.h"

namespace hx {

class TWorkListModel : public QAbstractItemModel, public IWorkListObserver {
  Q_OBJECT

 public:
  enum Column { ColCode, ColName, ColType, ColSize, ColDiff, ColTerr, ColDistance, ColAuthor, ColCount };

  explicit TWorkListModel(TWorkList& list, QObject* parent = nullptr);
  ~TWorkListModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  // A parent's row count makes its waypoint lines (the view asks for it only when the parent is expanded);
  // whether a line has children never does.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  TWorkList& List() const { return list_; }
  TListNode* nodeOf(const QModelIndex& index) const;
  QModelIndex indexOf(TListNode* node, int column = 0) const;

  // The columns come from display's column set (the display must outlive the model or be unset first);
  // nullptr returns to the fixed columns. Both reset the model.
  void SetListDisplay(TListDisplay* display);
  TListDisplay* Display() const { return display_; }
  // The column set changed (count, order, columns): the model is reset and the cell cache emptied.
  void ColumnsChanged();
  // The header's sort state or images changed.
  void HeaderChanged();
  // What a cell of a display column shows (counted as a data() call); empty without a display.
  TCellContent cellContent(const QModelIndex& index) const;

  // For tests and benchmarks: how often data() was asked, and for how many different lines.
  qint64 DataCalls() const { return dataCalls_; }
  int DataLines() const { return static_cast<int>(dataLines_.size()); }
  void ResetDataCounts() {
    dataCalls_ = 0;
    dataLines_.clear();
  }

 Q_SIGNALS:
  // Selection, focus or expansion changed in the list itself, or the model was rebuilt.
  void listStateChanged();
  void focusRequested(const QModelIndex& index);

 private:
  void ListBracketBegin() override;
  void ListBracketEnd() override;
  void ListBeforeInsert(TListNode* parent, int row) override;
  void ListAfterInsert() override;
  void ListBeforeRemove(TListNode* parent, int row) override;
  void ListAfterRemove() override;
  void ListBeforeLayout() override;
  void ListAfterLayout() override;
  void ListBeforeReset() override;
  void ListAfterReset() override;
  void ListLineChanged(TListNode* node) override;
  void ListStateChanged() override;
  void ListFocusRequested(TListNode* node) override;
  void ListChildrenMade(TListNode* parent) override;

  void goReset();
  bool visibleToView(TListNode* parent, int row);
  // A line's cells made by column scripts no longer hold (the line changed, went, or its address may be
  // given to a new line); with its waypoint lines.
  void dropCells(TListNode* node, bool withKids);
  void dropAllCells();

  TWorkList& list_;
  TListDisplay* display_ = nullptr;
  TListNode* insertParent_ = nullptr;
  // Inside a bracket the view sees the root lines it knew at its start; lines appended meanwhile come in
  // with one insert at its end. Any other change turns the bracket into one reset.
  bool inBracket_ = false;
  bool resetting_ = false;
  bool changed_ = false;
  int frozenRoots_ = 0;
  TListNode* pendingFocus_ = nullptr;
  QModelIndexList layoutFrom_;
  std::vector<std::pair<TListNode*, int>> layoutNodes_;
  mutable qint64 dataCalls_ = 0;
  mutable QSet<const void*> dataLines_;
};

class TWorkListView : public QTreeView {
  Q_OBJECT

 public:
  explicit TWorkListView(TWorkList& list, QWidget* parent = nullptr);

  TWorkListModel* listModel() const { return model_; }
  // Brings the view's selection, current line and expansion to what the list holds. Changes the list reports
  // are applied this way once control returns to the event loop.
  void SyncFromList();

  // Shows the columns of display's set (the main window's ColDef) and rebuilds them; nullptr returns to the
  // fixed columns. The display must outlive the view or be unset first.
  void SetListDisplay(TListDisplay* display);
  TListDisplay* ListDisplay() const { return model_->Display(); }
  // After the column set changed: the header anew (captions, widths, alignment), the sort state from the
  // set, the list re-sorted. The sort state is not written back into the set.
  void RebuildColumns();
  // A left click on the header (and Ctrl+1 to Ctrl+8 for the first eight columns): the next sort state of
  // that column, then the list re-sorted. Nothing for an index outside the columns.
  void HeaderClick(int index);

  // How the cell at index is shaded beyond its line's colour.
  TCellPaintState paintStateOf(const QModelIndex& index) const;

  // The first column stays in place while the others scroll sideways: a view of that column alone lies over
  // the main view's left edge, sharing its model, selection, delegate, expansion and vertical position.
  QTreeView* frozenColumn() const { return frozen_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void setUpFrozenColumn();
  void updateFrozenColumn();
  void selectionToList(const QItemSelection& selected, const QItemSelection& deselected);
  void updateSortIndicator();
  void applySortState();

  TWorkList& list_;
  TWorkListModel* model_;
  QTreeView* frozen_ = nullptr;
  bool syncing_ = false;
  bool syncPending_ = false;
  // More than one line selected: kept up to date on each selection change, read by every cell paint.
  bool multiSelection_ = false;
  // The column set's widths still wait to be fitted to the first filled list.
  bool fitPending_ = false;
  void fitColumnsToContent();
};

}  // namespace hx
