// The working list inside the main window: its actions, its filter and column sets per database, and the
// main window's list answers.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QToolBar>

#include "app/gui/busyservice.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "core/base/mainwindow.h"
#include "core/geo/geo.h"
#include "model/dbfiles.h"
#include "services/gui/infoform.h"
#include "services/import/importunit.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// Adds database and list helpers to the main window fixture. The tests work on form, the real
// window, and compare what its list model, status bar and MainWindow() interface report.
class MainListTest : public test::MainFormTest {
 protected:
  // Opens (creating) the database and fills it with caches GC1..GCn, two waypoints each.
  void openGenerated(const std::string& name, int caches) {
    // CacheDB is used after a successful open. A failed ASSERT returns from this helper alone; the
    // calling test goes on.
    ASSERT_TRUE(form->DBopen(name));
    test::GenerateCaches(*CacheDB, caches, 2);
  }
  TWorkListModel& model() { return *form->Tree1->listModel(); }
  QSet<QString> rootCodes() {
    QSet<QString> codes;
    for (int r = 0; r < model().rowCount(); ++r)
      codes << model().index(r, TWorkListModel::ColCode).data().toString();
    return codes;
  }
  QStringList rootOrder() {
    QStringList codes;
    for (int r = 0; r < model().rowCount(); ++r)
      codes << model().index(r, TWorkListModel::ColCode).data().toString();
    return codes;
  }
  // A column set of the default columns, sorted by name (the sixth column) descending.
  static void saveNameDown() {
    // Saved to the data folder, where the column set box finds it by name. The tests call this
    // before they open a database.
    TColList set;
    set.LoadDefault();
    set.SetColumn(5);
    set.SetDirection(sd_descending);
    ASSERT_TRUE(set.SaveToFile(TColList::ColSetPath("NameDown")));
  }
  // UpdateStatus comes first, as the text is read from the label. The panel gives focused
  // line/caches+waypoints (selected): x/5+10 (0) means no focused line, five caches with two
  // waypoints each and nothing selected.
  QString panel4() {
    form->UpdateStatus();
    return form->StatusBar1->panel(4)->text();
  }
};

TEST_F(MainListTest, ListActionsReplaceThePlaceholdersAndNeedADatabase) {
  struct Case {
    const char* name;
    const char* menu;
    int band;  // 0: in no tool bar
    const char* shortcut;
  };
  const Case cases[] = {
      {"FillList", "ListMenu", 5, ""},
      {"FillListSub", "ListMenu", 5, ""},
      {"DeleteList", "ListMenu", 2, ""},
      {"RefreshListAction", "ListMenu", 0, "F5"},
      {"FindFilter", "ListMenu", 5, ""},
      {"DeleteLine", "SelectionMenu", 0, "Del"},
      {"PrevSelectAction", "SelectionMenu", 0, "Shift+F3"},
  };
  for (const Case& c : cases) {
    QAction* a = form->action(c.name);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_FALSE(a->isEnabled()) << c.name;
    EXPECT_TRUE(form->menu(c.menu)->actions().contains(a)) << c.name;
    if (c.band) {
      EXPECT_TRUE(form->band(c.band)->actions().contains(a)) << c.name;
    }
    EXPECT_EQ(a->shortcut().toString(), c.shortcut) << c.name;
    EXPECT_EQ(form->findChildren<QAction*>(c.name).size(), 1) << c.name << ": the placeholder is gone";
  }
  EXPECT_TRUE(form->action("FindFilter")->isCheckable());
  ASSERT_TRUE(form->DBopen("home"));
  for (const Case& c : cases)
    EXPECT_TRUE(form->action(c.name)->isEnabled()) << c.name;
  EXPECT_TRUE(form->ComboBox4->isEnabled());
}

