// The main window opens point windows: a double-click on a list line (the "Show Point" action) on every
// selected cache line, a lone waypoint line edited instead, and a second request for an open code bringing
// that window back.

#include <QAction>
#include <QDialog>
#include <QItemSelectionModel>
#include <QTest>

#include "app/gui/cacheform.h"
#include "app/gui/list/worklistmodel.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/geo/geo.h"
#include "presentation/listingservices.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/app/gui/qtapp.h"
#include "tests/model/worklist_gendb.h"
#include "tests/support/webapp.h"

namespace hx::test {
namespace {

class ShowPointTest : public MainFormTest {
 protected:
  void SetUp() override {
    EnsureWebApp();
    MainFormTest::SetUp();
    before_ = ServiceSlot<IListingServices>::current;
    RegisterListingServices();
  }
  void TearDown() override {
    CloseCacheForms();
    SetService<IListingServices>(before_);
    MainFormTest::TearDown();
  }
  QModelIndex line(const std::string& code, int child = -1) {
    TWorkListModel& model = *form->Tree1->listModel();
    QModelIndex at = model.indexOf(MainWindow().FindGeoID(code));
    return child < 0 ? at : model.index(child, 0, at);
  }
  void doubleClick(const QModelIndex& at) {
    form->Tree1->selectionModel()->setCurrentIndex(
        at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Q_EMIT form->Tree1->doubleClicked(at);
  }

  static int windowCount() {
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      windows += qobject_cast<TCacheForm*>(w) != nullptr;
    return windows;
  }

  IListingServices* before_ = nullptr;
};

TEST_F(ShowPointTest, DoubleClickOpensTheCacheOnceAndAWaypointLineIsEdited) {
  ASSERT_TRUE(form->DBopen("gen"));
  GenerateCaches(*CacheDB, 3, 2);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();

  doubleClick(line("GC2"));
  TCacheForm* first = FindCacheForm("GC2");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->geo().ID(), "GC2");
  EXPECT_EQ(first->windowTitle(), "Cache 2");

  // A waypoint's line alone opens the waypoint dialog, no point window.
  std::string title;
  OnNextModal([&title](QWidget* d) {
    title = d->windowTitle().toStdString();
    static_cast<QDialog*>(d)->reject();
  });
  doubleClick(line("GC2", 1));
  EXPECT_EQ(title, "Edit Waypoint");
  EXPECT_EQ(FindCacheForm("GC2"), first);
  EXPECT_EQ(windowCount(), 1);

  // The records' ShowListing always opens a window of its own.
  TGeo g;
  g.LoadByGC("GC3");
  g.ShowListing();
  EXPECT_NE(FindCacheForm("GC3"), nullptr);
}

// Every selected cache line is shown: an open window comes back, the others open; a waypoint line among them
// is passed over.
TEST_F(ShowPointTest, EverySelectedCacheIsShown) {
  ASSERT_TRUE(form->DBopen("gen"));
  GenerateCaches(*CacheDB, 3, 2);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();
  doubleClick(line("GC2"));
  TCacheForm* open = FindCacheForm("GC2");
  ASSERT_NE(open, nullptr);

  QItemSelectionModel& selection = *form->Tree1->selectionModel();
  selection.clearSelection();
  for (const QModelIndex& at : {line("GC1"), line("GC2"), line("GC3"), line("GC3", 0)})
    selection.select(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form->action("ShowCache")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();
  EXPECT_EQ(FindCacheForm("GC2"), open);
  ASSERT_NE(FindCacheForm("GC1"), nullptr);
  ASSERT_NE(FindCacheForm("GC3"), nullptr);
  EXPECT_EQ(FindCacheForm("GC3")->geo().ID(), "GC3");
  EXPECT_EQ(windowCount(), 3);
}

// The keyboard's ways from the working list: Return, and Space as well.
TEST_F(ShowPointTest, ReturnAndSpaceOnTheListShowTheFocusedPoint) {
  ASSERT_TRUE(form->DBopen("gen"));
  GenerateCaches(*CacheDB, 3, 0);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();
  form->show();
  for (const auto& [key, code] : {std::pair{Qt::Key_Return, "GC1"}, std::pair{Qt::Key_Space, "GC3"}}) {
    SCOPED_TRACE(code);
    // The point window opened last took the activation; the list's keys need the main window's back.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->Tree1->setFocus();
    form->Tree1->selectionModel()->setCurrentIndex(
        line(code), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(form->Tree1, key);
    EXPECT_NE(FindCacheForm(code), nullptr);
  }
  EXPECT_EQ(windowCount(), 2);
}

}  // namespace
}  // namespace hx::test
