#include "app/gui/list/worklistmodel.h"

#include <QAction>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelection>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "app/gui/list/worklistdelegate.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "model/geocol.h"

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

bool TWorkListModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid())
    return rowCount(parent) > 0;
  if (resetting_ || parent.column() != 0)
    return false;
  return list_.HasChildren(nodeOf(parent));
}

int TWorkListModel::columnCount(const QModelIndex&) const {
  return display_ ? display_->Columns().Count() : ColCount;
}

QModelIndex TWorkListModel::index(int row, int column, const QModelIndex& parent) const {
  if (resetting_ || column < 0 || column >= columnCount() || row < 0 || row >= rowCount(parent))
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
  if (display_) {
    if (role == Qt::DisplayRole)
      return Text(display_->CellText(node, index.column()).text);
    if (role == Qt::TextAlignmentRole && index.column() < display_->Columns().Count())
      return static_cast<int>(ColumnAlignment(display_->Columns().Items(index.column())->align()));
    return {};
  }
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

TCellContent TWorkListModel::cellContent(const QModelIndex& index) const {
  ++dataCalls_;
  if (resetting_ || !index.isValid() || !display_)
    return {};
  const TListNode* node = nodeOf(index);
  dataLines_.insert(node);
  return display_->CellText(node, index.column());
}

QVariant TWorkListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal)
    return {};
  if (display_) {
    if (section < 0 || section >= display_->Columns().Count())
      return {};
    const TColRec& col = *display_->Columns().Items(section);
    switch (role) {
      case Qt::DisplayRole:
      case Qt::ToolTipRole: {  // the caption is the header's hint too
        // A tag column captioned "Tag:" alone (as sets made before kept it) names its category.
        const QString caption = col.id() == ci_cat && Trim(col.caption()) == Trim(_(ColIdTitle(ci_cat)))
                                    ? Text(col.IdString())
                                    : Text(col.caption());
        // A caption that looks like markup would be shown as markup in the hint.
        if (role == Qt::ToolTipRole && Qt::mightBeRichText(caption))
          return Qt::convertFromPlainText(caption, Qt::WhiteSpaceNoWrap);
        return caption;
      }
      case Qt::DecorationRole: {
        const int image = display_->HeaderImage(section);
        return image >= 0 ? QVariant(QIcon(QString::fromStdString(ListImageName(image)))) : QVariant();
      }
      case Qt::TextAlignmentRole:
        return static_cast<int>(ColumnAlignment(col.align()));
      default:
        return {};
    }
  }
  if (role != Qt::DisplayRole)
    return {};
  static const char* const names[ColCount] = {"Code", "Name", "Type", "Size", "D", "T", "Distance", "Author"};
  return section >= 0 && section < ColCount ? QString::fromUtf8(_(names[section])) : QVariant();
}

void TWorkListModel::SetListDisplay(TListDisplay* display) {
  beginResetModel();
  display_ = display;
  endResetModel();
}

void TWorkListModel::ColumnsChanged() {
  beginResetModel();
  dropAllCells();
  endResetModel();
}

void TWorkListModel::HeaderChanged() {
  const int n = columnCount();
  if (n > 0)
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, n - 1);
}

void TWorkListModel::dropCells(TListNode* node, bool withKids) {
  if (!display_ || !node || display_->CellCache().Count() == 0)
    return;
  display_->CellCache().TreeCacheDel(node);
  if (!withKids || list_.ChildrenKept(node))
    return;
  for (TListNode* k = list_.FirstChild(node); k; k = list_.NextSibling(k))
    display_->CellCache().TreeCacheDel(k);
}

void TWorkListModel::dropAllCells() {
  if (display_)
    display_->CellCache().Clear();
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
    // Lines went inside the bracket; their addresses may be taken by lines of the same fill.
    dropAllCells();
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
      Q_EMIT dataChanged(index(0, 0), index(before - 1, columnCount() - 1));
  }
  Q_EMIT listStateChanged();
  if (TListNode* f = pendingFocus_) {
    pendingFocus_ = nullptr;
    if (!f->Deleted())
      Q_EMIT focusRequested(indexOf(f));
  }
}

void TWorkListModel::ListBeforeInsert(TListNode* parent, int row) {
  insertParent_ = parent;
  if (!inBracket_) {
    beginInsertRows(indexOf(parent), row, row);
  } else if (!resetting_ && visibleToView(parent, row)) {
    goReset();
  }
}

