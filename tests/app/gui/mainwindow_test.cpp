/*
 * Checks the main window as a whole: its menus and tool bars, the state and look of its actions,
 * the busy state, the status bar and the windows it opens. The tests trigger actions by their
 * object names and then look at the widgets, settings, files or drawn pixels that should have
 * changed. The expected action states hold for a window without a database; only the screenshot
 * test opens one and fills the list. Where Qt delivers something later, such as a posted close or
 * a deferred delete, a test runs those events before it looks at the outcome.
 */
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QStackedWidget>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "app/gui/busypage.h"
#include "app/gui/busyservice.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "core/db/geodb.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"

namespace hx {
namespace {

using MainWindowTest = test::MainFormTest;

// Lists only the actions placed directly on the widget: separators and submenu entries are
// skipped, and submenus are not entered. It works for menus and tool bars alike, since both keep
// their actions as QWidget does.
QStringList actionNames(const QWidget* w) {
  QStringList names;
  for (QAction* a : w->actions())
    if (!a->isSeparator() && !a->menu())
      names << a->objectName();
  return names;
}

// Every action sits in one menu only, no menu is empty, and the menus of the main actions hold them.
TEST_F(MainWindowTest, EachActionSitsInOneMenuAndNoMenuIsEmpty) {
  // Keeps repeated names, because the count of each name is what shows an action placed in two
  // menus.
  QStringList all;
  // A std::function captured by reference lets the lambda call itself for submenus, so the check
  // for an empty menu reaches each level.
  std::function<void(QMenu*)> walk = [&](QMenu* m) {
    EXPECT_FALSE(m->actions().isEmpty()) << m->objectName().toStdString();
    for (QAction* a : m->actions()) {
      if (a->menu())
        walk(a->menu());
      else if (!a->isSeparator())
        all << a->objectName();
    }
  };
  for (QAction* a : form->menuBar()->actions()) {
    ASSERT_NE(a->menu(), nullptr);
    walk(a->menu());
  }
  // Holds each repeated name once, for a readable failure text: names a, b, a give the single
  // entry a.
  QStringList twice;
  for (const QString& name : all)
    if (all.count(name) > 1 && !twice.contains(name))
      twice << name;
  EXPECT_TRUE(twice.isEmpty()) << twice.join(' ').toStdString();
  EXPECT_TRUE(actionNames(form->menu("DatabaseImportMenu")).contains("BatchGPX"));
  EXPECT_TRUE(actionNames(form->menu("PointsMenu")).contains("ShowCache"));
  EXPECT_TRUE(actionNames(form->menu("ListMenu")).contains("FillList"));
}

TEST_F(MainWindowTest, OnlyBuiltActionsAreEnabled) {
  struct Case {
    const char* name;
    const char* caption;
    const char* shortcut;
    bool enabled;
  };
  // The last column describes a window with no database open. An empty shortcut text means that
  // the action must have no key at all.
  const Case cases[] = {
      {"SelectDbAction", "Select Database...", "", true},
      {"CreateDbAction", "Create Database...", "", true},
      {"OfflineAction", "Toggle Offline mode", "", true},
      {"AAbout", "About...", "", true},
      {"ErrorConsoleAction", "Script Error Console", "", true},
      {"SQLConsoleAction", "SQL Console", "", false},  // no database open
      {"FillList", "Load by Filter", "", false},
      {"DataImport", "Import Files...", "Ctrl+I", false},
      {"ShowCacheGC", "Show Web page", "Ctrl+W", false},
      {"AddWaypoint", "Add Waypoint", "Ins", false},
      {"SettingsAction", "Settings", "", true},
      {"WizardAction", "Configuration Wizard", "", true},
      {"ZUZLoginAction", "Login", "", true},
      {"ZUZDownCacheAction", "Download Geocache...", "", false},
      {"OpenByFileMinus", "Subtract by File Content..", "", false},
  };
  for (const Case& c : cases) {
    QAction* a = form->action(c.name);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(a->text(), c.caption) << c.name;
    EXPECT_EQ(a->shortcut().toString(), c.shortcut) << c.name;
    EXPECT_EQ(a->isEnabled(), c.enabled) << c.name;
  }
  EXPECT_EQ(form->action("OfflineAction")->toolTip(), "Toggle no image download mode");
  EXPECT_EQ(form->action("SettingsAction")->toolTip(), "Configuration Settings");
}

TEST_F(MainWindowTest, SevenToolBarsWithTheirBoxesAndToggles) {
  const char* names[] = {"MainBar",   "ListBar",     "ReferenceBar", "PluginBar",
                         "FilterBar", "DatabaseBar", "ColumnsBar"};
  // Bands are numbered from 1 but the array from 0, so band 6 is compared with names[5],
  // "DatabaseBar".
  for (int id = 1; id <= 7; ++id) {
    QToolBar* bar = form->band(id);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->objectName(), names[id - 1]);
  }
  // Either way of belonging to the band will do: found below it by object name, or having it as
  // direct parent.
  EXPECT_TRUE(form->band(6)->findChild<QComboBox*>("ComboBox3") ||
              form->ComboBox3->parentWidget() == form->band(6));
  EXPECT_TRUE(actionNames(form->band(3)).contains("ReferentPoint"));
  form->show();
  QAction* toggle = form->action("ToolDatabase");
  ASSERT_TRUE(toggle->isChecked());
  // Triggered twice, so that hiding and showing are both covered and the bar ends as it began. The
  // check mark must follow the bar.
  toggle->trigger();
  EXPECT_TRUE(form->band(6)->isHidden());
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_FALSE(form->band(6)->isHidden());
}

// The tool bars' pictures are decoded only when first needed, yet they are the style's own: the same sizes
// and the same pixels as its standard icon, for kinds that two actions share too.
TEST_F(MainWindowTest, ToolBarIconsAreTheStylesStandardIcons) {
  const std::pair<const char*, QStyle::StandardPixmap> cases[] = {
      {"SelectDbAction", QStyle::SP_DirOpenIcon},
      {"FillList", QStyle::SP_BrowserReload},
      {"ZUZUpdateFoundsAction", QStyle::SP_BrowserReload},
      {"SaveListAction", QStyle::SP_DialogSaveButton},
      {"ReferentPoint", QStyle::SP_DirHomeIcon},
      {"ColumnEditorAction", QStyle::SP_FileDialogDetailedView},
  };
  form->show();
  for (const auto& [name, sp] : cases) {
    SCOPED_TRACE(name);
    QAction* a = form->action(name);
    ASSERT_NE(a, nullptr);
    const QIcon icon = a->icon();
    const QIcon style = form->style()->standardIcon(sp);
    // Two null icons would agree in every comparison below, so a missing picture has to stop the
    // test here.
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes(), style.availableSizes());
    // Three sizes in two modes give six pictures for each action; the disabled ones matter because
    // a disabled action shows its picture in that mode.
    for (const int size : {16, 22, 32})
      for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QPixmap got = icon.pixmap(QSize(size, size), mode);
        EXPECT_EQ(got.size(), style.pixmap(QSize(size, size), mode).size()) << size;
        EXPECT_EQ(got.toImage(), style.pixmap(QSize(size, size), mode).toImage()) << size;
      }
    // 24 is not among the sizes drawn above, so this covers how the icon answers for one more
    // size.
    EXPECT_EQ(icon.actualSize(QSize(24, 24)), style.actualSize(QSize(24, 24)));
  }
  // Drawn into a tool button as the style's icon is drawn.
  QImage a(32, 32, QImage::Format_ARGB32_Premultiplied), b(a.size(), a.format());
  // A new QImage has uninitialised pixels; without the fills the comparison would also see
  // leftover memory around the icons.
  a.fill(Qt::transparent);
  b.fill(Qt::transparent);
  {
    // Both painters end with this block, so the drawing is finished before the images are
    // compared. The target is off the corner and smaller than the image, so a wrong position or
    // size shows too.
    QPainter pa(&a), pb(&b);
    form->action("SelectDbAction")->icon().paint(&pa, QRect(3, 5, 20, 20));
    form->style()->standardIcon(QStyle::SP_DirOpenIcon).paint(&pb, QRect(3, 5, 20, 20));
  }
  EXPECT_EQ(a, b);
}

