// The list view over a generated database: what it shows, how it follows the list, what it asks the model.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <utility>
#include <vector>

#include "app/gui/list/worklistactions.h"
#include "app/gui/list/worklistmodel.h"
#include "tests/app/gui/list/listapp.h"
#include "tests/model/worklist_fixture.h"

namespace hx::test {
namespace {

// The base class supplies the list and its database; this fixture generates the caches and puts a
// shown view over the list. The tests fill the list themselves.
class WorkListViewTest : public WorkListTest {
 protected:
  // App() comes first because Qt widgets need the application object. The size is fixed and the
  // view shown, with its events handled, so that row geometry is real and far fewer than 300 lines
  // fit.
  WorkListViewTest() {
    App();
    GenerateCaches(db(), 300, 2);
    view = std::make_unique<TWorkListView>(list);
    view->resize(700, 400);
    view->show();
    QApplication::processEvents();
  }
  ~WorkListViewTest() override { view.reset(); }

  TWorkListModel& model() { return *view->listModel(); }
  QString cell(int row, int column, const QModelIndex& parent = QModelIndex()) {
    return model().data(model().index(row, column, parent)).toString();
  }
  // Lines the view can show at once.
  int visibleRows() { return view->viewport()->height() / view->sizeHintForRow(0) + 1; }

  std::unique_ptr<TWorkListView> view;
};

TEST_F(WorkListViewTest, ShowsTheFilledListAndAsksOnlyForVisibleLines) {
  QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model(), &QAbstractItemModel::rowsInserted);
  list.SetGUIfilter(TListFilter{});
  list.SetRefPoint("50", "14", "Home");
  // Zeroed before the fill, so that DataLines covers what the reload and the painting ask for
  // together.
  model().ResetDataCounts();
  list.FillListExecute();
  QApplication::processEvents();
  view->viewport()->repaint();

  EXPECT_EQ(resets.count(), 1);  // one reset for the whole reload
  EXPECT_EQ(inserts.count(), 0);
  ASSERT_EQ(model().rowCount(), 300);
  EXPECT_EQ(cell(0, TWorkListModel::ColCode), "GC1");
  EXPECT_EQ(cell(0, TWorkListModel::ColName), "Cache 1");
  EXPECT_EQ(cell(0, TWorkListModel::ColType), "Traditional Cache");
  EXPECT_EQ(cell(2, TWorkListModel::ColType), "Multi-cache");
  EXPECT_EQ(cell(0, TWorkListModel::ColDistance), "0.11");
  const QModelIndex first = model().index(0, 0);
  ASSERT_EQ(model().rowCount(first), 2);
  EXPECT_EQ(cell(0, TWorkListModel::ColCode, first), "FN1");
  EXPECT_EQ(cell(1, TWorkListModel::ColName, first), "Parking (Cache 1)");
  EXPECT_EQ(view->indexAt(QPoint(5, 2)).data().toString(), "GC1");

  EXPECT_GT(model().DataLines(), 5);
  EXPECT_LE(model().DataLines(), visibleRows() + 2);
  model().ResetDataCounts();
  // Jumps from the first lines to the last in one step. With the counts just reset, the bound
  // shows that the lines passed over are not asked for.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  view->viewport()->repaint();
  EXPECT_LE(model().DataLines(), visibleRows() + 2);
  EXPECT_EQ(view->indexAt(QPoint(5, view->viewport()->height() - 3)).data().toString(), GenCode(300).c_str());
}

TEST_F(WorkListViewTest, TheFrozenIdColumnStaysInPlaceAfterAWidenAndAClick) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  QApplication::processEvents();
  auto* frozen = view->findChild<QTreeView*>(QStringLiteral("Tree1Fixed"));
  ASSERT_NE(frozen, nullptr);
  // The user widens the column by the header they see: the overlay's.
  frozen->header()->resizeSection(0, 260);
  QApplication::processEvents();
  // The list's column and the overlay's outer width must both follow the overlay's header, or the
  // frozen column would cover too much or too little of the list.
  EXPECT_EQ(view->columnWidth(0), 260);
  EXPECT_EQ(frozen->width(), 260);
  // A click on a cell far right of the code, then keys that move along the line: the overlay keeps column 0.
  const int row = 3;
  const QRect next = view->visualRect(model().index(row, 1));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, next.center());
  EXPECT_EQ(view->currentIndex().row(), row);
  // The next line's last cell, as a click after scrolling right makes it current; then a click on the
  // overlay's right end.
  view->setCurrentIndex(model().index(row + 1, model().columnCount() - 1));
  QTest::mouseClick(
      frozen->viewport(), Qt::LeftButton, {},
      QPoint(frozen->viewport()->width() - 3, frozen->visualRect(model().index(row + 1, 0)).center().y()));
  QApplication::processEvents();
  EXPECT_EQ(view->currentIndex().row(), row + 1);
  // The list may have scrolled sideways to reach its last column; the overlay must not, neither
  // its cells nor its header, which keep separate offsets.
  EXPECT_EQ(frozen->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(frozen->header()->offset(), 0);
  const QRect code = frozen->visualRect(model().index(row + 1, 0));
  EXPECT_GE(code.left(), 0);
  // The point just past the indentation must hit the code. Rows count from 0 and codes from 1: row
  // is 3, so row + 1 is the fifth line and GenCode(row + 2) is GC5.
  EXPECT_EQ(frozen->indexAt(QPoint(frozen->indentation() + 4, code.center().y())).data().toString(),
            GenCode(row + 2).c_str());
}

