// The program's listing pictures: every "hxfile:///sysimg/..." address a listing holds is answered by a
// picture of the installed set, resolved as the point window resolves it; the start keeps the set current.

#include "presentation/gui/sysimages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QNetworkProxy>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

#include "core/geo/attrunit.h"
#include "core/geo/vocabulary.h"
#include "core/geo/wpt.h"
#include "core/util/delphifmt.h"
#include "presentation/geolisting.h"
#include "presentation/gui/webview.h"
#include "presentation/listingview.h"
#include "tests/core/geo/geo_fixture.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

void ensureApp() {
  static QGuiApplication* app = [] {
    static int argc = 1;
    static char name[] = "harlix-test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

class SysImagesTest : public GeoTest {
 protected:
  SysImagesTest() {
    ensureApp();
    saved_ = ConfigRec();
    ConfigRec().genmap = false;
  }
  ~SysImagesTest() override { ConfigRec() = saved_; }

  // The sysimg addresses of a page, as the page writes them.
  static std::set<std::string> sysimgAddresses(const TListingLines& lines) {
    std::set<std::string> out;
    const std::regex src("SRC=\"(hxfile:///sysimg/[^\"]+)\"", std::regex::icase);
    for (const std::string& line : lines)
      for (std::sregex_iterator it(line.begin(), line.end(), src), end; it != end; ++it)
        out.insert((*it)[1].str());
    return out;
  }

  TConfigRec saved_;
};

TEST_F(SysImagesTest, EveryPictureAListingAsksForIsInstalledAndDecodes) {
  // Caches of every type, found, with every attribute, waypoints of every kind (visited and the user's
  // own), and neighbours in several directions.
  // Every id the service gives a type (the ids of the vocabulary), and a name it does not know.
  std::vector<std::string> types;
  for (int id = 1; id <= 8000; ++id)
    if (const std::string name = GetCacheTypeByID(id); !name.empty() && GetIDbyCacheType(name) == id)
      types.push_back(name);
  ASSERT_GE(types.size(), 19u);
  types.push_back("A type the service made up later");
  std::vector<std::string> wptTypes;
  GetWptTypes(wptTypes);
  size_t attributes = 0;
  const TAttributeRow* rows = AttributeTable(attributes);
  std::set<std::string> addresses;
  int n = 0;
  for (const std::string& type : types) {
    const std::string code = "GC9" + std::to_string(++n);
    storeCache(code, "50.1", "14.2");
    TGeo g;
    g.LoadByGC(code);
    g.SetCacheType(type);
    g.Save();
    g.UpdateFoundDate(EncodeDate(2024, 1, 1));
    if (n == 1) {
      for (size_t i = 0; i < attributes; ++i)
        g.TagAdd("attribute", rows[i].icon);
      int w = 0;
      for (const std::string& wt : wptTypes) {
        auto wpt = std::make_unique<TWpt>();
        wpt->SetParentID(code);
        wpt->SetDefault();
        wpt->SetPrefixID("W" + std::to_string(++w));
        wpt->SetWptType(wt);
        wpt->SetLat("50." + std::to_string(w));
        wpt->SetLon("14." + std::to_string(9 - w));
        wpt->SetFlags(w % 2 ? 4 : 0);
        wpt->AttachParent(&g, g.Key());
        g.Waypoints().Add(std::move(wpt));
      }
    }
    TListingLines lines;
    GenHtmlListing(lines, g);
    const std::set<std::string> found = sysimgAddresses(lines);
    addresses.insert(found.begin(), found.end());
  }
  for (const char* near : {"50.11", "50.09"})
    storeCache(std::string("GC8") + near, near, "14.21");
  {
    TGeo g;
    g.LoadByGC("GC91");
    TListingLines lines;
    GenHtmlListing(lines, g);
    const std::set<std::string> found = sysimgAddresses(lines);
    addresses.insert(found.begin(), found.end());
  }
  ASSERT_GT(addresses.size(), attributes);
  // The fixture reaches every kind of picture.
  for (const char* kind : {"GC/2.gif", "GC/8.gif", "check.gif", "dogs-yes.gif", "wptvisit.png", "wptuser.png",
                           "question.jpg", "parking.jpg"})
    EXPECT_EQ(addresses.count(std::string(kHxFilePrefix) + "sysimg/" + kind), 1u) << kind;
  EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(), [](const std::string& a) {
    return std::regex_match(a, std::regex(".*/(n|ne|e|se|s|sw|w|nw)\\.gif"));
  }));

  // Installed as a start installs it (no shipped set here: drawn), and resolved as the point window does.
  const fs::path offline = env_.root() / "data" / "offline";
  ASSERT_TRUE(InstallSysImages(env_.root() / "no-program", offline / "sysimg").empty());
  const std::string base = (offline / "cache" / "_").string();
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const std::string written = "../../" + address.substr(std::string(kHxFilePrefix).size());
    const std::string path = ExpandPictureAddress(written, base, "GC");
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_FALSE(QImage(QString::fromStdString(path)).isNull()) << path;
  }

  // A waymark's category picture: its own file when there is one, else the waymark sign.
  storeCache("WM1ABC", "50.2", "14.3");
  TGeo wm;
  wm.LoadByGC("WM1ABC");
  wm.SetCacheType("Statues: Public Art");
  wm.Save();
  TListingLines lines;
  GenHtmlListing(lines, wm);
  const std::string category = "sysimg/wm/Statues__Public_Art.gif";
  ASSERT_EQ(sysimgAddresses(lines).count(kHxFilePrefix + category), 1u);
  EXPECT_EQ(ExpandPictureAddress("../../" + category, base, "WM"),
            (offline / "sysimg" / "waymark.gif").string());
  fs::create_directories(offline / "sysimg" / "wm");
  std::ofstream(offline / category) << "own";
  EXPECT_EQ(ExpandPictureAddress("../../" + category, base, "WM"), (offline / category).string());
}

