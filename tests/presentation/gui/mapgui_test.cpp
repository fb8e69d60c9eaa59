#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "presentation/gui/mapdefform.h"
#include "presentation/gui/mapeditform.h"
#include "presentation/gui/webview.h"
#include "presentation/maps/mapdef.h"
#include "presentation/server/guicall.h"
#include "presentation/server/httpserver.h"
#include "presentation/server/localserver.h"
#include "presentation/server/mappage.h"
#include "tests/support/deadactions.h"
#include "tests/support/loopback_http.h"
#include "tests/support/tempenv.h"
#include "tests/support/webapp.h"

namespace hx {
namespace {

void ensureApp() {
  test::EnsureWebApp();
}

bool waitFor(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  return done();
}

// Run as root with its sandbox on, the web engine ends the whole program as it starts: the views are refused
// first, with a message that says what the user can do.
TEST(WebViewsAsRoot, RefusedWithTheWayOutUnlessTheSandboxIsOff) {
  ensureApp();
  if (geteuid() != 0)
    GTEST_SKIP() << "not run as root";
  struct TSandboxEnv {
    QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX"),
               flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ~TSandboxEnv() {
      qputenv("QTWEBENGINE_DISABLE_SANDBOX", disable);
      qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
  } restore;
  qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandboxes");
  try {
    RefuseWebViewsAsRoot();
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos) << e.what();
  }
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
  EXPECT_NO_THROW(RefuseWebViewsAsRoot());
  qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  EXPECT_NO_THROW(RefuseWebViewsAsRoot());
}

TEST(MapDefForm, EmptyNameStaysOpenAndNamesBecomeFileSafe) {
  ensureApp();
  TMapDefForm form;
  form.Fill(DummyMapDef());
  EXPECT_EQ(form.Edit1->text(), "dummy");
  form.Edit1->setText(QString());
  form.accept();
  EXPECT_NE(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.ErrorLabel->text(), "You must enter a profile name!");
  form.Edit1->setText(QStringLiteral("a/b:c"));
  form.accept();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(form.Values().ID, "a_b_c");
}

// A pasted text with line breaks would break the profile file into lines of its own: every field is kept on
// one line, and the profile written loads back with the dialog's values.
TEST(MapDefForm, PastedLineBreaksDoNotReachTheProfileFile) {
  ensureApp();
  test::TempEnv env;
  const std::string saved = DataDir();
  DataDir() = env.path("data").string();
  TMapDefForm form;
  form.Fill(DummyMapDef());
  form.Edit1->setText(QStringLiteral("pasted"));
  QApplication::clipboard()->setText(QStringLiteral("(c) Maps\r\nand friends\n"));
  form.Edit6->clear();
  form.Edit6->paste();
  QApplication::clipboard()->setText(QStringLiteral("https://tile.example/{z}/{x}/{y}.png\r\n"));
  form.Edit4->clear();
  form.Edit4->paste();
  const TMapDef written = form.Values();
  EXPECT_EQ(written.Copyright, "(c) Maps and friends");
  EXPECT_EQ(written.UrlMask, "https://tile.example/{z}/{x}/{y}.png");
  ASSERT_TRUE(MapFileCommit("", written));
  TMapDef back;
  GetMapDef("pasted", back);
  EXPECT_EQ(back.Copyright, written.Copyright);
  EXPECT_EQ(back.UrlMask, written.UrlMask);
  EXPECT_EQ(back.Name, written.Name);
  DataDir() = saved;
}

// A profile written by hand with "jpg" opens as JPG and is saved back as JPG, not silently turned into PNG.
TEST(MapDefForm, ImageTypeIsMatchedWithoutRegardToCase) {
  ensureApp();
  for (const char* stored : {"jpg", "Jpg", "JPG"}) {
    TMapDef d = DummyMapDef();
    d.ImgType = stored;
    TMapDefForm form;
    form.Fill(d);
    EXPECT_EQ(form.Values().ImgType, "JPG") << stored;
  }
}

// The editor page comes from the local server into the embedded browser, and its report reaches the editor.
TEST(MapEditForm, PageLoadsFromTheServerAndPostsAPointBack) {
  ensureApp();
  if (!std::filesystem::exists(std::string(kSystemLeafletDir) + "/leaflet.js"))
    FAIL() << "libjs-leaflet is not installed (scripts/packages.txt lists it)";
  test::TempEnv env;
  const std::string saved = DataDir(), savedKey = RunKey(), savedProg = ProgDir();
  DataDir() = env.path("data").string();
  ProgDir() = env.path("prog").string() + "/";
  RunKey() = "1234ABCD";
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
    auto* browser = qobject_cast<QWebEngineView*>(form.browser());
    ASSERT_NE(browser, nullptr);
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    form.Open(form.model().EditPoint(50, 14));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }, 60000));
    EXPECT_TRUE(loaded.first().first().toBool());
    // The page was filled in: its point is the editor's.
    QVariant point;
    bool answered = false;
    browser->page()->runJavaScript(QStringLiteral("point[0] + ',' + point[1] + ',' + typeof map"),
                                   [&](const QVariant& v) {
                                     point = v;
                                     answered = true;
                                   });
    ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
    EXPECT_EQ(point.toString(), "50,14,object");
    browser->page()->runJavaScript(QStringLiteral("reportPoint(50.5, 14.25)"));
    ASSERT_TRUE(waitFor([&] { return form.model().pointx() == 50.5L; }, 20000));
    EXPECT_DOUBLE_EQ(double(form.model().pointy()), 14.25);
    // A map panned past the date line shows the world again with longitudes beyond 180: what the page reports
    // is the position on the earth.
    browser->page()->runJavaScript(
        QStringLiteral("map.fire('dblclick', {latlng: L.latLng(50.75, 375.5)});"
                       "report('type=markers&points=' + pointsText("
                       "[L.latLng(50, 374), L.latLng(-33.5, -190)]))"));
    ASSERT_TRUE(
        waitFor([&] { return form.model().pointx() == 50.75L && !form.model().polyData().empty(); }, 20000));
    EXPECT_DOUBLE_EQ(double(form.model().pointy()), 15.5);
    EXPECT_EQ(form.model().polyData(), "50 14|-33.5 170");
    // A preview of a cache and its final: one drawn marker each, with the icon the server answers.
    form.Open(form.model().PreviewCache("GC1", "[50, 14], [50.001, 14.001]",
                                        "[\"X\", 50, 14, \"GC1\"], [\"F\", 50.001, 14.001, \"F1\"]"));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 1; }, 60000));
    QString markers;
    ASSERT_TRUE(waitFor(
        [&] {
          answered = false;
          browser->page()->runJavaScript(
              QStringLiteral(
                  "Array.from(document.querySelectorAll('img.leaflet-marker-icon'))"
                  ".map(function (i) { return i.title + (i.naturalWidth > 0 ? '+' : '-'); }).join(' ')"),
              [&](const QVariant& v) {
                markers = v.toString();
                answered = true;
              });
          return waitFor([&] { return answered; }, 20000) && markers == "GC1+ F1+";
        },
        20000))
        << markers.toStdString();
    server.Shutdown();
  }
  SetGuiPoster(nullptr);
  ResetGuiShutdown();
  DataDir() = saved;
  RunKey() = savedKey;
  ProgDir() = savedProg;
}