TEST_F(MainWindowTest, OfflineSwitchTogglesTheSettingAndItsCheckMark) {
  // A known start: the first trigger must turn the setting on and the second one off again.
  cfg.NoDown = false;
  form->action("OfflineAction")->trigger();
  EXPECT_TRUE(cfg.NoDown);
  EXPECT_TRUE(form->action("OfflineAction")->isChecked());
  // The offline picture is a picture, not a dark square; the online one differs from it.
  const QImage offline = form->action("OfflineAction")->icon().pixmap(16, 16).toImage();
  // Only pixels with an alpha above 128 count as part of the picture, and those with a lightness
  // below 40 of 255 count as dark. Fewer than half may be dark: of 100 opaque pixels, 49 dark ones
  // pass and 50 fail.
  int opaque = 0, dark = 0;
  for (int y = 0; y < offline.height(); ++y)
    for (int x = 0; x < offline.width(); ++x) {
      const QColor c = offline.pixelColor(x, y);
      if (c.alpha() > 128) {
        ++opaque;
        dark += c.lightness() < 40;
      }
    }
  EXPECT_GT(opaque, 0);
  EXPECT_LT(dark * 2, opaque) << dark << " of " << opaque << " pixels near black";
  form->action("OfflineAction")->trigger();
  EXPECT_FALSE(cfg.NoDown);
  EXPECT_FALSE(form->action("OfflineAction")->isChecked());
  EXPECT_NE(form->action("OfflineAction")->icon().pixmap(16, 16).toImage(), offline);
}

