// The point window in a real web view (offscreen): pictures through the image manager, the offline copy,
// links, the note.

#include "app/gui/cacheform.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/gui/cacheformview.h"
#include "app/gui/plugins.h"
#include "app/gui/points/searchforms.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/listingservices.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "presentation/imagecache.h"
#include "presentation/listingservices.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/deadactions.h"
#include "tests/support/doubles.h"
#include "tests/support/loopback_http.h"
#include "tests/support/tempenv.h"
#include "tests/support/webapp.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

std::string redPng() {
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(QColor(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes.toStdString();
}

// The window's web view itself.
QWebEngineView* browser(TCacheForm* form) {
  return qobject_cast<QWebEngineView*>(form->view()->browser());
}

class CacheFormTest : public ::testing::Test {
 protected:
  CacheFormTest() {
    EnsureWebApp();
    savedConfig_ = ConfigRec();
    savedDir_ = DataDir();
    savedDb_ = CurrentDBName();
    DataDir() = (env_.root() / "data").string();
    fs::create_directories(DataDir());
    CurrentDBName() = "cachedb";
    ConfigRec().genmap = false;
    ConfigRec().webbrowser = "true";
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    before_ = ServiceSlot<IListingServices>::current;
    RegisterListingServices();

    server_.server().Get("/pic.png", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(redPng(), "image/png");
    });
    // What the page itself might fetch: nothing may arrive here.
    for (const char* path : {"/frame.htm", "/style.css", "/bg.png", "/script.js"})
      server_.server().Get(path, [this](const httplib::Request&, httplib::Response& res) {
        ++remote_;
        res.set_content("x", "text/plain");
      });
    server_.start();
  }
  ~CacheFormTest() override {
    // Guarded: a window's own dialogs are top-level widgets too, and go with it.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
      windows << w;
    for (const QPointer<QWidget>& w : windows)
      if (qobject_cast<TCacheForm*>(w.data()))
        delete w.data();
    SetService<IListingServices>(before_);
    CacheDB.reset();
    ConfigRec() = savedConfig_;
    DataDir() = savedDir_;
    CurrentDBName() = savedDb_;
  }

  int64_t store(const std::string& code, const std::string& longdesc) {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetLat("50.1");
    g.SetLon("14.2");
    g.SetName("Cache " + code);
    g.SetCacheStatus(0);
    g.Save();
    g.UpdateLongListing(longdesc, 1);
    return g.Key();
  }

  // A window on the cache, shown, its page loaded.
  TCacheForm* open(int64_t key) {
    auto* form = new TCacheForm();
    bool loaded = false;
    QObject::connect(browser(form), &QWebEngineView::loadFinished, form, [&loaded, form](bool) {
      if (browser(form)->url().scheme() == QLatin1String(kListingScheme))
        loaded = true;
    });
    form->DrawGeo(static_cast<int32_t>(key));
    form->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 30000));
    return form;
  }

  std::string offlineFile(const std::string& code) {
    return (fs::path(DataDir()) / "offline" / "cache" / code.substr(code.size() - 1) / (code + ".htm"))
        .string();
  }

  int storedPictures() {
    TSQLiteDatabase imc((fs::path(DataDir()) / "cachedb.imc").string());
    return static_cast<int>(imc.GetTableValue("SELECT count(*) FROM images"));
  }

  TempEnv env_;
  RecordingMessages messages_;
  RecordingBusy busy_;
  LoopbackHttpServer server_;
  std::atomic<int> hits_{0};
  std::atomic<int> remote_{0};
  TConfigRec savedConfig_;
  std::string savedDir_, savedDb_;
  IListingServices* before_ = nullptr;
};