// Runs the same three clicks on the list and then on the overlay and compares the counts. The
// plain click that opens each run replaces the former selection, so the second run doesn't depend
// on the first.
TEST_F(WorkListViewTest, ControlAndShiftClicksOnTheFrozenColumnSelectAsOnTheList) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  QApplication::processEvents();
  auto* frozen = view->findChild<QTreeView*>(QStringLiteral("Tree1Fixed"));
  ASSERT_NE(frozen, nullptr);
  // A click, a Ctrl+click and a Shift+click on lines 1, 3 and 5: the lines selected after each.
  auto clicks = [&](QWidget* viewport, int column) {
    auto at = [&](int row) { return view->visualRect(model().index(row, column)).center(); };
    std::vector<int> counts;
    for (auto [row, modifier] :
         {std::pair{1, Qt::NoModifier}, std::pair{3, Qt::ControlModifier}, std::pair{5, Qt::ShiftModifier}}) {
      QTest::mouseClick(viewport, Qt::LeftButton, modifier, at(row));
      QApplication::processEvents();
      counts.push_back(list.SelectedCount());
      EXPECT_EQ(view->currentIndex().row(), row);
    }
    return counts;
  };
  const std::vector<int> onTheList = clicks(view->viewport(), 1);
  EXPECT_EQ(onTheList[1], 2);
  // The overlay's rows lie where the list's are.
  EXPECT_EQ(clicks(frozen->viewport(), 0), onTheList);
}

TEST_F(WorkListViewTest, ARightClickOnTheFrozenColumnAsksForTheListsMenu) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  QApplication::processEvents();
  // With this policy Qt emits customContextMenuRequested rather than opening a menu, which lets
  // the spy see the request.
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QSignalSpy asked(view.get(), &QWidget::customContextMenuRequested);
  auto* frozen = view->findChild<QTreeView*>(QStringLiteral("Tree1Fixed"));
  ASSERT_NE(frozen, nullptr);
  const QRect code = frozen->visualRect(model().index(2, 0));
  QContextMenuEvent event(QContextMenuEvent::Mouse, code.center(),
                          frozen->viewport()->mapToGlobal(code.center()));
  QApplication::sendEvent(frozen->viewport(), &event);
  ASSERT_EQ(asked.count(), 1);
  EXPECT_EQ(view->indexAt(asked[0][0].toPoint()).row(), 2) << "the place is the list's own";
}

TEST_F(WorkListViewTest, AddingToAFilledListIsOneInsertAndSingleChangesArePrecise) {
  TListFilter multis;
  multis.FilterGeo = [](TGeo& g) { return g.CacheType() == "Multi-cache"; };
  multis.WaypointHandling = 2;
  list.SetGUIfilter(multis);
  list.FillListExecute();
  ASSERT_EQ(model().rowCount(), 100);

  QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
  QSignalSpy inserts(&model(), &QAbstractItemModel::rowsInserted);
  TListFilter others;
  // The exact opposite of the first filter, so no cache comes twice: 100 lines stay and 200 are
  // added.
  others.FilterGeo = [](TGeo& g) { return g.CacheType() != "Multi-cache"; };
  others.WaypointHandling = 2;
  list.SetGUIfilter(others);
  list.FillListAddExecute();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_EQ(inserts.count(), 1);
  // rowsInserted carries parent, first and last row: 100 to 299 is one block of 200 lines behind
  // the old ones.
  EXPECT_EQ(inserts.at(0).at(1).toInt(), 100);
  EXPECT_EQ(inserts.at(0).at(2).toInt(), 299);
  EXPECT_EQ(cell(100, TWorkListModel::ColCode), "GC1");

  QSignalSpy removes(&model(), &QAbstractItemModel::rowsRemoved);
  list.DelID(GenCode(3));
  ASSERT_EQ(removes.count(), 1);
  EXPECT_EQ(removes.at(0).at(1).toInt(), 0);
  EXPECT_EQ(cell(0, TWorkListModel::ColCode), GenCode(6).c_str());
  // An id that is not in the list is added at the end and focused. 300 lines less GC3 plus this
  // one leave 300, so it is row 299.
  list.AddorFocusID("GCGHOST");
  EXPECT_EQ(inserts.count(), 2);
  EXPECT_EQ(cell(299, TWorkListModel::ColCode), "GCGHOST");
  EXPECT_EQ(view->currentIndex().row(), 299);
}