TEST_F(MainWindowTest, HintsNeverWriteOverTheStatusPanels) {
  form->show();
  form->StatusBar1->panel(4)->setText("1/2+0 (0)");
  // What hovering a tool-bar button or a menu item sends to the window.
  QStatusTipEvent tip(form->action("OfflineAction")->toolTip());
  // An empty tip would put nothing in the status bar anyway, and the check below would pass
  // without showing anything.
  ASSERT_FALSE(tip.tip().isEmpty());
  QCoreApplication::sendEvent(form.get(), &tip);
  EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
  // A direct call must leave no message either: QStatusBar hides its ordinary widgets while a
  // temporary message shows, and that would cover the panels.
  form->StatusBar1->showMessage("anything");
  EXPECT_TRUE(form->StatusBar1->currentMessage().isEmpty());
  EXPECT_TRUE(form->StatusBar1->panel(4)->isVisible());
}

TEST_F(MainWindowTest, BusyStateSuspendsTheActionsAndShowsTheBusyPage) {
  int chosen = 0;
  // Counts the calls in place of asking the user, so the number tells whether the action ran.
  form->setDatabaseChooser([&](const QString&) {
    ++chosen;
    return std::string();
  });
  form->busy().StartBusy();
  EXPECT_FALSE(form->menuBar()->isEnabled());
  EXPECT_FALSE(form->band(1)->isEnabled());
  EXPECT_EQ(form->PageControl1->currentWidget(), form->TabBusy);
  form->action("SelectDbAction")->trigger();
  EXPECT_EQ(chosen, 0) << "no action runs while busy";
  form->busy().StopBusy();
  EXPECT_TRUE(form->menuBar()->isEnabled());
  EXPECT_TRUE(form->action("SelectDbAction")->isEnabled());
  // The same trigger now reaches the chooser, which shows that the busy state alone had held it
  // back.
  form->action("SelectDbAction")->trigger();
  EXPECT_EQ(chosen, 1);
}