// A stand-in for the Google Maps library: the few members the editor's Google page uses, each recording what
// the page did with it; it calls the page back as the library does once loaded.
constexpr const char* kGoogleStub = R"JS(
(function () {
  var q = new URL(document.currentScript.src).searchParams;
  window.stubKey = q.get('key');
  window.stubMarkers = [];
  function events(o) {
    o.l = {};
    o.addListener = function (n, f) { (o.l[n] = o.l[n] || []).push(f); };
    o.fire = function (n, a) { (o.l[n] || []).forEach(function (f) { f(a); }); };
  }
  function LatLng(a, b) { this.lat = function () { return a; }; this.lng = function () { return b; }; }
  function Map(div, opts) {
    events(this);
    var self = this;
    this.type = opts.mapTypeId;
    this.opts = opts;
    this.types = {};
    this.mapTypes = { set: function (id, t) { self.types[id] = t; } };
    this.controls = [];
    for (var i = 0; i < 20; ++i) this.controls.push([]);
    window.stubMap = this;
  }
  Map.prototype.setMapTypeId = function (t) { if (t !== this.type) { this.type = t; this.fire('maptypeid_changed'); } };
  Map.prototype.getMapTypeId = function () { return this.type; };
  Map.prototype.fitBounds = function (b) { this.bounds = b; };
  Map.prototype.setCenter = function (c) { this.center = c; };
  Map.prototype.setZoom = function (z) { this.zoom = z; };
  function Marker(o) { events(this); this.o = o; this.pos = o.position; window.stubMarkers.push(this); }
  Marker.prototype.getPosition = function () { return this.pos; };
  Marker.prototype.setPosition = function (p) { this.pos = p; };
  Marker.prototype.setMap = function (m) { this.o.map = m; };
  function Shape(o) { this.path = o.paths || o.path; window.stubShape = this; }
  Shape.prototype.setPath = function (p) { this.path = p; };
  window.google = { maps: {
    Map: Map, LatLng: LatLng, Marker: Marker, Polygon: Shape, Polyline: Shape,
    LatLngBounds: function (a, b) { this.sw = a; this.ne = b; },
    ImageMapType: function (o) { this.o = o; },
    Size: function (w, h) { this.w = w; this.h = h; },
    MapTypeId: { ROADMAP: 'roadmap', SATELLITE: 'satellite', HYBRID: 'hybrid', TERRAIN: 'terrain' },
    ControlPosition: { TOP_LEFT: 1, BOTTOM_RIGHT: 12 } } };
  window[q.get('callback')]();
})();
)JS";