// A loopback picture reaches the page through the image manager and lands in the image cache; the offline
// copy keeps the page as generated while the view gets its borders changed.
TEST_F(CacheFormTest, PictureThroughImageManagerAndOfflineCopy) {
  const std::string picture = server_.url("/pic.png");
  const std::string remote = "<br><iframe src=\"" + server_.url("/frame.htm") +
                             "\"></iframe><link rel=stylesheet href=\"" + server_.url("/style.css") +
                             "\"><div style=\"background:url(" + server_.url("/bg.png") +
                             ")\">y</div><script src=\"" + server_.url("/script.js") + "\"></script>";
  int64_t key =
      store("GC1ABC", "<p style=\"border:1px DOTTED red\">x</p><img src=\"" + picture + "\">" + remote);
  TCacheForm* form = open(key);

  // The page's own pictures (missing program pictures here) go the same way.
  TImageManager& images = form->imageManager();
  ASSERT_TRUE(QTest::qWaitFor([&] { return hits_ > 0 && images.CountFin() == images.CountMax(); }, 30000))
      << images.CountFin() << "/" << images.CountMax();
  EXPECT_EQ(hits_, 1);
  EXPECT_EQ(storedPictures(), 1);
  EXPECT_EQ(remote_, 0) << "the view loaded something itself";
  // The picture is drawn: its colour shows in the rendered view.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        const QImage shot = browser(form)->grab().toImage();
        for (int y = 0; y < shot.height(); ++y)
          for (int x = 0; x < shot.width(); ++x)
            if (shot.pixelColor(x, y) == QColor(10, 200, 30))
              return true;
        return false;
      },
      10000));

  const std::string file = offlineFile("GC1ABC");
  ASSERT_TRUE(fs::exists(file));
  const std::string page = ReadFileBytes(file);
  EXPECT_NE(page.find(" DOTTED"), std::string::npos);
  EXPECT_NE(page.find(picture), std::string::npos);
  EXPECT_EQ(form->view()->listing().find(" DOTTED"), std::string::npos);
  EXPECT_NE(form->view()->listing().find(" _dotted"), std::string::npos);
  EXPECT_EQ(form->view()->listing().find(picture), std::string::npos) << "the view fetches nothing itself";

  // A copy of the page's size stays as it is; one of another size is written again.
  const std::string same(page.size(), 'x');
  { std::ofstream(file, std::ios::binary) << same; }
  form->UpdateGeo();
  EXPECT_EQ(ReadFileBytes(file), same);
  { std::ofstream(file, std::ios::binary) << "short"; }
  form->UpdateGeo();
  EXPECT_EQ(ReadFileBytes(file), page);
}

// Pictures that cannot load (a map whose tiles fail, a picture the server lacks, a server out of reach, the
// program's pictures missing here) leave an empty place, never a broken-picture icon.
TEST_F(CacheFormTest, PicturesThatCannotLoadLeaveAnEmptyPlace) {
  ConfigRec().genmap = true;
  TCacheForm* form = open(store("GC2ABC", "<img src=\"" + server_.url("/missing.png") +
                                              "\"><img src=\"http://127.0.0.1:9/x.png\"><img src=\"" +
                                              server_.url("/pic.png") + "\">"));
  TImageManager& images = form->imageManager();
  ASSERT_TRUE(QTest::qWaitFor([&] { return hits_ > 0 && images.CountFin() == images.CountMax(); }, 30000));
  QString state;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        bool answered = false;
        // Listing pages run no scripts of their own: the test's runs in a world of its own.
        browser(form)->page()->runJavaScript(
            QStringLiteral(
                "Array.from(document.images).every(function (i) { return i.complete; }) ?"
                "  document.images.length + ' ' + Array.from(document.images).filter(function (i) {"
                "    return i.naturalWidth === 0; }).length : 'loading'"),
            QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
              state = v.toString();
              answered = true;
            });
        return QTest::qWaitFor([&] { return answered; }, 5000) && state != QLatin1String("loading") &&
               !state.isEmpty();
      },
      20000));
  // The type picture, the QR code, the two maps and the three of the description: none broken.
  EXPECT_EQ(state, QStringLiteral("7 0"));
}