// A filled list's waypoint lines are made neither by the view's reset nor by its painting; expanding a line,
// in the view or in the list, makes that line's.
TEST_F(WorkListViewTest, WaypointLinesAreMadeOnlyForExpandedLines) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  QApplication::processEvents();
  view->viewport()->repaint();
  auto keptLines = [&] {
    int n = 0;
    for (int i = 0; i < list.RootCount(); ++i)
      n += list.ChildrenKept(list.Child(list.Root(), i)) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(keptLines(), 300);
  // The view needs this answer to offer expansion, and it must come without making the waypoint
  // lines; otherwise the 298 below would be 297.
  EXPECT_TRUE(model().hasChildren(model().index(0, 0)));

  view->expand(model().index(1, 0));
  QApplication::processEvents();
  ASSERT_EQ(model().rowCount(model().index(1, 0)), 2);
  EXPECT_EQ(cell(0, TWorkListModel::ColCode, model().index(1, 0)), "FN2");
  list.SetExpanded(list.memNodeById(GenCode(3)), true);
  QApplication::processEvents();
  EXPECT_TRUE(view->isExpanded(model().index(2, 0)));
  EXPECT_EQ(view->indexBelow(model().index(2, 0)).data().toString(), "FN3");
  // 300 less GC2, expanded in the view, and GC3, expanded in the list.
  EXPECT_EQ(keptLines(), 298);

  // Expanding every line (the list menu's "Expand All") makes the rest in one pass and shows them all.
  list.MakeKeptLines();
  view->expandAll();
  QApplication::processEvents();
  EXPECT_EQ(keptLines(), 0);
  int rows = 0;
  // indexBelow steps through the lines as shown, enters a line's children only if it is expanded,
  // and ends with an invalid index. 300 caches with two waypoints each give 900.
  for (QModelIndex i = model().index(0, 0); i.isValid(); i = view->indexBelow(i))
    ++rows;
  EXPECT_EQ(rows, list.TotalCount());
}

TEST_F(WorkListViewTest, SelectionFocusAndExpansionFollowBothWays) {
  list.SetGUIfilter(TListFilter{});
  list.FillListExecute();
  QApplication::processEvents();

  // From the view to the list.
  view->expand(model().index(1, 0));
  view->selectionModel()->select(model().index(1, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // NoUpdate moves the focus to GC2's first waypoint and leaves the selection on GC2, so that the
  // two are checked apart.
  view->selectionModel()->setCurrentIndex(model().index(0, 0, model().index(1, 0)),
                                          QItemSelectionModel::NoUpdate);
  TListNode* gc2 = list.memNodeById(GenCode(2));
  EXPECT_TRUE(gc2->Selected());
  EXPECT_TRUE(gc2->Expanded());
  EXPECT_EQ(list.FocusedNode(), list.FirstChild(gc2));

  // From the list's actions to the view.
  list.InvertActionExecute();
  QApplication::processEvents();
  // GC2 alone was selected, so the inversion clears it and takes the others. Its waypoint joins
  // them because GC2 is expanded; GC1's waypoint, under a collapsed line, does not.
  EXPECT_FALSE(view->selectionModel()->isRowSelected(1, QModelIndex()));
  EXPECT_TRUE(view->selectionModel()->isRowSelected(0, QModelIndex()));
  EXPECT_TRUE(view->selectionModel()->isRowSelected(0, model().index(1, 0)));
  EXPECT_FALSE(view->selectionModel()->isRowSelected(0, model().index(0, 0)));

  list.ClearSelection();
  list.SetSelected(list.memNodeById(GenCode(5)), true);
  list.DeleteLineExecute();
  QApplication::processEvents();
  EXPECT_EQ(model().rowCount(), 299);
  // With GC5 gone, GC6 moves up into row 4 and takes over both focus and selection.
  EXPECT_EQ(view->currentIndex().data().toString(), GenCode(6).c_str());
  EXPECT_TRUE(view->selectionModel()->isRowSelected(4, QModelIndex()));

  view->setCurrentIndex(model().index(10, 0));
  list.MoveUpActionExecute();
  EXPECT_EQ(view->currentIndex().row(), 9);
  EXPECT_EQ(cell(9, TWorkListModel::ColCode), list.FocusedNode()->rec.id.c_str());
}

TEST_F(WorkListViewTest, ActionsRunTheListOperations) {
  QObject owner;
  TWorkListActions actions = CreateWorkListActions(list, &owner);
  list.SetGUIfilter(TListFilter{});
  // The actions are placed under owner by object name, so a lookup and the returned struct must
  // give the same object.
  ASSERT_EQ(owner.findChild<QAction*>("FillList"), actions.FillList);
  actions.FillList->trigger();
  EXPECT_EQ(model().rowCount(), 300);
  actions.FindFilter->trigger();
  EXPECT_TRUE(list.FindFilter);
  // With GC299 focused just GC300 follows, so one line goes and 299 remain.
  list.FocusNode(list.memNodeById(GenCode(299)));
  owner.findChild<QAction*>("DeleteAllNext")->trigger();
  EXPECT_EQ(model().rowCount(), 299);
  actions.DeleteList->trigger();
  EXPECT_EQ(model().rowCount(), 0);
}

}  // namespace
}  // namespace hx::test
