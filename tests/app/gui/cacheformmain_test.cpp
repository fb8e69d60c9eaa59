// The main window opens point windows: a double-click on a list line (the "Show Point" action), a waypoint's
// line showing its cache, and a second request for an open code bringing that window back.

#include <QAction>
#include <QItemSelectionModel>

#include "app/gui/cacheform.h"
#include "app/gui/list/worklistmodel.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/geo/geo.h"
#include "presentation/listingservices.h"
#include "tests/app/gui/cacheform_app.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"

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

  IListingServices* before_ = nullptr;
};

TEST_F(ShowPointTest, DoubleClickOpensTheCacheOnceAndAWaypointShowsItsCache) {
  ASSERT_TRUE(form->DBopen("gen"));
  GenerateCaches(*CacheDB, 3, 2);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();

  doubleClick(line("GC2"));
  TCacheForm* first = FindCacheForm("GC2");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->geo().ID(), "GC2");
  EXPECT_EQ(first->windowTitle(), "Cache 2");

  doubleClick(line("GC2", 1));  // a waypoint of GC2
  EXPECT_EQ(FindCacheForm("GC2"), first);
  int windows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    windows += qobject_cast<TCacheForm*>(w) != nullptr;
  EXPECT_EQ(windows, 1);

  // The records' ShowListing always opens a window of its own.
  TGeo g;
  g.LoadByGC("GC3");
  g.ShowListing();
  EXPECT_NE(FindCacheForm("GC3"), nullptr);
}

}  // namespace
}  // namespace hx::test
