// The list's pop-up menu and the enabling of the main window's actions by the list's state, the reference
// box after "Set Reference Point", and the tool bands' "Default".

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMessageBox>
#include <QThread>
#include <QToolBar>

#include "app/gui/list/worklistmodel.h"
#include "app/gui/plugins.h"
#include "core/base/startsteps.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "model/worklist.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

// Gathers the steps the tests below share: a filled list, a line chosen in it, and a menu turned
// into text that one expectation can compare.
class MainPopupTest : public test::MainFormTest {
 protected:
  // The ASSERT macros end this helper alone, not the test that calls it: a failed open is recorded
  // and the test still runs on with whatever list there is.
  void openFilled(int caches) {
    ASSERT_TRUE(form->DBopen("gen"));
    test::GenerateCaches(*CacheDB, caches, 2);
    form->action("FillList")->trigger();
    ASSERT_TRUE(errors().empty());
  }
  TWorkListModel& model() { return *form->Tree1->listModel(); }
  // The current line and the one selected line become the same, since ClearAndSelect drops an
  // earlier selection and Rows takes the whole line. A test that needs a second selected line adds
  // it afterwards.
  void focusOnly(TListNode* node) {
    form->Tree1->selectionModel()->setCurrentIndex(
        model().indexOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The menu as "Caption" items and "-" separators, visible items only.
  static std::string items(QMenu* menu) {
    // A comma goes in front of each item except the first, so "Copy", a separator and "Edit Tags"
    // give "Copy,-,Edit Tags". A hidden action leaves no trace, not even a comma.
    std::string out;
    for (QAction* a : menu->actions())
      if (a->isVisible())
        out += (out.empty() ? "" : ",") + (a->isSeparator() ? std::string("-") : a->text().toStdString());
    return out;
  }
};

TEST_F(MainPopupTest, ThePopupHoldsThePointActionsInOrderEnabledByTheLine) {
  TMainPlugins plugins(*form);
  QMenu* popup = plugins.PopupMenu();
  EXPECT_EQ(
      items(popup),
      "Show Point,Show Web page,Copy URL,Show Map,Open RTF Attachment,Show Attachments,-,Copy,"
      "Set Reference Point,-,Edit Point,Set Found,Delete Permanently,-,Add Waypoint,Edit Waypoint,"
      "Delete Waypoint,-,Edit Tags,-,Update Status,Update Geocache...,Download logs...,Add to Bookmark...,"
      "Show Log page,Import Lab Caches");

  openFilled(3);
  TWorkList& list = form->WorkList();
  TListNode* cache = list.FindGeoID("GC2");
  ASSERT_NE(cache, nullptr);
  TListNode* waypoint = list.FirstChild(cache);
  ASSERT_NE(waypoint, nullptr);

  // One action with its expected enabling in three list states; the flags are read as columns
  // through pointers to members.
  struct Row {
    const char* action;
    bool onCache, onWaypoint, onEmpty;
  };
  // Empty: after "New List" with no line.
  const Row rows[] = {
      {"ShowCache", true, true, false},
      {"ShowCacheGC", true, true, false},
      {"CopyURLAction", true, true, false},
      {"ShowMap", true, true, false},
      {"OpenRTFAction", true, true, false},
      {"ShowAttach", true, true, false},
      {"ReferentPoint", true, true, false},
      {"EditCache", true, false, false},
      {"SetFound", true, true, false},
      {"PurgeCache", true, true, false},
      {"AddWaypoint", true, true, false},
      {"EditWaypoint", false, true, false},
      {"DelWaypoint", false, true, false},
      {"TagsEdit", true, true, false},
      {"ZUZUpdateStatusAction", true, true, false},
      // Without a focused cache it still shows the (empty) result window.
      {"ImportLabAction", true, true, true},
  };
  // Refreshes the actions first, then compares the whole table with the chosen column. For the
  // "EditCache" row, &Row::onCache expects enabled and &Row::onWaypoint expects disabled.
  auto check = [&](const char* where, bool Row::*column) {
    UpdateListActions(*form);
    for (const Row& r : rows)
      EXPECT_EQ(form->action(r.action)->isEnabled(), r.*column) << where << ": " << r.action;
  };
  focusOnly(cache);
  check("cache line", &Row::onCache);
  form->Tree1->expand(model().indexOf(cache));
  focusOnly(waypoint);
  check("waypoint line", &Row::onWaypoint);
  form->action("NewListAction")->trigger();
  ASSERT_EQ(list.RootCount(), 0);
  check("empty list", &Row::onEmpty);
  // A disabled action does not run: no "Found settings" over an empty list.
  form->action("SetFound")->trigger();
  EXPECT_TRUE(messages->calls.empty());
}

TEST_F(MainPopupTest, PopupPluginsFollowTheWindowsItemsBehindASeparator) {
  // The script and the list file that names it must both be on disk before LoadPlugins() runs, and
  // the folder must exist before the script is written into it.
  std::filesystem::create_directories(dataFile("script"));
  StringToFile("function PluginCaption: string; begin Result := 'Mine'; end;\nbegin end.",
               dataFile("script/p.hxp.pas").string());
  StringToFile("p.hxp.pas\r\n", dataFile("plpopup.hxp.txt").string());
  TMainPlugins plugins(*form);
  plugins.LoadPlugins();
  const std::string shown = items(plugins.PopupMenu());
  const std::string tail = "Import Lab Caches,-,Mine";
  EXPECT_EQ(shown.substr(shown.size() - tail.size()), tail);
  plugins.CallClear();
  EXPECT_EQ(items(plugins.PopupMenu()).find("Mine"), std::string::npos);
  // The window's own last item ends in "s" ("Import Lab Caches"); a separator left at the end
  // would give "-".
  EXPECT_EQ(items(plugins.PopupMenu()).back(), 's') << "no separator left behind";
}

// "Copy URL" writes the addresses of the selected caches; the clipboard monitor does not read that write back
// as copied links (which would focus each of them), while a later copy is read again.
TEST_F(MainPopupTest, CopiedUrlsAreNotReadBackByTheClipboardMonitor) {
  openFilled(3);
  cfg.clipboardmonitor = true;
  Service<IClipboardMonitor>().HookClipboard();
  TWorkList& list = form->WorkList();
  focusOnly(list.FindGeoID("GC1"));
  // Select without Clear adds GC3 and leaves GC1 the current line, so the copy covers two lines
  // while the focus stays on a known one.
  form->Tree1->selectionModel()->select(model().indexOf(list.FindGeoID("GC3")),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  form->action("CopyURLAction")->trigger();
  // Runs the queued events, so that a monitor reacting to the clipboard change has done so before
  // the checks.
  QApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
            "http://coord.info/GC1\r\nhttp://coord.info/GC3");
  EXPECT_EQ(list.FocusedNode(), list.FindGeoID("GC1"));
  EXPECT_EQ(list.SelectedCount(), 2);

  // GC2 was neither focused nor selected so far, so only the reading of this text can bring the
  // focus there.
  QApplication::clipboard()->setText(QStringLiteral("http://coord.info/GC2"));
  QApplication::processEvents();
  ASSERT_NE(list.FocusedNode(), nullptr);
  EXPECT_EQ(list.FocusedNode()->rec.id, "GC2");
  EXPECT_TRUE(errors().empty());
}

TEST_F(MainPopupTest, TheMainWindowsActionsRestWhileAnotherOfItsWindowsIsActive) {
  openFilled(2);
  focusOnly(form->WorkList().FindGeoID("GC2"));
  form->show();
  QDialog other(form.get());
  // Activation depends on the window system and may come late: events are pumped up to 100 times
  // with pauses of 10 ms, about one second, and the result tells whether the window became active.
  auto activate = [](QWidget* w) {
    w->activateWindow();
    for (int i = 0; i < 100 && QApplication::activeWindow() != w; ++i) {
      QApplication::processEvents();
      QThread::msleep(10);
    }
    return QApplication::activeWindow() == w;
  };
  // Where no window can become active, the checks below would fail for a reason that has nothing
  // to do with the actions.
  if (!activate(form.get()))
    GTEST_SKIP() << "the platform activates no window";
  QAction* show = form->action("ShowCache");
  // The counterpart to "ShowCache": it is disabled by the focused line, so it shows at the end
  // that the window's return does not simply enable everything.
  QAction* edit = form->action("EditWaypoint");
  UpdateListActions(*form);
  ASSERT_TRUE(show->isEnabled());
  ASSERT_FALSE(edit->isEnabled()) << "a cache line is focused";
  other.show();
  ASSERT_TRUE(activate(&other));
  UpdateListActions(*form);
  EXPECT_FALSE(show->isEnabled());
  EXPECT_FALSE(form->action("FillList")->isEnabled());
  other.hide();
  ASSERT_TRUE(activate(form.get()));
  UpdateListActions(*form);
  EXPECT_TRUE(show->isEnabled());
  EXPECT_TRUE(form->action("FillList")->isEnabled());
  EXPECT_FALSE(edit->isEnabled()) << "what the list's state disables stays disabled";
}

TEST_F(MainPopupTest, SetReferencePointFromACacheNamesItInTheBox) {
  cfg.home = {"50.1 14.4 Home"};
  form->UpdateRefCombo();
  openFilled(2);
  TListNode* cache = form->WorkList().FindGeoID("GC2");
  ASSERT_NE(cache, nullptr);
  focusOnly(cache);
  UpdateListActions(*form);
  form->action("ReferentPoint")->trigger();
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), cache->rec.name);
  EXPECT_EQ(form->WorkList().refname, cache->rec.name);
  // The stored points are still offered, and choosing one names it.
  form->UpdateRefCombo();
  EXPECT_EQ(form->ComboBox1->currentText().toStdString(), cache->rec.name);
  form->SetRefLine(cfg.home[0]);
  EXPECT_EQ(form->ComboBox1->currentText(), "Home");
  // The one stored point is the only entry; the cache's name does not stay behind in the box.
  EXPECT_EQ(form->ComboBox1->count(), 1);
}