void TWorkListModel::ListAfterInsert() {
  // The new line always comes last; a former line's cells must not show on it.
  if (insertParent_ && display_ && display_->CellCache().Count() > 0)
    dropCells(list_.LastChild(insertParent_), false);
  insertParent_ = nullptr;
  if (!inBracket_)
    endInsertRows();
}

void TWorkListModel::ListBeforeRemove(TListNode* parent, int row) {
  if (inBracket_) {
    goReset();
  } else {
    if (display_ && display_->CellCache().Count() > 0)
      dropCells(list_.Child(parent, row), true);
    beginRemoveRows(indexOf(parent), row, row);
  }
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
  dropAllCells();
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
  // Every refresh of a line makes its script cells anew.
  dropCells(node, false);
  if (inBracket_) {
    changed_ = true;
    return;
  }
  const int n = columnCount();
  if (n > 0)
    Q_EMIT dataChanged(indexOf(node, 0), indexOf(node, n - 1));
}

void TWorkListModel::ListChildrenMade(TListNode* parent) {
  // New lines may take the addresses of former ones; the parent's own cells still hold.
  if (!display_ || display_->CellCache().Count() == 0)
    return;
  for (TListNode* k = list_.FirstChild(parent); k; k = list_.NextSibling(k))
    display_->CellCache().TreeCacheDel(k);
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
  setItemDelegate(new TWorkListDelegate(this));
  header()->setStretchLastSection(false);
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(false);
  // Only left clicks reach here: the header ignores other buttons.
  connect(header(), &QHeaderView::sectionClicked, this, [this](int logical) { HeaderClick(logical); });
  // Ctrl+1 to Ctrl+8 click the header of the first eight columns, wherever the focus is in the window.
  for (int i = 0; i < 8; ++i) {
    auto* a = new QAction(this);
    a->setObjectName(QStringLiteral("HeaderClick%1").arg(i + 1));
    a->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)));
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, [this, i] { HeaderClick(i); });
    addAction(a);
  }

  setUpFrozenColumn();

  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& sel, const QItemSelection& desel) { selectionToList(sel, desel); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // The focused line is shaded only while more than one line is selected.
    const QItemSelection s = selectionModel()->selection();
    const bool multi = s.size() > 1 || (s.size() == 1 && s.first().height() > 1);
    if (multi != multiSelection_) {
      multiSelection_ = multi;
      viewport()->update();
    }
  });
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
  const int last = model_->columnCount() - 1;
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
      if (!sel && start >= 0 && last >= 0) {
        selection.select(model_->index(start, 0, p), model_->index(row - 1, last, p));
        start = -1;
      }
    }
  };
  addRuns(list_.Root());
  const int roots = model_->rowCount();
  for (int row = 0; row < roots; ++row) {
    TListNode* r = list_.Child(list_.Root(), row);
    if (list_.HasChildren(r)) {
      // Kept waypoints have no lines to select yet; expanding makes them.
      if (!list_.ChildrenKept(r))
        addRuns(r);
      const QModelIndex ri = model_->indexOf(r);
      if (isExpanded(ri) != r->Expanded())
        setExpanded(ri, r->Expanded());
    }
  }
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (TListNode* f = list_.FocusedNode()) {
    // The list knows the focused line; the focused column is the view's own and stays.
    QModelIndex fi = model_->indexOf(f);
    const QModelIndex sameColumn = fi.siblingAtColumn(currentIndex().column());
    selectionModel()->setCurrentIndex(sameColumn.isValid() ? sameColumn : fi, QItemSelectionModel::NoUpdate);
  } else
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  syncing_ = false;
}

// ----- columns, sorting, painting state
// ------------------------------------------------------------------------

void TWorkListView::SetListDisplay(TListDisplay* display) {
  model_->SetListDisplay(display);
  header()->setSortIndicatorShown(display != nullptr);
  if (display)
    RebuildColumns();
  else
    SyncFromList();
}