// The editor opens on the Leaflet page without asking for the Google library; the user's switch loads it (a
// loopback stand-in here) with the key, on the map type used last, with the profiles as map types and the
// editor's shape, and reports edits and map types back. Without a key or a library the page says so.
TEST(MapEditForm, TheGooglePageLoadsTheLibraryOnlyWhenOpened) {
  ensureApp();
  if (!std::filesystem::exists(std::string(kSystemLeafletDir) + "/leaflet.js"))
    FAIL() << "libjs-leaflet is not installed (scripts/packages.txt lists it)";
  test::TempEnv env;
  const std::string saved = DataDir(), savedKey = RunKey(), savedProg = ProgDir();
  DataDir() = env.path("data").string();
  ProgDir() = env.path("prog").string() + "/";
  RunKey() = "1234ABCD";
  TConfigRec cfg;
  ScopedConfigRec scopedCfg(&cfg);
  cfg.maptypeid = "HYBRID";
  env.writeFile("data/mapdef/osm.ini",
                "[mapdef]\r\nname=OSM\r\nurl=http://{s}.t.example/{z}/{x}/{y}.png\r\ncopyright=(c) OSM\r\n");
  env.writeFile("data/mapdef/gsat.ini", "[mapdef]\r\nname=Satellite\r\ngoogleid=satellite\r\n");
  test::LoopbackHttpServer google;
  std::atomic<int> asked{0};
  google.server().Get("/maps/api/js", [&](const httplib::Request&, httplib::Response& res) {
    ++asked;
    res.set_content(kGoogleStub, "text/javascript");
  });
  google.start();
  const auto boot = [&](const std::string& library, const std::string& key) {
    env.writeFile("prog/harlixboot.ini",
                  "[google]\nMapsUrl=" + library + "\n[keys]\nGoogleKey=" + key + "\n");
  };
  boot(google.url("/maps/api/js"), "TEST KEY");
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
    auto* browser = qobject_cast<QWebEngineView*>(form.browser());
    ASSERT_NE(browser, nullptr);
    const auto js = [&](const QString& expression) {
      QVariant value;
      bool answered = false;
      browser->page()->runJavaScript(expression, [&](const QVariant& v) {
        value = v;
        answered = true;
      });
      EXPECT_TRUE(waitFor([&] { return answered; }, 20000)) << expression.toStdString();
      return value;
    };
    QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
    TCoordList polygon("Area");
    polygon.Add(50, 14);
    polygon.Add(50.5, 14.5);
    polygon.Add(50, 15);
    form.Open(form.model().EditPolygon(polygon));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }, 60000));
    EXPECT_EQ(js(QStringLiteral("typeof map + ' ' + typeof google")).toString(), "object undefined");
    EXPECT_EQ(asked, 0) << "the Leaflet page does not ask for the Google library";
    QTest::qWait(500);
    EXPECT_EQ(form.model().MapTypeId(), "HYBRID") << "opening the Leaflet page chooses no map type";

    js(QStringLiteral("document.getElementById('hxswitch').click()"));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 1; }, 60000));
    ASSERT_TRUE(waitFor([&] { return js(QStringLiteral("typeof stubMap")).toString() == "object"; }, 20000));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(js(QStringLiteral("stubKey")).toString(), "TEST KEY");
    // The map type used last, the profiles without a Google type of their own as map types (their tiles over
    // the subdomains by x + y), the editor's polygon.
    EXPECT_EQ(js(QStringLiteral("stubMap.getMapTypeId()")).toString(), "hybrid");
    EXPECT_EQ(js(QStringLiteral("stubMap.opts.mapTypeControlOptions.mapTypeIds.join(',')")).toString(),
              "roadmap,satellite,hybrid,terrain,osm");
    EXPECT_EQ(js(QStringLiteral("Object.keys(stubMap.types).join(',')")).toString(), "osm");
    EXPECT_EQ(js(QStringLiteral("stubMap.types.osm.o.getTileUrl({x: 1, y: 3}, 5)")).toString(),
              "http://b.t.example/5/1/3.png");
    EXPECT_EQ(
        js(QStringLiteral("stubShape.path.map(function (p) { return p.lat() + ' ' + p.lng(); }).join('|')"))
            .toString(),
        "50 14|50.5 14.5|50 15");
    ASSERT_TRUE(waitFor([&] { return form.model().MapTypeId() == "hybrid"; }, 20000));
    // A dragged vertex is reported; the Google satellite map is reported as the profile standing for it, the
    // profile's layer by its id.
    js(QStringLiteral(
        "stubMarkers[1].setPosition(new google.maps.LatLng(51, 15.5)); stubMarkers[1].fire('dragend')"));
    ASSERT_TRUE(waitFor([&] { return !form.model().polyData().empty(); }, 20000));
    EXPECT_EQ(form.model().polyData(), "50 14|51 15.5|50 15");
    EXPECT_EQ(js(QStringLiteral("getComputedStyle(document.getElementById('hxswitch')).display")).toString(),
              "none");
    js(QStringLiteral("stubMap.setMapTypeId('satellite')"));
    ASSERT_TRUE(waitFor([&] { return form.model().MapTypeId() == "gsat"; }, 20000));
    js(QStringLiteral("stubMap.setMapTypeId('osm')"));
    ASSERT_TRUE(waitFor([&] { return form.model().MapTypeId() == "osm"; }, 20000));
    EXPECT_EQ(js(QStringLiteral("stubMap.controls[12][0].innerHTML")).toString(), "(c) OSM");

    // Without a key, or from a library address that does not answer, the page says why it stays empty.
    const QString gm = QStringLiteral("http://localhost:%1/mapedit/mapeditgm.html?h=%2")
                           .arg(LocalServerPort())
                           .arg(form.model().Handle());
    const struct {
      std::string library, key;
      const char* says;
    } failures[] = {{google.url("/maps/api/js"), "", "needs an API key"},
                    {"http://127.0.0.1:9/maps/api/js", "K", "cannot be loaded from http://127.0.0.1:9/"},
                    {"http://maps.example.com/js", "K", "has no usable address"}};
    for (const auto& f : failures) {
      boot(f.library, f.key);
      const int before = loaded.count();
      WebViews().Load(browser, QUrl(gm));
      ASSERT_TRUE(waitFor([&] { return loaded.count() > before; }, 60000));
      QString said;
      EXPECT_TRUE(waitFor(
          [&] {
            said = js(QStringLiteral("(document.getElementById('hxnotice') || {}).textContent || ''"))
                       .toString();
            return !said.isEmpty();
          },
          30000))
          << f.says;
      EXPECT_TRUE(said.contains(QString::fromUtf8(f.says))) << said.toStdString();
    }
    EXPECT_EQ(asked, 1);
    server.Shutdown();
  }
  SetGuiPoster(nullptr);
  ResetGuiShutdown();
  DataDir() = saved;
  RunKey() = savedKey;
  ProgDir() = savedProg;
}

