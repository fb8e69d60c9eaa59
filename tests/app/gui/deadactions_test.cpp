// Every action a user can reach in the main window (its action table, menus, tool bars and the list's
// pop-up menu, as the program builds them), and every action and button of the program's other windows, runs
// something; none of the main window's actions stays greyed out for good.

#include "tests/support/deadactions.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/gui/columns/viewform.h"
#include "app/gui/dbstatform.h"
#include "app/gui/dbtoolform.h"
#include "app/gui/defaultsform.h"
#include "app/gui/exportform.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/plugins.h"
#include "app/gui/points/coorddialogs.h"
#include "app/gui/points/pointforms.h"
#include "app/gui/points/searchforms.h"
#include "app/gui/settings/configdlg.h"
#include "app/gui/smallforms.h"
#include "app/gui/tags/tageditform.h"
#include "app/gui/tags/tagform.h"
#include "app/gui/tags/tagtoolform.h"
#include "app/gui/wizard/wizardform.h"
#include "scripting/gui/templateform.h"
#include "services/gui/addbookform.h"
#include "services/gui/bookmarkform.h"
#include "services/gui/cachesearchform.h"
#include "services/gui/gclivebmform.h"
#include "services/gui/gcliveerrorform.h"
#include "services/gui/gcliveform.h"
#include "services/gui/getlistingform.h"
#include "services/gui/getlogform.h"
#include "services/gui/infoform.h"
#include "services/gui/pqdownform.h"
#include "services/gui/testform.h"
#include "services/import/importinfo.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

using MainWindowActionsTest = test::MainFormTest;

// Menus, tool bars and action groups connect themselves to what they show: only the window's own wiring
// counts.
TEST(DeadActionsTest, OnlyTheWindowsOwnWiringCounts) {
  test::EnsureApp();
  QMainWindow w;
  QMenu* menu = w.menuBar()->addMenu(QStringLiteral("Menu"));
  QToolBar* bar = w.addToolBar(QStringLiteral("Bar"));
  auto add = [&](const char* name) {
    QAction* a = menu->addAction(QString::fromLatin1(name));
    a->setObjectName(QString::fromLatin1(name));
    bar->addAction(a);
    return a;
  };
  QObject::connect(add("Wired"), &QAction::triggered, &w, [] {});
  add("Unwired");
  QAction* hidden = add("Hidden");
  hidden->setVisible(false);
  QAction* checked = add("Checked");
  checked->setCheckable(true);
  QObject::connect(checked, &QAction::toggled, &w, [] {});
  auto* group = new QActionGroup(&w);
  group->addAction(add("Grouped"));
  QObject::connect(group, &QActionGroup::triggered, &w, [] {});
  add("Excused");
  menu->addSeparator();
  w.addAction(new QAction(QStringLiteral("&Own"), &w));
  auto* button = new QToolButton(&w);
  button->setObjectName(QStringLiteral("Button"));
  button->setText(QStringLiteral("Press"));
  QObject::connect(new QToolButton(&w), &QToolButton::clicked, &w, [] {});
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &w);
  QObject::connect(box, &QDialogButtonBox::rejected, &w, [] {});
  EXPECT_EQ(test::DeadActions({&w}, {QStringLiteral("Excused")}).join(QLatin1Char('|')).toStdString(),
            "Button (Press)|OK|Unwired (Unwired)|Own");
}

TEST_F(MainWindowActionsTest, EveryReachableActionRunsSomething) {
  TMainPlugins plugins(*form);
  // The dialogs are the window's children: the walk reaches their tool bars too.
  form->FilterDlg();
  new TTagForm(form->WorkList(), form.get());
  new TDBStatForm(form.get());
  new TDbToolForm(form.get());
  // Items a user sees that rightly run nothing go here, each with its reason.
  const QStringList excused = {};
  const QStringList dead = test::DeadActions({form.get()}, excused);
  EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral("\n")).toStdString();
}