// A click on a link to another cache's page opens a second window on that cache; a second window on the
// same code is not registered again.
TEST_F(CacheFormTest, LinkToAnotherCacheOpensSecondWindow) {
  store("GC2", "second");
  int64_t key = store("GC1",
                      "<a href=\"..\\..\\cache\\2\\GC2.htm\" style=\"position:fixed;left:0;top:0;"
                      "width:100%;height:100%;display:block\">to GC2</a>");
  TCacheForm* form = open(key);
  QWidget* surface = browser(form)->focusProxy();
  ASSERT_NE(surface, nullptr);
  QTest::mouseClick(surface, Qt::LeftButton, {}, surface->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([] { return FindCacheForm("GC2") != nullptr; }, 15000));
  EXPECT_NE(FindCacheForm("GC2"), form);
  EXPECT_EQ(FindCacheForm("GC1"), form);

  auto* again = new TCacheForm();
  again->DrawGeo(static_cast<int32_t>(key));
  EXPECT_EQ(FindCacheForm("GC1"), form);
  EXPECT_EQ(ShowCacheForm(key, "GC1"), form);
  delete again;
  EXPECT_EQ(FindCacheForm("GC1"), form);
}

// Links leave the program only for the web and mail, a file opens only after the user agreed and never as
// a program, and a page name that is no code does nothing.
TEST_F(CacheFormTest, LinksByKind) {
  int64_t key = store("GC1", "x");
  TCacheForm* form = open(key);
  const std::string base = std::string(kListingScheme) + "://" + form->view()->pageUrl().host().toStdString();
  env_.writeFile("data/offline/notes.txt", "n");
  env_.writeFile("data/offline/run.sh", "#!/bin/sh\n");
  env_.writeFile("data/offline/cache/9/GC9.htm", "<html></html>");
  env_.writeFile("data/offline/ab.htm", "<html></html>");
  env_.writeFile("outside.txt", "o");
  messages_.messBoxAnswer = mrNo;
  struct Case {
    std::string url;
    bool asks;
  } cases[] = {
      {base + "/offline/notes.txt", true},        // a document: asked
      {base + "/offline/run.sh", false},          // a program: never
      {base + "/offline/cache/9/GC9.htm", true},  // a code not in the database: the file, asked
      {base + "/offline/ab.htm", false},          // no valid code: nothing
      // The view keeps "%2F" as it is, so the decoded path still holds ".." that leads out of the data
      // folder (as a cache code of "%2F" in an attachment link would): nothing.
      {base + "/offline/..%2F..%2Foutside.txt", false},
      {base + "/..%2Foutside.txt", false},
      {base + "/offline/notes.txt%00/..%2F..%2F..%2Foutside.txt", false},
      {"javascript:alert(1)", false},
      {"ftp://127.0.0.1/x", false},
  };
  for (const Case& c : cases) {
    messages_.calls.clear();
    form->linkClicked(QUrl(QString::fromStdString(c.url)));
    EXPECT_EQ(messages_.called("MessBox"), c.asks) << c.url;
  }
  size_t windows = CacheFormList().size();
  form->linkClicked(QUrl(QString::fromStdString(base + "/offline/cache/9/GC9.htm")));
  EXPECT_EQ(CacheFormList().size(), windows);

  // A click the database cannot answer is reported; it does not leave through the event loop.
  CacheDB->ExecSQL("ALTER TABLE geocache RENAME TO gone");
  messages_.calls.clear();
  EXPECT_NO_THROW(form->view()->onLink(QUrl(QString::fromStdString(base + "/offline/cache/9/GC9.htm"))));
  EXPECT_EQ(messages_.named("MyErrorMessage").size(), 1u);
  CacheDB->ExecSQL("ALTER TABLE gone RENAME TO geocache");
}

// The status bar shows the address of the link under the mouse as the listing wrote it, never as markup.
TEST_F(CacheFormTest, AHoveredAddressThatLooksLikeMarkupShowsAsTyped) {
  TCacheForm* form = open(store("GC1", "x"));
  const QString url = QStringLiteral("mailto:<b>Hrad</b> & <i>x</i>");
  form->view()->onLinkHovered(url);
  int shown = 0;
  for (QLabel* l : form->statusBar()->findChildren<QLabel*>())
    if (l->text() == url) {
      // Qt's rule: an automatic label shows a text that looks like markup as markup.
      EXPECT_EQ(l->textFormat(), Qt::PlainText);
      ++shown;
    }
  EXPECT_EQ(shown, 1);
}