TEST_F(MainPopupTest, CacheMapWithoutABrowserSaysSoAndOffersTheAddress) {
  cfg.webbrowser = (env.root() / "no-such-browser").string();
  ASSERT_TRUE(form->DBopen("gen"));
  QString shown;
  // Set up before the trigger, because the message box is modal and holds trigger() until a button
  // ends it.
  test::OnNextModal([&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr);
    shown = box->text();
    for (QAbstractButton* b : box->buttons())
      if (b->text() == "Copy address")
        b->click();
  });
  form->action("CacheMap")->trigger();
  EXPECT_NE(shown.indexOf("No web browser could open the page"), -1) << shown.toStdString();
  EXPECT_NE(shown.indexOf("/hxmap/hxmap.html?lat="), -1) << shown.toStdString();
  EXPECT_EQ(QApplication::clipboard()->text(), shown.mid(shown.indexOf("http://")));
}

TEST_F(MainPopupTest, DefaultPutsEveryBandBack) {
  form->show();
  QToolBar* plugin = form->band(4);
  form->bandToggle(4)->trigger();
  EXPECT_TRUE(plugin->isHidden());
  // removeToolBar() also hides the bar and adding it again does not show it, so band 7 is both
  // hidden and in the wrong area when "Default" runs.
  form->removeToolBar(form->band(7));
  form->addToolBar(Qt::LeftToolBarArea, form->band(7));
  form->action("ToolDefault")->trigger();
  // The toggles are checked apart from the bands, because a band shown again with its toggle
  // unchecked would leave the two out of step.
  for (int id = 1; id <= 7; ++id) {
    EXPECT_FALSE(form->band(id)->isHidden()) << id;
    EXPECT_TRUE(form->bandToggle(id)->isChecked()) << id;
    EXPECT_EQ(form->toolBarArea(form->band(id)), Qt::TopToolBarArea) << id;
  }
  EXPECT_FALSE(form->action("ToolDefault")->text().isEmpty());
}

}  // namespace
}  // namespace hx