TEST_F(MainListTest, LoadByFilterShowsTheCachesAndTheWindowAnswersFromTheList) {
  openGenerated("gen", 5);
  EXPECT_EQ(panel4(), "x/0+0 (0)");
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();
  EXPECT_EQ(rootCodes(), QSet<QString>({"GC1", "GC2", "GC3", "GC4", "GC5"}));
  for (int r = 0; r < model().rowCount(); ++r)
    EXPECT_EQ(model().rowCount(model().index(r, 0)), 2);
  EXPECT_EQ(panel4(), "x/5+10 (0)");

  IMainWindow& mw = MainWindow();
  ListNode gc2 = mw.FindGeoID("GC2");
  ASSERT_NE(gc2, nullptr);
  EXPECT_EQ(mw.memNodeById("GC2"), gc2);
  EXPECT_EQ(mw.FindGeoID("GC9"), nullptr);
  EXPECT_FALSE(mw.NodeIsDummy(gc2));
  EXPECT_FALSE(mw.NodeIsSelected(gc2));

  // Selecting in the view is what the list answers.
  const QModelIndex at = model().indexOf(gc2);
  form->Tree1->selectionModel()->setCurrentIndex(
      at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  EXPECT_TRUE(mw.NodeIsSelected(gc2));
  // The panel counts lines from 1 and the model from 0. The row comes from the model because this
  // test fixes no order.
  EXPECT_EQ(panel4(), QString("%1/5+10 (1)").arg(at.row() + 1));

  const int64_t finalKey =
      CacheDB->GetTableValue("SELECT key FROM waypoint WHERE id='GC2' AND prefixid='FN'");
  ListNode fn = mw.FindWptNode("GC2", finalKey);
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn->Parent(), gc2);
  // The key exists but belongs to GC2's waypoint, so under GC3 the lookup must give null: both
  // parts have to match.
  EXPECT_EQ(mw.FindWptNode("GC3", finalKey), nullptr);

  // The filter tests are the active set's, read live.
  TGeo trad;
  trad.LoadByGC("GC1");
  EXPECT_TRUE(mw.filtercache(trad));
  // GC1 is a traditional cache, so limiting the types to multi-caches must turn the answer round,
  // with no refill or reload between.
  form->GUIfilter.SetTypeKind(1);
  form->GUIfilter.TypeNames().Assign({"Multi-cache"});
  EXPECT_FALSE(mw.filtercache(trad));

  mw.DeleteNode(gc2);
  EXPECT_EQ(mw.FindGeoID("GC2"), nullptr);
  EXPECT_EQ(rootCodes(), QSet<QString>({"GC1", "GC3", "GC4", "GC5"}));
}

TEST_F(MainListTest, EachDatabaseOpensWithItsOwnFilterSetAndAnEmptyList) {
  {
    TGeoFilter multis;
    multis.LoadDefault();
    multis.SetTypeKind(1);
    multis.TypeNames().Assign({"Multi-cache"});
    multis.SaveToName("Multis");
  }
  saveNameDown();
  // Ties both saved sets to the database gen. It must be written before the open, which is when
  // they are applied.
  ASSERT_TRUE(WriteDbDefaults({{"gen", "Multis", "NameDown"}}));
  openGenerated("gen", 7);
  EXPECT_EQ(form->GUIfilter.FilterName(), "Multis");
  EXPECT_EQ(form->ComboBox4->currentText(), "NameDown");
  form->action("FillList")->trigger();
  // Of seven caches GC3 and GC6 are multi-caches, and by name descending Cache 6 comes before
  // Cache 3.
  EXPECT_EQ(rootOrder(), QStringList({"GC6", "GC3"}));

  ASSERT_TRUE(form->DBopen("other"));
  EXPECT_EQ(model().rowCount(), 0) << "the lines of the former database go with it";
  EXPECT_EQ(form->FindGeoID("GC3"), nullptr);
  // The database other has no entry in the defaults, so both sets fall back to Default instead of
  // keeping gen's.
  EXPECT_EQ(form->GUIfilter.FilterName(), "Default");
  EXPECT_EQ(form->ComboBox4->currentText(), "Default");
  EXPECT_GT(form->ColDef.Count(), 0);

  // A dated copy uses its database's defaults.
  ASSERT_TRUE(CopyDbFiles("gen", "gen.20261212").database);
  ASSERT_TRUE(form->DBopen("gen.20261212"));
  // The defaults hold an entry for gen alone; the copy's name has to be led back to it.
  EXPECT_EQ(form->GUIfilter.FilterName(), "Multis");
}

TEST_F(MainListTest, ChoosingAColumnSetResortsTheList) {
  saveNameDown();
  openGenerated("gen", 3);
  form->action("FillList")->trigger();
  EXPECT_EQ(rootOrder(), QStringList({"GC1", "GC2", "GC3"})) << "newest hidden first, unsorted by columns";
  const int at = form->ComboBox4->findText("NameDown");
  ASSERT_GE(at, 0);
  // Qt emits activated just for a user's choice, so the test emits it itself. That leaves the
  // box's index as it was, and the text checked below shows that the window sets it.
  Q_EMIT form->ComboBox4->activated(at);
  EXPECT_EQ(form->ColDef.FriendlyName(), "NameDown");
  EXPECT_EQ(form->ComboBox4->currentText(), "NameDown");
  // There is no second fill: choosing the set sorts the lines already there, Cache 3 first.
  EXPECT_EQ(rootOrder(), QStringList({"GC3", "GC2", "GC1"}));
}