// Closing with an edited note asks; Yes stores the note, No discards it; the window closes either way.
TEST_F(CacheFormTest, UnsavedNoteAsksOnClose) {
  for (int answer : {mrYes, mrNo}) {
    int64_t key = store("GC7", "x");
    TCacheForm* form = open(key);
    QPointer<TCacheForm> alive(form);
    QTest::keyClicks(form->note(), QStringLiteral("my note %1").arg(answer));
    messages_.calls.clear();
    messages_.messBoxAnswer = answer;
    EXPECT_TRUE(form->close());
    ASSERT_EQ(messages_.named("MessBox").size(), 1u);
    EXPECT_NE(messages_.named("MessBox")[0].find("Note is not saved yet!\nDo you want to save it now?"),
              std::string::npos);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
    TGeo g;
    g.LoadByKey(key);
    EXPECT_EQ(g.Comment(), answer == mrYes ? "my note 6" : "");
    CacheDB->ExecSQL("DELETE FROM geocache");
  }
}

// A note the database refuses to store is reported, stays marked as edited, and keeps the window open when
// closing; answering No then closes it.
TEST_F(CacheFormTest, NoteThatCannotBeStoredIsReportedAndKept) {
  int64_t key = store("GC8", "x");
  TCacheForm* form = open(key);
  QPointer<TCacheForm> alive(form);
  CacheDB->ExecSQL(
      "CREATE TRIGGER refuse BEFORE UPDATE OF comment ON geocache BEGIN SELECT RAISE(ABORT, 'disk full'); "
      "END");
  QTest::keyClicks(form->note(), QStringLiteral("kept"));
  messages_.calls.clear();
  EXPECT_NO_THROW(form->SaveNoteAction->trigger());
  ASSERT_EQ(messages_.named("MyErrorMessage").size(), 1u);
  EXPECT_NE(messages_.named("MyErrorMessage")[0].find("disk full"), std::string::npos);
  EXPECT_TRUE(form->note()->document()->isModified());

  messages_.calls.clear();
  messages_.messBoxAnswer = mrYes;
  bool closed = true;
  EXPECT_NO_THROW(closed = form->close());
  EXPECT_FALSE(closed);
  EXPECT_EQ(messages_.named("MyErrorMessage").size(), 1u);
  ASSERT_FALSE(alive.isNull());
  EXPECT_EQ(form->note()->toPlainText(), QStringLiteral("kept"));

  messages_.messBoxAnswer = mrNo;
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 5000));
  CacheDB->ExecSQL("DROP TRIGGER refuse");
  TGeo g;
  g.LoadByKey(key);
  EXPECT_EQ(g.Comment(), "");
}

// The window opens in the size the settings keep, its note panel as high as they say.
TEST_F(CacheFormTest, WindowAndNotePanelTakeTheSavedSizes) {
  ConfigRec().listwidth = 700;
  ConfigRec().listheight = 500;
  ConfigRec().listsplit = 150;
  TCacheForm* form = open(store("GC9", "x"));
  QWidget* panel = form->note()->parentWidget();
  EXPECT_TRUE(QTest::qWaitFor([&] { return panel->height() == 150; }, 2000)) << panel->height();
  EXPECT_EQ(form->width(), 700);
  EXPECT_EQ(form->height(), 500);
}

