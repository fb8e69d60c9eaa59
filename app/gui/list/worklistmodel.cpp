#include "app/gui/list/worklistmodel.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QTimer>

#include "core/util/i18n.h"

namespace hx {

namespace {

QString Text(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

TWorkListModel::TWorkListModel(TWorkList& list, QObject* parent) : QAbstractItemModel(parent), list_(list) {
  list_.SetObserver(this);
}

TWorkListModel::~TWorkListModel() {
  list_.SetObserver(nullptr);
}

TListNode* TWorkListModel::nodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TListNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TWorkListModel::indexOf(TListNode* node, int column) const {
  if (!node || node == list_.Root() || resetting_)
    return {};
  return createIndex(list_.RowOf(node), column, node);
}

int TWorkListModel::rowCount(const QModelIndex& parent) const {
  if (resetting_)
    return 0;
  if (!parent.isValid())
    return inBracket_ ? frozenRoots_ : list_.RootCount();
  if (parent.column() != 0)
    return 0;
  return list_.ChildCount(nodeOf(parent));
}

int TWorkListModel::columnCount(const QModelIndex&) const {
  return ColCount;
}

QModelIndex TWorkListModel::index(int row, int column, const QModelIndex& parent) const {
  if (resetting_ || column < 0 || column >= ColCount || row < 0 || row >= rowCount(parent))
    return {};
  TListNode* p = parent.isValid() ? nodeOf(parent) : list_.Root();
  TListNode* node = list_.Child(p, row);
  return node ? createIndex(row, column, node) : QModelIndex();
}

QModelIndex TWorkListModel::parent(const QModelIndex& child) const {
  if (resetting_ || !child.isValid())
    return {};
  TListNode* p = nodeOf(child)->Parent();
  return indexOf(p);
}

QVariant TWorkListModel::data(const QModelIndex& index, int role) const {
  ++dataCalls_;
  if (resetting_ || !index.isValid())
    return {};
  const TListNode* node = nodeOf(index);
  dataLines_.insert(node);
  if (role != Qt::DisplayRole)
    return {};
  const TTreeRec& r = node->rec;
  switch (index.column()) {
    case ColCode:
      return r.iswaypoint ? Text(r.prefixid + (r.id.size() > 2 ? r.id.substr(2) : std::string()))
                          : Text(r.id);
    case ColName:
      return Text(r.name);
    case ColType:
      return Text(r.cachetype);
    case ColSize:
      return Text(r.cachesize);
    case ColDiff:
      return Text(r.diff);
    case ColTerr:
      return Text(r.terr);
    case ColDistance:
      return r.dummy ? QString() : QString::number(static_cast<double>(r.distance), 'f', 2);
    case ColAuthor:
      return Text(r.author);
    default:
      return {};
  }
}

QVariant TWorkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return {};
  static const char* const names[ColCount] = {"Code", "Name", "Type", "Size", "D", "T", "Distance", "Author"};
  return section >= 0 && section < ColCount ? QString::fromUtf8(_(names[section])) : QVariant();
}

// ----- what the list tells
// --------------------------------------------------------------------------------------

void TWorkListModel::goReset() {
  if (!resetting_) {
    beginResetModel();
    resetting_ = true;
  }
}

bool TWorkListModel::visibleToView(TListNode* parent, int row) {
  if (parent == list_.Root())
    return row < frozenRoots_;
  // A child of a line appended in this bracket is not known to the view yet.
  return !(parent->Parent() == list_.Root() && list_.RowOf(parent) >= frozenRoots_);
}

void TWorkListModel::ListBracketBegin() {
  inBracket_ = true;
  resetting_ = false;
  changed_ = false;
  frozenRoots_ = list_.RootCount();
}

void TWorkListModel::ListBracketEnd() {
  if (resetting_) {
    inBracket_ = false;
    resetting_ = false;
    endResetModel();
  } else {
    const int now = list_.RootCount();
    const int before = frozenRoots_;
    if (now > before) {
      beginInsertRows(QModelIndex(), before, now - 1);
      inBracket_ = false;
      endInsertRows();
    }
    inBracket_ = false;
    if (changed_ && before > 0)
      Q_EMIT dataChanged(index(0, 0), index(before - 1, ColCount - 1));
  }
  Q_EMIT listStateChanged();
  if (TListNode* f = pendingFocus_) {
    pendingFocus_ = nullptr;
    if (!f->Deleted())
      Q_EMIT focusRequested(indexOf(f));
  }
}

void TWorkListModel::ListBeforeInsert(TListNode* parent, int row) {
  if (!inBracket_) {
    beginInsertRows(indexOf(parent), row, row);
  } else if (!resetting_ && visibleToView(parent, row)) {
    goReset();
  }
}

void TWorkListModel::ListAfterInsert() {
  if (!inBracket_)
    endInsertRows();
}

void TWorkListModel::ListBeforeRemove(TListNode* parent, int row) {
  if (inBracket_)
    goReset();
  else
    beginRemoveRows(indexOf(parent), row, row);
}

void TWorkListModel::ListAfterRemove() {
  if (!inBracket_)
    endRemoveRows();
}

void TWorkListModel::ListBeforeLayout() {
  if (inBracket_) {
    goReset();
    return;
  }
  Q_EMIT layoutAboutToBeChanged();
  layoutFrom_ = persistentIndexList();
  layoutNodes_.clear();
  for (const QModelIndex& i : layoutFrom_)
    layoutNodes_.emplace_back(nodeOf(i), i.column());
}

void TWorkListModel::ListAfterLayout() {
  if (inBracket_)
    return;
  QModelIndexList to;
  to.reserve(layoutFrom_.size());
  for (const auto& [node, column] : layoutNodes_)
    to.push_back(indexOf(node, column));
  changePersistentIndexList(layoutFrom_, to);
  layoutFrom_.clear();
  layoutNodes_.clear();
  Q_EMIT layoutChanged();
}

void TWorkListModel::ListBeforeReset() {
  if (inBracket_)
    goReset();
  else
    beginResetModel();
}

void TWorkListModel::ListAfterReset() {
  if (!inBracket_)
    endResetModel();
}

void TWorkListModel::ListLineChanged(TListNode* node) {
  if (inBracket_) {
    changed_ = true;
    return;
  }
  Q_EMIT dataChanged(indexOf(node, 0), indexOf(node, ColCount - 1));
}

void TWorkListModel::ListStateChanged() {
  if (!inBracket_)
    Q_EMIT listStateChanged();
}

void TWorkListModel::ListFocusRequested(TListNode* node) {
  if (inBracket_)
    pendingFocus_ = node;
  else
    Q_EMIT focusRequested(indexOf(node));
}

// ----- the view
// -----------------------------------------------------------------------------------------------

TWorkListView::TWorkListView(TWorkList& list, QWidget* parent)
    : QTreeView(parent), list_(list), model_(new TWorkListModel(list, this)) {
  setObjectName("Tree1");
  setModel(model_);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  header()->setStretchLastSection(false);

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& sel, const QItemSelection& desel) { selectionToList(sel, desel); });
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    if (!syncing_)
      list_.ViewSetFocused(model_->nodeOf(current));
  });
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& i) {
    if (!syncing_)
      list_.ViewSetExpanded(model_->nodeOf(i), true);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
    if (!syncing_)
      list_.ViewSetExpanded(model_->nodeOf(i), false);
  });
  // Many single changes in a row (a script selecting lines one by one) cost one walk of the list.
  connect(model_, &TWorkListModel::listStateChanged, this, [this] {
    if (syncPending_)
      return;
    syncPending_ = true;
    QTimer::singleShot(0, this, [this] {
      if (syncPending_)
        SyncFromList();
    });
  });
  connect(model_, &TWorkListModel::focusRequested, this, [this](const QModelIndex& i) {
    if (!i.isValid())
      return;
    SyncFromList();
    scrollTo(i, QAbstractItemView::PositionAtCenter);
  });
}