TEST_F(MainWindowTest, ClosingWaitsForTheLongOperationToEnd) {
  form->show();
  form->busy().StartBusy();
  // A close arriving through the message pump of a long operation.
  QTimer::singleShot(0, form.get(), [this] { form->close(); });
  form->busy().TestBusy();
  EXPECT_TRUE(form->isVisible()) << "the window must stay while the operation runs";
  // The user cancels; the operation sees it and ends.
  form->TabBusy->BitBtn1->click();
  EXPECT_TRUE(form->busy().TestBusy());
  form->busy().StopBusy();
  // The close that was put off runs from the event loop, so the loop gets 20 ms before the window
  // is checked.
  QTest::qWait(20);
  EXPECT_FALSE(form->isVisible()) << "the close follows the end of the operation";
}

TEST_F(MainWindowTest, ErrorConsoleOpensFromTheStatusBar) {
  form->ErrorForm->AddLine("error");
  EXPECT_TRUE(form->StatusBar1->panel(0)->property("critical").toBool());
  // Emitting the signal stands in for a real double click on the panel.
  Q_EMIT form->StatusBar1->panelDoubleClicked(0);
  EXPECT_TRUE(form->ErrorForm->isVisible());
  // This button takes the "critical" mark off the panel while the console is still open; the mark
  // does not wait for the console to close.
  form->ErrorForm->BitBtn2->click();
  EXPECT_FALSE(form->StatusBar1->panel(0)->property("critical").toBool());
  form->ErrorForm->close();
}

// "Script Editor" opens a new modeless editor window each time; each frees itself when closed. "Form
// Designer" opens a designer window.
TEST_F(MainWindowTest, ScriptEditorAndFormDesignerOpenModelessWindows) {
  QAction* a = form->action("ScriptEditorAction");
  ASSERT_TRUE(a->isEnabled());
  a->trigger();
  a->trigger();
  QList<QMainWindow*> editors;
  // The windows are reachable only through the application's top-level list; the visibility test
  // leaves out any that are hidden.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "DebugForm" && w->isVisible())
      editors << qobject_cast<QMainWindow*>(w);
  ASSERT_EQ(editors.size(), 2);
  for (QMainWindow* e : editors) {
    EXPECT_FALSE(e->isModal());
    EXPECT_EQ(e->parentWidget(), form.get());
    // The guarded pointer turns null when the window is deleted. The deletion is deferred, and
    // without a return to an event loop it happens only because such events are sent explicitly
    // here.
    QPointer<QMainWindow> alive(e);
    e->close();  // nothing typed: nothing asked
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
  }
  // "Form Designer" here and in an editor's Tools menu: a designer window each.
  QAction* designer = form->action("FormDesignAction");
  ASSERT_TRUE(designer->isEnabled());
  designer->trigger();
  // The first two editors are gone by now, so the one visible "DebugForm" found below is this new
  // one.
  a->trigger();
  QMainWindow* editor = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "DebugForm" && w->isVisible())
      editor = qobject_cast<QMainWindow*>(w);
  ASSERT_NE(editor, nullptr);
  QAction* tools = editor->findChild<QAction*>("FormDesignAction");
  ASSERT_TRUE(tools && tools->isEnabled());
  tools->trigger();
  // The editor is closed before the count, so its designer must outlive it; that is why both
  // designers have the main window as parent.
  editor->close();
  int designers = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "DesignForm" && w->isVisible()) {
      ++designers;
      EXPECT_EQ(w->parentWidget(), form.get());
      w->close();
    }
  EXPECT_EQ(designers, 2);
}

// Whether a part of a picture holds more than one colour: text, lines or icons drawn there.
bool drawnIn(const QImage& image, const QRect& part) {
  // Cut to the picture first, since reading pixels outside it is invalid. A part wholly outside
  // counts as not drawn.
  const QRect r = part.intersected(image.rect());
  if (r.isEmpty())
    return false;
  // One pixel that differs from the top left one is enough, whatever the colours are, so the check
  // does not depend on the theme.
  const QRgb first = image.pixel(r.topLeft());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (image.pixel(x, y) != first)
        return true;
  return false;
}