// The window opens wholly inside the screen's available area: at a place that would leave part of it outside
// (as a window manager chose one), at no place of its own, and at a saved size larger than the screen.
TEST_F(CacheFormTest, OpensInsideTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int64_t key = store("GC8", "x");
  struct {
    QSize size;
    bool placed;
    QPoint place;
  } cases[] = {
      {{area.width() * 19 / 20, area.height() * 14 / 15}, true, area.center()},
      {{area.width() / 2, area.height() / 2}, true, {area.left() - 300, area.top() - 200}},
      {{area.width() / 2, area.height() / 2}, false, {}},
      {{area.width() + 300, area.height() + 200}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size.width());
    ConfigRec().listwidth = c.size.width();
    ConfigRec().listheight = c.size.height();
    auto* form = new TCacheForm();
    if (c.placed)
      form->move(c.place);
    form->DrawGeo(static_cast<int32_t>(key));
    form->show();
    EXPECT_TRUE(area.contains(form->frameGeometry()))
        << form->frameGeometry().x() << "," << form->frameGeometry().y() << " "
        << form->frameGeometry().width() << "x" << form->frameGeometry().height() << " in " << area.width()
        << "x" << area.height();
    if (c.size.width() <= area.width()) {
      EXPECT_EQ(form->size(), c.size);
    }
    delete form;
  }
}

// Activates the window after a closed dialog and waits until it stays active: on the offscreen platform the
// dialog's window can take the activation back late, and a loaded machine showed the window inactive again
// after it had been active (its keys then went nowhere).
bool cacheFormKeepsActivation(QWidget* form) {
  return QTest::qWaitFor(
      [form] {
        form->activateWindow();
        QTest::qWait(20);
        return QApplication::activeWindow() == form;
      },
      5000);
}

// Ctrl+F asks with the find-text box, whose history keeps what was searched; F3 searches that text again.
TEST_F(CacheFormTest, FindAsksWithTheFindBoxAndKeepsItsHistory) {
  TCacheForm* form = open(store("GC8", "<p>a haystack with one needle in it</p>"));
  OnNextModal([](QWidget* w) {
    auto* box = dynamic_cast<TFindTextForm*>(w);
    ASSERT_NE(box, nullptr);
    box->ComboBox1->setEditText(QStringLiteral(" needle "));
    box->accept();
  });
  int matches = -1;
  const QMetaObject::Connection found =
      QObject::connect(browser(form)->page(), &QWebEnginePage::findTextFinished, form,
                       [&](const QWebEngineFindTextResult& r) { matches = r.numberOfMatches(); });
  QTest::keyClick(form, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(QTest::qWaitFor([&] { return matches >= 0; }, 10000));
  QObject::disconnect(found);  // later searches answer after this test's locals are gone
  EXPECT_EQ(matches, 1);
  auto* box = form->findChild<TFindTextForm*>();
  ASSERT_NE(box, nullptr);
  // The closed box hands the activation back as a window manager would; the window's keys need it.
  ASSERT_TRUE(cacheFormKeepsActivation(form));
  // F3 asks nothing: a modal box here would wait for ever.
  QTest::keyClick(form, Qt::Key_F3);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  ASSERT_TRUE(cacheFormKeepsActivation(form));
  bool asked = false;
  OnNextModal([&asked](QWidget* w) {
    auto* again = dynamic_cast<TFindTextForm*>(w);
    ASSERT_NE(again, nullptr);
    asked = true;
    EXPECT_NE(again->ComboBox1->findText(QStringLiteral("needle")), -1) << "the history holds the last text";
    again->reject();
  });
  QTest::keyClick(form, Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(asked);
}

// F3 searches again whatever modifiers are held with it; before any text it asks, as plain F3 does.
TEST_F(CacheFormTest, F3WithAnyModifiersSearchesAgain) {
  TCacheForm* form = open(store("GC8", "<p>a haystack</p>"));
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form));
  for (const Qt::KeyboardModifiers mods :
       {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ShiftModifier),
        Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers(Qt::AltModifier),
        Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier}) {
    SCOPED_TRACE(static_cast<int>(mods));
    auto asked = std::make_shared<bool>(false);
    OnNextModal([asked](QWidget* w) {
      *asked = dynamic_cast<TFindTextForm*>(w) != nullptr;
      static_cast<QDialog*>(w)->reject();
    });
    QTest::keyClick(form, Qt::Key_F3, mods);
    EXPECT_TRUE(*asked);
    ASSERT_TRUE(cacheFormKeepsActivation(form));
  }
}