void TWorkListView::selectionToList(const QItemSelection& selected, const QItemSelection& deselected) {
  if (syncing_)
    return;
  auto apply = [this](const QItemSelection& s, bool value) {
    for (const QItemSelectionRange& range : s) {
      if (range.left() != 0)
        continue;  // rows are selected whole; one column is enough
      for (int row = range.top(); row <= range.bottom(); ++row)
        if (TListNode* n = model_->nodeOf(model_->index(row, 0, range.parent())))
          list_.ViewSetSelected(n, value);
    }
  };
  apply(deselected, false);
  apply(selected, true);
}

void TWorkListView::SyncFromList() {
  syncPending_ = false;
  syncing_ = true;
  QItemSelection selection;
  const int last = TWorkListModel::ColCount - 1;
  // Runs of selected siblings become one range each.
  auto addRuns = [&](TListNode* parent) {
    const QModelIndex p = parent == list_.Root() ? QModelIndex() : model_->indexOf(parent);
    const int n = model_->rowCount(p);
    int start = -1;
    for (int row = 0; row <= n; ++row) {
      TListNode* node = row < n ? list_.Child(parent, row) : nullptr;
      const bool sel = node && node->Selected();
      if (sel && start < 0)
        start = row;
      if (!sel && start >= 0) {
        selection.select(model_->index(start, 0, p), model_->index(row - 1, last, p));
        start = -1;
      }
    }
  };
  addRuns(list_.Root());
  const int roots = model_->rowCount();
  for (int row = 0; row < roots; ++row) {
    TListNode* r = list_.Child(list_.Root(), row);
    if (list_.ChildCount(r) > 0) {
      addRuns(r);
      const QModelIndex ri = model_->indexOf(r);
      if (isExpanded(ri) != r->Expanded())
        setExpanded(ri, r->Expanded());
    }
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (TListNode* f = list_.FocusedNode())
    selectionModel()->setCurrentIndex(model_->indexOf(f), QItemSelectionModel::NoUpdate);
  else
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  syncing_ = false;
}

}  // namespace hx
