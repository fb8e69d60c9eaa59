#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <functional>

#include "core/base/appstate.h"
#include "presentation/gui/mapeditform.h"
#include "presentation/server/guicall.h"
#include "presentation/server/localserver.h"
#include "presentation/server/mappage.h"
#include "tests/support/tempenv.h"
#include "tests/support/webapp.h"

namespace hx {
namespace {

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

QString evaluate(QWebEngineView& view, const QString& script) {
  QString result;
  bool answered = false;
  view.page()->runJavaScript(script, [&](const QVariant& v) {
    result = v.toString();
    answered = true;
  });
  waitFor([&] { return answered; }, 20000);
  return result;
}

// When the tiles of the map fail, the editor says so, and the user can still open the layer chooser and pick
// another map: the notice covers none of the chooser, even with its list open, and the notice itself is in
// reach too.
TEST(MapEditNotice, LeavesTheLayerChooserUsable) {
  test::EnsureWebApp();
  if (!std::filesystem::exists(std::string(kSystemLeafletDir) + "/leaflet.js"))
    GTEST_SKIP() << "libjs-leaflet is not installed";
  test::TempEnv env;
  const std::string saved = DataDir(), savedKey = RunKey(), savedProg = ProgDir();
  DataDir() = env.path("data").string();
  ProgDir() = env.path("prog").string() + "/";
  RunKey() = "1234ABCD";
  // Two profiles whose server refuses every tile (nothing listens on port 9 here), with names long enough
  // that the open chooser reaches far into the map.
  for (const char* id : {"osm", "other"})
    env.writeFile(std::string("data/mapdef/") + id + ".ini",
                  std::string("[mapdef]\nname=A map profile with a long name, ") + id +
                      "\nurl=http://127.0.0.1:9/{z}/{x}/{y}.png\nmaxzoom=19\n");
  ASSERT_TRUE(InstallMapPage());
  ResetGuiShutdown();
  SetGuiPoster(
      [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); });
  {
    TLocalServer server;
    server.Start();
    server.ResumeListeners();
    ASSERT_GT(LocalServerPort(), 0);
    TMapEditForm form;
    form.resize(900, 600);
    auto* browser = qobject_cast<QWebEngineView*>(form.browser());
    ASSERT_NE(browser, nullptr);
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    form.Open(form.model().EditPoint(50, 14));
    form.QDialog::show();
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }, 60000));
    ASSERT_TRUE(waitFor(
        [&] {
          return evaluate(*browser,
                          QStringLiteral("(document.getElementById('hxnotice') || {}).textContent || ''"))
              .contains(QStringLiteral("cannot be loaded"));
        },
        30000));
    // Whether the centre of each element is the element itself (or within it) for a click there.
    const QString hits = QStringLiteral(
        "(function (sel) {"
        "  return Array.from(document.querySelectorAll(sel)).map(function (e) {"
        "    var r = e.getBoundingClientRect();"
        "    if (r.width === 0 || r.height === 0) return 'hidden';"
        "    return e.contains(document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)) ? "
        "'hit' : 'covered';"
        "  }).join(' ');"
        "})");
    EXPECT_EQ(evaluate(*browser, hits + QStringLiteral("('#hxnotice')")), QStringLiteral("hit"));
    EXPECT_EQ(evaluate(*browser, hits + QStringLiteral("('.leaflet-control-layers-toggle')")),
              QStringLiteral("hit"));
    // The chooser opened as a hover opens it: each map's line, as wide as its name.
    evaluate(*browser, QStringLiteral("document.querySelector('.leaflet-control-layers').classList.add("
                                      "'leaflet-control-layers-expanded'); ''"));
    EXPECT_EQ(evaluate(*browser, hits + QStringLiteral("('.leaflet-control-layers-base label span')")),
              QStringLiteral("hit hit"));
    server.Shutdown();
  }
  SetGuiPoster(nullptr);
  ResetGuiShutdown();
  DataDir() = saved;
  RunKey() = savedKey;
  ProgDir() = savedProg;
}

}  // namespace
}  // namespace hx