// The point-window plugins: on the plugin tool bar, run on the shown cache, which is then read again.
TEST_F(CacheFormTest, PluginsOnTheToolBarWorkTheShownCache) {
  auto script = [](const std::string& rel, const std::string& text) {
    const fs::path p = fs::path(DataDir()) / "script" / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  };
  // It notes the cache it got, stores a note, and changes the name only in memory.
  script("Tools/mark.hxc.pas",
         "function PluginCaption: string; begin Result := 'Mark'; end;\n"
         "function PluginHint: string; begin Result := 'Marks the cache'; end;\n"
         "procedure PluginWork;\nbegin\n"
         "  StringToFile(GC.ID, Harlix_DataDir + '/worked.txt');\n"
         "  GC.UpdateComment('worked on ' + GC.ID);\n"
         "  GC.Name := 'Only in memory';\nend;\nbegin end.");
  script("fails.hxc.pas",
         "function PluginCaption: string; begin Result := 'Fails'; end;\n"
         "procedure PluginWork; var a: array of integer; begin a[3] := 1; end;\nbegin end.");
  script("main.hxp.pas", "function PluginCaption: string; begin Result := 'Main'; end;\nbegin end.");
  script("broken.hxc.pas", "function PluginCaption: string; begin Result := ; end;\nbegin end.");
  const int64_t key = store("GC7PLG", "listing");
  TCacheForm* form = open(key);

  QStringList buttons;
  for (QAction* a : form->ActionToolBar2->actions())
    if (a->objectName() == QLatin1String("PluginAction"))
      buttons << a->text();
  EXPECT_EQ(buttons, (QStringList{"Fails", "Mark"})) << "sorted by path; no main-window or broken plugin";
  TSQLiteDatabase cache((fs::path(DataDir()) / "hxc.cache").string());
  EXPECT_EQ(cache.GetTableValue("SELECT count(*) FROM plugcache"), 2);
  EXPECT_EQ(cache.GetTableString("SELECT hint FROM plugcache WHERE label='Mark'"), "Mark\r\nMarks the cache");

  TPluginRec* mark = nullptr;
  TPluginRec* fails = nullptr;
  for (auto& plg : form->plug->PlugList)
    (plg->Caption == "Mark" ? mark : fails) = plg.get();
  ASSERT_TRUE(mark && fails);
  // Pressed as the user presses it.
  QWidget* button = form->ActionToolBar2->widgetForAction(form->plug->actionOf(*mark));
  ASSERT_TRUE(button && button->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(ReadFileBytes((fs::path(DataDir()) / "worked.txt").string()), "GC7PLG");
  EXPECT_EQ(form->note()->toPlainText(), "worked on GC7PLG");
  EXPECT_EQ(form->geo().Name(), "Cache GC7PLG") << "read again from the database";
  EXPECT_FALSE(mark->Script) << "the script is freed after its run";
  EXPECT_TRUE(messages_.named("MyErrorMessage").empty());

  // A run that fails is reported; the window still shows its cache.
  form->plug->actionOf(*fails)->trigger();
  EXPECT_EQ(messages_.named("MyErrorMessage").size() + messages_.named("MyErrorMessageEx").size(), 1u);
  EXPECT_FALSE(fails->Script);
  EXPECT_EQ(form->geo().ID(), "GC7PLG");
}

// Every action of the window (tool bars, the note's button, the actions on no bar, the plugins' buttons) runs
// something.
TEST_F(CacheFormTest, EveryReachableActionRunsSomething) {
  const fs::path plugin = fs::path(DataDir()) / "script" / "mark.hxc.pas";
  fs::create_directories(plugin.parent_path());
  std::ofstream(plugin, std::ios::binary) << "function PluginCaption: string; begin Result := 'Mark'; end;\n"
                                             "procedure PluginWork; begin end;\nbegin end.";
  TCacheForm* form = open(store("GC7ACT", "listing"));
  const QStringList dead = DeadActions({form});
  EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace hx::test