// The window as it shows, drawn: each of the list's lines and the status bar's count are painted where the
// widgets say they are, and the list is blank below its last line. Saved as a test artifact when
// HX_ARTIFACT_DIR names a folder (the Xvfb run sets it to the build folder).
TEST_F(MainWindowTest, Screenshot) {
  ASSERT_TRUE(form->DBopen("shot"));
  test::GenerateCaches(*CacheDB, 3, 0);
  form->action("FillList")->trigger();
  ASSERT_TRUE(errors().empty()) << errors().front();
  form->resize(900, 600);
  form->show();
  QTest::qWait(50);
  const QPixmap shot = form->grab();
  ASSERT_FALSE(shot.isNull());
  const QImage image = shot.toImage();
  const double dpr = shot.devicePixelRatio();
  // Turns a rectangle of a widget into pixels of the grabbed picture: first into window
  // coordinates, then scaled by the device pixel ratio. With a ratio of 2, a window rectangle at
  // (10, 20) of 100 by 16 becomes (20, 40) of 200 by 32.
  auto inWindow = [&](const QWidget* w, const QRect& r) {
    const QRect at(w->mapTo(form.get(), r.topLeft()), r.size());
    return QRect((at.topLeft().toPointF() * dpr).toPoint(), (at.size().toSizeF() * dpr).toSize());
  };

  QAbstractItemView* list = form->Tree1;
  QAbstractItemModel* model = list->model();
  ASSERT_EQ(model->rowCount(), 3);
  int bottom = 0;
  for (int r = 0; r < model->rowCount(); ++r) {
    const QRect line = list->visualRect(model->index(r, TWorkListModel::ColCode));
    ASSERT_TRUE(list->viewport()->rect().contains(line)) << "line " << r << " is outside the list";
    EXPECT_EQ(model->index(r, TWorkListModel::ColCode).data().toString(), QStringLiteral("GC%1").arg(r + 1));
    EXPECT_TRUE(drawnIn(image, inWindow(list->viewport(), line))) << "line " << r << " shows nothing";
    bottom = std::max(bottom, line.bottom());
  }
  // Leaves 4 pixels free under the last line and 4 above the lower edge. With the last line ending
  // at 59 in a viewport 400 high, the area starts at 63 and is 333 high, so it stops short of 396.
  const QRect below(0, bottom + 4, list->viewport()->width(), list->viewport()->height() - bottom - 8);
  if (below.height() > 4) {
    EXPECT_FALSE(drawnIn(image, inWindow(list->viewport(), below))) << "the list draws below its last line";
  }

  form->UpdateStatus();
  TStatusPanel* count = form->StatusBar1->panel(4);
  // The line under the cursor, then the caches and waypoints, then the selection.
  EXPECT_TRUE(count->text().endsWith("/3+0 (0)")) << count->text().toStdString();
  ASSERT_TRUE(count->isVisible());
  QTest::qWait(20);
  // A second grab is needed, because the first was taken before UpdateStatus() set the count.
  const QImage status = form->grab().toImage();
  EXPECT_TRUE(drawnIn(status, inWindow(count, count->rect()))) << "the count is not drawn";

  if (const char* dir = std::getenv("HX_ARTIFACT_DIR")) {
    // The platform name in the file name keeps runs on different Qt platforms from overwriting
    // each other's picture.
    const QString file =
        QDir(QString::fromLocal8Bit(dir))
            .filePath(QStringLiteral("harlix-mainwindow-%1.png").arg(QGuiApplication::platformName()));
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
  }
}

}  // namespace
}  // namespace hx

namespace hx::test {
namespace {

TEST_F(MainFormTest, CacheMapWritesThePageScriptsAndOpensTheBrowser) {
  // A program that ends at once with success stands in for the browser, so no page opens and the
  // written scripts can be checked.
  cfg.webbrowser = "/bin/true";
  QAction* a = form->action("CacheMap");
  ASSERT_TRUE(a->isEnabled());
  EXPECT_EQ(a->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
  a->trigger();
  EXPECT_TRUE(std::filesystem::exists(dataFile("hxmap/lfmapdef.js")));
  EXPECT_TRUE(std::filesystem::exists(dataFile("hxmap/hxmstub.js")));
  EXPECT_TRUE(errors().empty());
}

}  // namespace
}  // namespace hx::test