void TWorkListView::RebuildColumns() {
  TListDisplay* display = model_->Display();
  if (!display)
    return;
  display->RebuildColumns();
  model_->ColumnsChanged();
  const TColList& set = display->Columns();
  for (int i = 0; i < set.Count(); ++i)
    header()->resizeSection(i, set.Items(i)->width());
  // The built-in set's widths are guesses: they grow to what the first filled list shows (codes, dates,
  // authors). A set from a file keeps the widths the user gave it; the built-in set is named after the file
  // that it would be saved to, which does not exist yet (or is empty).
  std::error_code ec;
  fitPending_ = set.Filename().empty() || !std::filesystem::is_regular_file(set.Filename(), ec) ||
                std::filesystem::file_size(set.Filename(), ec) == 0 || ec;
  applySortState();
  SyncFromList();
  fitColumnsToContent();
}

void TWorkListView::fitColumnsToContent() {
  TListDisplay* display = model_->Display();
  if (!fitPending_ || !display || model_->rowCount() == 0)
    return;
  fitPending_ = false;
  // Only the lines in sight are measured: a list may hold 100 000 of them, with script cells.
  std::vector<QModelIndex> lines;
  for (QModelIndex i = indexAt(QPoint(1, 1)); i.isValid() && lines.size() < 60; i = indexBelow(i))
    lines.push_back(i.siblingAtColumn(0));
  if (lines.empty())
    lines.push_back(model_->index(0, 0));
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  constexpr int kWidest = 400;
  const TColList& set = display->Columns();
  for (int c = 0; c < set.Count() && c < model_->columnCount(); ++c) {
    // The columns whose text a guessed width cuts: codes, type tags beside their icons, owners, dates.
    const int id = set.Items(c)->id();
    if (id != ci_id && id != ci_info && id != ci_author && id != ci_created && id != ci_found)
      continue;
    int content = 0;
    for (const QModelIndex& line : lines) {
      const QModelIndex cell = line.siblingAtColumn(c);
      int w = itemDelegateForIndex(cell)->sizeHint(option, cell).width();
      if (c == 0) {
        int depth = rootIsDecorated() ? 1 : 0;
        for (QModelIndex p = cell.parent(); p.isValid(); p = p.parent())
          ++depth;
        w += depth * indentation();
      }
      content = std::max(content, w);
    }
    if (content > columnWidth(c)) {
      header()->resizeSection(c, std::min(kWidest, content + 4));
    } else if (id == ci_found) {
      // Its header is drawn at the right like its dates: in a column wider than both it would stand beside
      // the next column's header, over nothing.
      const int fit = std::max(content + 4, header()->sectionSizeHint(c));
      if (fit < columnWidth(c))
        header()->resizeSection(c, fit);
    }
  }
}

void TWorkListView::HeaderClick(int index) {
  TListDisplay* display = model_->Display();
  if (!display || !display->HeaderClick(index))
    return;
  applySortState();
}

void TWorkListView::applySortState() {
  TListDisplay* display = model_->Display();
  list_.SetLineCompare(display->LineCompare());
  list_.ResortList();
  updateSortIndicator();
  model_->HeaderChanged();
}

void TWorkListView::updateSortIndicator() {
  const TListDisplay* display = model_->Display();
  // The header's own flip on a click is overruled here: the display keeps the sort state.
  for (QHeaderView* h : {header(), frozen_->header()}) {
    if (!display || display->SortColumn() < 0)
      h->setSortIndicator(-1, Qt::AscendingOrder);
    else
      h->setSortIndicator(display->SortColumn(), display->SortDirection() == sd_descending
                                                     ? Qt::DescendingOrder
                                                     : Qt::AscendingOrder);
  }
}