TEST_F(SysImagesTest, TheStartCopiesWhatIsMissingOrChangedFromTheShippedSet) {
  const fs::path prog = env_.root() / "prog";
  ASSERT_TRUE(WriteSysImages(prog / "sysimg", false).empty());
  EXPECT_EQ(ShippedSysImages(prog), (prog / "sysimg").lexically_normal());
  const fs::path target = env_.root() / "data" / "offline" / "sysimg";
  fs::create_directories(target / "GC");
  std::ofstream(target / "GC" / "2.gif") << "old";
  std::ofstream(target / "mine.gif") << "a picture of the user's";
  ASSERT_TRUE(InstallSysImages(prog, target).empty());
  for (const std::string& name : SysImageNames())
    EXPECT_EQ(fs::file_size(target / name), fs::file_size(prog / "sysimg" / name)) << name;
  EXPECT_TRUE(fs::exists(target / "mine.gif"));
  EXPECT_TRUE(PaintSysImage("not-a-picture.gif").isNull());
  // An installed program finds the set in its share folder.
  const fs::path bin = env_.root() / "inst" / "bin";
  fs::create_directories(bin);
  fs::create_directories(env_.root() / "inst" / "share" / "harlix" / "sysimg");
  EXPECT_EQ(ShippedSysImages(bin), (env_.root() / "inst" / "share" / "harlix" / "sysimg").lexically_normal());
}

TEST(WebProxyTest, TheWebViewsFollowTheProxySettings) {
  TConfigRec cfg;
  cfg.proxyena = 1;
  cfg.proxyip = "127.0.0.1";
  cfg.proxyport = "3128";
  ApplyWebProxy(cfg);
  EXPECT_FALSE(QNetworkProxyFactory::usesSystemConfiguration());
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
  EXPECT_EQ(QNetworkProxy::applicationProxy().hostName(), "127.0.0.1");
  EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 3128);
  // A port that is no number means the usual proxy port, not port 0.
  for (const char* port : {"", "abc", "80x", "99999"}) {
    cfg.proxyport = port;
    ApplyWebProxy(cfg);
    EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 3128) << port;
  }
  cfg.proxyport = "8080";
  ApplyWebProxy(cfg);
  EXPECT_EQ(QNetworkProxy::applicationProxy().port(), 8080);
  cfg.proxyena = 0;
  ApplyWebProxy(cfg);
  EXPECT_EQ(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
  cfg.proxyena = 2;
  ApplyWebProxy(cfg);
  EXPECT_TRUE(QNetworkProxyFactory::usesSystemConfiguration());
  QNetworkProxyFactory::setUseSystemConfiguration(false);
}

}  // namespace
}  // namespace hx::test