// The map page shows the reference point's name (the user's text, often a cache's name) and the map
// profiles' names as typed.
TEST(CacheMapPage, AReferenceOrMapNameThatLooksLikeMarkupShowsAsTyped) {
  ensureApp();
  if (!std::filesystem::exists(std::string(kSystemLeafletDir) + "/leaflet.js"))
    FAIL() << "libjs-leaflet is not installed (scripts/packages.txt lists it)";
  test::TempEnv env;
  const std::string saved = DataDir(), savedKey = RunKey();
  DataDir() = env.path("data").string();
  RunKey() = "1234ABCD";
  ASSERT_TRUE(InstallMapPage());
  // One layer whose tiles nobody answers (the page reaches nothing beyond this machine), named by its
  // profile's text.
  env.writeFile(
      "data/hxmap/lfmapdef.js",
      "var baseMaps = {\"<b>Map</b> & <i>y</i>\": L.tileLayer('http://127.0.0.1:9/{z}/{x}/{y}.png')};\n");
  env.writeFile("data/hxmap/hxmstub.js", "");
  ResetGuiShutdown();
  SetGuiPoster(
      [](std::function<void()> fn) { QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection); });
  {
    TLocalServer server;
    server.Start();
    server.ResumeListeners();
    ASSERT_GT(LocalServerPort(), 0);
    QWebEngineView view;
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    view.load(QUrl(
        QString::fromStdString(CacheMapUrl(LocalServerPort(), 50, 14, "<b>Hrad</b> & <i>x</i>", false))));
    ASSERT_TRUE(waitFor([&] { return loaded.count() > 0; }, 60000));
    QString tip;
    bool answered = false;
    view.page()->runJavaScript(
        QStringLiteral(
            "(function () {"
            "  var p = document.querySelector('path.leaflet-interactive');"
            "  if (!p) return 'no marker';"
            "  p.dispatchEvent(new MouseEvent('mouseover', {bubbles: true}));"
            "  var t = document.querySelector('.leaflet-tooltip');"
            "  var l = document.querySelector('.leaflet-control-layers-base');"
            "  return (t ? t.textContent + '|' + t.querySelectorAll('b, i').length : 'no tooltip') +"
            "    ' ' + (l ? l.textContent.trim() + '|' + l.querySelectorAll('b, i').length : 'no layers');"
            "})()"),
        [&](const QVariant& v) {
          tip = v.toString();
          answered = true;
        });
    ASSERT_TRUE(waitFor([&] { return answered; }, 20000));
    EXPECT_EQ(tip, QStringLiteral("<b>Hrad</b> & <i>x</i>|0 <b>Map</b> & <i>y</i>|0"));
    server.Shutdown();
  }
  SetGuiPoster(nullptr);
  ResetGuiShutdown();
  DataDir() = saved;
  RunKey() = savedKey;
}

// Every button of the map-profile dialog and of the map editor runs something.
TEST(MapGuiWindows, EveryButtonRunsSomething) {
  ensureApp();
  TMapDefForm profile;
  TMapEditForm editor;
  const QStringList dead = test::DeadActions({&profile, &editor});
  EXPECT_TRUE(dead.isEmpty()) << dead.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
}  // namespace hx
