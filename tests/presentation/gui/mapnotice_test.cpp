#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

#include "core/base/appstate.h"
#include "presentation/gui/mapeditform.h"
#include "presentation/server/guicall.h"
#include "presentation/server/localserver.h"
#include "presentation/server/mappage.h"
#include "tests/support/loopback_http.h"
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
  // The map it opens on has a server that refuses every tile (nothing listens on port 9 here), the other one
  // a server of ours; their names are long enough that the open chooser reaches far into the map.
  test::LoopbackHttpServer tiles;
  tiles.server().Get(R"(/\d+/\d+/\d+\.png)", [](const httplib::Request&, httplib::Response& res) {
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::green);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    res.set_content(png.toStdString(), "image/png");
  });
  tiles.start();
  for (const auto& [id, url] :
       {std::pair<std::string, std::string>{"osm", "http://127.0.0.1:9"}, {"other", tiles.url("")}})
    env.writeFile("data/mapdef/" + id + ".ini", "[mapdef]\nname=A map profile with a long name, " + id +
                                                    "\nurl=" + url + "/{z}/{x}/{y}.png\nmaxzoom=19\n");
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
    // The working map chosen there: its tiles come, and the notice of the other one goes.
    evaluate(*browser, QStringLiteral(
                           "document.querySelectorAll('.leaflet-control-layers-base input')[1].click(); ''"));
    EXPECT_TRUE(waitFor(
        [&] {
          return evaluate(*browser,
                          QStringLiteral("document.querySelectorAll('img.leaflet-tile-loaded').length + ' ' +"
                                         "getComputedStyle(document.getElementById('hxnotice')).display"))
              .contains(QRegularExpression(QStringLiteral("^[1-9][0-9]* none$")));
        },
        20000))
        << evaluate(*browser,
                    QStringLiteral("document.querySelectorAll('img.leaflet-tile-loaded').length + ' ' +"
                                   "getComputedStyle(document.getElementById('hxnotice')).display + ' ' +"
                                   "Array.from(document.querySelectorAll('.leaflet-control-layers-base "
                                   "label')).map(function (l) { return l.textContent + "
                                   "l.querySelector('input').checked; }).join('|') + ' ' + "
                                   "(document.querySelector('img.leaflet-tile') || {}).src"))
               .toStdString();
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