void TWorkListView::setUpFrozenColumn() {
  frozen_ = new QTreeView(this);
  frozen_->setObjectName(QStringLiteral("Tree1Fixed"));
  frozen_->setModel(model_);
  frozen_->setSelectionModel(selectionModel());
  frozen_->setItemDelegate(itemDelegate());
  frozen_->setUniformRowHeights(true);
  frozen_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  frozen_->setSelectionBehavior(QAbstractItemView::SelectRows);
  frozen_->setAllColumnsShowFocus(true);
  frozen_->setFocusPolicy(Qt::NoFocus);
  frozen_->setFrameShape(QFrame::NoFrame);
  frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frozen_->header()->setStretchLastSection(false);
  frozen_->header()->setSectionsClickable(true);
  frozen_->header()->setSectionsMovable(false);
  viewport()->stackUnder(frozen_);
  // The overlay shows column 0 only and never scrolls sideways: a current cell in a column it hides would
  // scroll it to that column and leave its codes, header and expand arrows out of sight. Its vertical
  // position follows the main view.
  frozen_->setAutoScroll(false);
  // A right click on the overlay is one on the list: its pop-up menu opens there too.
  frozen_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(frozen_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (contextMenuPolicy() == Qt::CustomContextMenu) {
      Q_EMIT customContextMenuRequested(viewport()->mapFromGlobal(frozen_->viewport()->mapToGlobal(pos)));
    }
  });
  connect(frozen_->horizontalScrollBar(), &QAbstractSlider::valueChanged, frozen_, [this](int value) {
    if (value != 0)
      frozen_->horizontalScrollBar()->setValue(0);
  });

  connect(frozen_->header(), &QHeaderView::sectionClicked, this,
          [this](int logical) { HeaderClick(logical); });
  // The overlay's header is the one a user sees and drags over column 0: the list's column follows it, so
  // that the overlay grows with its column instead of scrolling inside its old width.
  connect(frozen_->header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    if (logical == 0 && columnWidth(0) != size)
      header()->resizeSection(0, size);
  });
  connect(header(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
    if (logical == 0) {
      frozen_->setColumnWidth(0, size);
      updateFrozenColumn();
    }
  });
  connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
          &QAbstractSlider::setValue);
  connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
          &QAbstractSlider::setValue);
  // Expanding in either view expands in the other (a no-op when it is already so: no loop).
  connect(this, &QTreeView::expanded, frozen_, &QTreeView::expand);
  connect(this, &QTreeView::collapsed, frozen_, &QTreeView::collapse);
  connect(frozen_, &QTreeView::expanded, this, &QTreeView::expand);
  connect(frozen_, &QTreeView::collapsed, this, &QTreeView::collapse);
  connect(frozen_, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked);
  connect(frozen_, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
    // The overlay's own click has selected as its modifiers say (the selection is shared); selecting again
    // here would toggle a Ctrl+click back or drop the rest of a Shift+click.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    setFocus();
  });
  auto later = [this] { QTimer::singleShot(0, this, [this] { updateFrozenColumn(); }); };
  connect(model_, &QAbstractItemModel::modelReset, this, later);
  connect(model_, &QAbstractItemModel::modelReset, this,
          [this] { QTimer::singleShot(0, this, [this] { fitColumnsToContent(); }); });
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    if (!parent.isValid())
      QTimer::singleShot(0, this, [this] { fitColumnsToContent(); });
  });
  connect(model_, &QAbstractItemModel::layoutChanged, this, later);
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
    // Lines that come into an expanded parent keep the other view's expansion of their own.
    if (parent.isValid() && isExpanded(parent))
      frozen_->expand(parent);
  });
  updateFrozenColumn();
}

void TWorkListView::updateFrozenColumn() {
  if (!frozen_)
    return;
  frozen_->setRootIsDecorated(rootIsDecorated());
  frozen_->setIndentation(indentation());
  const int columns = model_->columnCount();
  for (int c = 0; c < columns; ++c)
    frozen_->setColumnHidden(c, c != 0);
  frozen_->setColumnWidth(0, columnWidth(0));
  frozen_->header()->setFixedHeight(header()->height());
  // Expansion after a reset: the main view's state is the list's.
  for (int r = 0, n = model_->rowCount(); r < n; ++r) {
    const QModelIndex i = model_->index(r, 0);
    if (isExpanded(i) != frozen_->isExpanded(i))
      frozen_->setExpanded(i, isExpanded(i));
  }
  frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
  frozen_->setGeometry(frameWidth(), frameWidth(), columnWidth(0), viewport()->height() + header()->height());
  frozen_->setVisible(columns > 1);
}

void TWorkListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  updateFrozenColumn();
}

void TWorkListView::scrollContentsBy(int dx, int dy) {
  QTreeView::scrollContentsBy(dx, dy);
  if (dy && frozen_)
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
}

TCellPaintState TWorkListView::paintStateOf(const QModelIndex& index) const {
  TCellPaintState state;
  if (!index.isValid())
    return state;
  state.oddRow = (index.row() & 1) != 0;
  const QModelIndex current = currentIndex();
  state.focusedLine = current.isValid() && model_->nodeOf(current) == model_->nodeOf(index);
  state.focusedColumn = state.focusedLine && current.column() == index.column();
  state.multiSelection = multiSelection_;
  return state;
}

}  // namespace hx