// A set whose file has an upper-case extension is listed, and choosing it loads that file.
TEST_F(MainListTest, ChoosingAColumnSetWithAnUpperCaseExtensionLoadsIt) {
  saveNameDown();
  std::filesystem::rename(dataFile("NameDown.hcl"), dataFile("NameDown.HCL"));
  openGenerated("gen", 3);
  form->action("FillList")->trigger();
  const int at = form->ComboBox4->findText("NameDown");
  ASSERT_GE(at, 0);
  Q_EMIT form->ComboBox4->activated(at);
  EXPECT_EQ(form->ColDef.FriendlyName(), "NameDown");
  // The path must keep the extension as found on disk; one rebuilt with .hcl would miss the file
  // where case matters.
  EXPECT_EQ(form->ColDef.Filename(), dataFile("NameDown.HCL").string());
  EXPECT_EQ(rootOrder(), QStringList({"GC3", "GC2", "GC1"}));
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainListTest, TheAfterStartSettingLoadsTheListByFilter) {
  openGenerated("gen", 3);
  // AfterStart reads the setting at the time of the call, so one window can be tried with both
  // values.
  cfg.afterstart = 0;
  form->AfterStart();
  EXPECT_EQ(model().rowCount(), 0);
  cfg.afterstart = 1;
  form->AfterStart();
  EXPECT_EQ(model().rowCount(), 3);
}

TEST_F(MainListTest, AFailingFillIsReportedAndEndsTheBusyState) {
  openGenerated("gen", 2);
  // Without this table the fill's access to the waypoints fails, while the database itself stays
  // open.
  CacheDB->ExecSQL("DROP TABLE waypoint");
  form->action("FillList")->trigger();
  EXPECT_EQ(errors().size(), 1u);
  EXPECT_FALSE(form->busy().isBusy());
  EXPECT_TRUE(form->action("FillList")->isEnabled());
}

TEST_F(MainListTest, ImportFilesShowsTheResultWindowAndLoadsTheNewCaches) {
  openGenerated("harlix", 2);
  // A local, so it is gone before TearDown destroys the form whose list it was given.
  TImportRegistration importServices(&form->ListImport());  // as the program does, for this window's list
  const auto gpx = test::SourceDir() / "tests/fixtures/gpsbabel/GC7FA4.gpx";
  // Without its file the result window below is never answered and the test would wait for ever.
  ASSERT_TRUE(std::filesystem::exists(gpx)) << "run from the source tree or set HX_SOURCE_DIR";
  messages->chosenFile = gpx.string();
  // The result window is modal: press its "View Added" as soon as it shows.
  bool shown = false;
  // trigger() below returns after the modal window has closed, so the press must come from within
  // that window's event loop. The timer does this and has to be started first.
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    // The cast gives null while no modal window, or a different one, is up; the next tick in 20 ms
    // tries again.
    if (auto* result = qobject_cast<TInfoForm*>(QApplication::activeModalWidget())) {
      shown = true;
      poll.stop();
      result->ViewAddedButton->click();
    }
  });
  poll.start();
  form->action(QStringLiteral("DataImport"))->trigger();
  EXPECT_TRUE(shown);
  QCoreApplication::processEvents();
  EXPECT_NE(MainWindow().memNodeById("GC7FA4"), nullptr);
  EXPECT_TRUE(rootCodes().contains(QStringLiteral("GC7FA4")));
  EXPECT_EQ(MainWindow().memNodeById("GC1"), nullptr) << "only the new caches are loaded";
  EXPECT_TRUE(errors().empty());
  // Zero means that each busy call made during the import was matched by its end.
  EXPECT_EQ(form->busy().RefCnt(), 0);
}

TEST_F(MainListTest, CopyPutsTheFocusedCellAsShownOnTheClipboardOnlyWhileTheListHasTheFocus) {
  openGenerated("gen", 3);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();
  QAction* copy = form->action("CopyClipAction");
  ASSERT_NE(copy, nullptr);
  form->show();
  form->activateWindow();
  const QModelIndex cell = model().indexOf(MainWindow().FindGeoID("GC2")).siblingAtColumn(1);
  ASSERT_TRUE(cell.isValid());
  form->Tree1->setCurrentIndex(cell);
  form->Tree1->setFocus();
  // Focus arrives from the window system with a delay. The loop waits at most 100 x 20 ms, about
  // two seconds, and stops as soon as the action is enabled.
  for (int i = 0; i < 100 && !copy->isEnabled(); ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
  // Checked before the action's state, so that a platform without focus skips the test rather than
  // failing it.
  if (!form->Tree1->hasFocus())
    GTEST_SKIP() << "the platform gives no focus to the list";
  ASSERT_TRUE(copy->isEnabled());
  // A known text, so that a copy which does nothing is noticed.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  copy->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), cell.data(Qt::DisplayRole).toString());
  EXPECT_NE(QApplication::clipboard()->text(), QStringLiteral("before"));

  // Away from the list it is off.
  form->ComboBox1->setFocus();
  for (int i = 0; i < 100 && copy->isEnabled(); ++i) {
    QApplication::processEvents();
    QThread::msleep(20);
  }
  EXPECT_FALSE(copy->isEnabled());
}

}  // namespace
}  // namespace hx