// No action a user sees stays greyed out for good: with a database open and a filled list, each is enabled
// on a cache line or on a waypoint line.
TEST_F(MainWindowActionsTest, EveryActionIsEnabledOnSomeLine) {
  TMainPlugins plugins(*form);
  // Copying a cell wants the list focused, which only an active window gives.
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  ASSERT_TRUE(form->DBopen("gen"));
  test::GenerateCaches(*CacheDB, 3, 2);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty());
  TWorkList& list = form->WorkList();
  TListNode* cache = list.FindGeoID("GC2");
  ASSERT_NE(cache, nullptr);
  TWorkListModel& model = *form->Tree1->listModel();
  QSet<QAction*> enabled;
  auto onLine = [&](TListNode* node) {
    form->Tree1->selectionModel()->setCurrentIndex(
        model.indexOf(node), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The user's click on the line: the focus comes to the list (the copy action follows the focus).
    form->ComboBox1->setFocus();
    form->Tree1->setFocus();
    QApplication::processEvents();
    UpdateListActions(*form);
    for (QAction* a : form->findChildren<QAction*>())
      if (a->isEnabled())
        enabled.insert(a);
  };
  onLine(cache);
  form->Tree1->expand(model.indexOf(cache));
  onLine(list.FirstChild(cache));
  QStringList greyed;
  for (QAction* a : form->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (!a->isSeparator() && !a->menu() && a->isVisible() && !enabled.contains(a))
      greyed << a->objectName();
  EXPECT_TRUE(greyed.isEmpty()) << greyed.join(' ').toStdString();
}

// The other windows and dialogs of the program, each made as the program makes it; a window the main window's
// action opens on its own (the script editor, the form designer, the geocaching tools) is opened by it.
TEST_F(MainWindowActionsTest, EveryOtherWindowsActionsAndButtonsRunSomething) {
  TMainPlugins plugins(*form);
  QWidget* owner = form.get();
  std::vector<QObject*> windows = {form->ErrorForm,
                                   new TAddBookForm(owner),
                                   new TBookmarkForm(owner),
                                   new TCacheSearchForm(owner),
                                   new TConfigDlg(owner),
                                   new TCoordForm(owner),
                                   new TDonateForm(owner),
                                   new TEditForm(owner),
                                   new TExportForm(owner),
                                   new TFindTextForm(owner),
                                   new TFoundDlg(owner),
                                   new TGCliveForm(owner),
                                   new TGcLiveBMForm(owner),
                                   new TGcliveErrorForm(owner),
                                   new TGetListingForm(owner),
                                   new TGetLogForm(owner),
                                   new THTMLMessForm(owner),
                                   new TInfoForm(InfoForm(), &form->ListImport(), owner),
                                   new TLongMessageForm(owner),
                                   new TOfflineForm(TOfflineSettings(), owner),
                                   new TPqDownForm(owner),
                                   new TRefForm(owner),
                                   new TSearchForm(owner),
                                   new TTagEditForm(owner),
                                   new TTagToolForm(owner),
                                   new scriptgui::TTemplateForm(owner),
                                   new TTestForm(owner),
                                   new TViewForm(owner),
                                   new TWizardForm(cfg, TWizardForm::Hooks(), owner),
                                   new TDefaultsForm({}, {}, {}, owner),
                                   new TWptForm(owner)};
  const QWidgetList before = QApplication::topLevelWidgets();
  for (const char* opens : {"ScriptEditorAction", "FormDesignAction", "GCToolAction"}) {
    QAction* a = form->action(QString::fromLatin1(opens));
    a->setEnabled(true);
    a->trigger();
  }
  std::vector<QWidget*> opened;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (!before.contains(w) && w->isVisible()) {
      windows.push_back(w);
      opened.push_back(w);
    }
  EXPECT_EQ(opened.size(), 3u);
  // Items a user sees that rightly run nothing go here, each with its reason.
  const QStringList excused = {};
  const QStringList dead = test::DeadActions(windows, excused);
  EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral("\n")).toStdString();
  for (QWidget* w : opened)
    delete w;
}

}  // namespace
}  // namespace hx
