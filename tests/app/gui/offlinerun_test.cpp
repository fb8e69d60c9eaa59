// "Offline listings" from the real main window: the dialog's settings, a list of GC, OC and WM caches, their
// pictures from a loopback server, the mirror's pages, pictures and indexes, and the help compiler.

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/gui/busypage.h"
#include "app/gui/smallforms.h"
#include "core/base/listingservices.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "presentation/listingservices.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/support/loopback.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

std::string greenPng() {
  QImage img(40, 30, QImage::Format_RGB32);
  img.fill(QColor(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return bytes.toStdString();
}

class OfflineRunTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    before_ = ServiceSlot<IListingServices>::current;
    RegisterListingServices();  // before the window, as the program does
    MainFormTest::SetUp();
    ASSERT_TRUE(form->DBopen("home"));
    // Every picture goes through a loopback proxy: the page's own address answers, anything else (the
    // service's pictures, the QR code, every https tunnel) is refused, so nothing leaves the machine.
    proxy_ = std::make_unique<test::RawHttpServer>(
        [this](const test::RawRequest& r) -> std::optional<std::string> {
          // A server that takes the request and never answers, as one behind a dead link does.
          if (r.target().rfind("http://silent.example/", 0) == 0) {
            ++silentHits_;
            for (int i = 0; !releaseSilent_ && i < 3000; ++i)
              std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return std::nullopt;
          }
          if (r.target() != "http://pictures.example/pics/a.jpg")
            return test::RawHttpServer::Answer(403);
          ++hits_;
          // A slow picture holds its answer until the test lets it go, so a Cancel always finds the run
          // waiting for it, however fast or loaded the machine.
          for (int i = 0; slowPicture_ && !releasePicture_ && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          return test::RawHttpServer::Answer(200, {"Content-Type: image/png"}, greenPng());
        });
    cfg.proxyena = 1;
    cfg.proxyip = "127.0.0.1";
    cfg.proxyport = std::to_string(proxy_->port());
    mirror_ = env.root() / "mirror";
    cfg.genmap = false;
    cfg.offlinemirror = mirror_.string();
    cfg.offlinemode = 1;
    const std::string pic = "<p><img src=\"http://pictures.example/pics/a.jpg\"></p>";
    add("GC12345", "Alpha & Omega", pic);
    add("OC1234A", "Beta", "<img src=\"/images/x.png\">");
    add("WM1234", "1st", "");
  }
  void TearDown() override {
    releaseSilent_ = true;
    MainFormTest::TearDown();
    SetService<IListingServices>(before_);
  }

  void add(const std::string& code, const std::string& name, const std::string& longdesc) {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetName(name);
    g.SetLat("50.1");
    g.SetLon("14.2");
    g.SetCacheStatus(0);
    g.Save();
    g.UpdateLongListing(longdesc, 1);
    form->AddorFocusJustGeo(g);
  }
  // Triggers the action and confirms the dialog.
  void run() {
    bool shown = false;
    test::OnNextModal([&shown](QWidget* w) {
      shown = qobject_cast<TOfflineForm*>(w) != nullptr;
      static_cast<QDialog*>(w)->accept();
    });
    QAction* a = form->action(QStringLiteral("OfflinePda"));
    ASSERT_TRUE(a->isEnabled());
    a->trigger();
    EXPECT_TRUE(shown);
  }
  std::string read(const std::string& rel) { return FileToString((mirror_ / rel).string()); }

  IListingServices* before_ = nullptr;
  std::unique_ptr<test::RawHttpServer> proxy_;
  std::atomic<int> hits_{0};
  std::atomic<bool> slowPicture_{false};
  std::atomic<bool> releasePicture_{false};
  std::atomic<int> silentHits_{0};
  std::atomic<bool> releaseSilent_{false};
  fs::path mirror_;
};

TEST_F(OfflineRunTest, MirrorOfTheListWithPicturesIndexesAndHelpFile) {
  env.writeFile("mirror/notes.txt", "mine");
  env.writeFile("mirror/cache/0/OLD.htm", "old");
  env.writeFile("data/offline/sysimg/logo.png", "logo");
  cfg.offlineerase = true;
  cfg.offlinecompile = true;
  run();
  EXPECT_EQ(errors(), std::vector<std::string>{});
  const std::string page = read("cache/5/GC12345.htm");
  EXPECT_NE(page.find("src=\"../../inc/5/GC12345-a.jpg\""), std::string::npos);
  QImage picture;
  EXPECT_TRUE(picture.load(QString::fromStdString((mirror_ / "inc/5/GC12345-a.jpg").string())));
  EXPECT_EQ(picture.size(), QSize(40, 30));
  EXPECT_EQ(hits_, 1);
  // Another family's root-relative picture stays as the page wrote it.
  EXPECT_NE(read("cache/A/OC1234A.htm").find("src=\"/images/x.png\""), std::string::npos);
  EXPECT_TRUE(fs::exists(mirror_ / "cache/4/WM1234.htm"));
  EXPECT_NE(read("index.htm").find("Cache count: 3"), std::string::npos);
  EXPECT_NE(read("index/nameindex_A.htm").find("Alpha &amp; Omega"), std::string::npos);
  EXPECT_TRUE(fs::exists(mirror_ / "index/authorindex.htm"));
  EXPECT_TRUE(fs::exists(mirror_ / "index/splitindex.htm"));
  EXPECT_EQ(read("sysimg/logo.png"), "logo");
  // Erase took the mirror's own entries only.
  EXPECT_EQ(read("notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(mirror_ / "cache/0/OLD.htm"));
  EXPECT_TRUE(fs::exists(mirror_ / "harlix.hhp"));
  // chmcmd runs on its own; its help file appears after a while.
  EXPECT_TRUE(QTest::qWaitFor([this] { return fs::exists(mirror_ / "harlix.chm"); }, 60000));
}

TEST_F(OfflineRunTest, ImagesOnlyWritesNoFile) {
  cfg.offlinemode = 0;
  run();
  EXPECT_EQ(errors(), std::vector<std::string>{});
  EXPECT_EQ(hits_, 1);
  EXPECT_FALSE(fs::exists(mirror_));
}

TEST_F(OfflineRunTest, CancelWhileWaitingForPicturesEndsTheRunWithoutIndexes) {
  slowPicture_ = true;
  // Cancel as soon as the picture is being fetched: the pages are written, the run waits for the picture.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, form.get(), [this] {
    if (hits_ > 0)
      form->TabBusy->BitBtn1->click();
  });
  poll.start(10);
  run();
  poll.stop();
  releasePicture_ = true;
  EXPECT_EQ(errors(), std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(mirror_ / "cache/5/GC12345.htm"));
  EXPECT_FALSE(fs::exists(mirror_ / "index.htm"));
  EXPECT_FALSE(fs::exists(mirror_ / "index"));
  EXPECT_FALSE(form->TabBusy->GroupBox1->isVisible());
}

// Forty pictures of a server that never answers: the run gives each picture a short time, asks that server
// no more once it failed (only the workers' first requests reach it), finishes the mirror and says how many
// pictures it left out.
TEST_F(OfflineRunTest, AServerThatDoesNotAnswerIsLeftAloneAndThePicturesLeftOutAreCounted) {
  for (int i = 0; i < 40; ++i)
    add("GC9A" + std::to_string(10 + i), "Silent",
        "<img src=\"http://silent.example/p" + std::to_string(i) + ".jpg\">");
  run();
  EXPECT_EQ(errors(), std::vector<std::string>{});
  EXPECT_GE(silentHits_, 1);
  EXPECT_LE(silentHits_, 6) << "one request per worker at most";
  EXPECT_EQ(hits_, 1) << "the other server's picture still came";
  EXPECT_NE(read("index.htm").find("Cache count: 43"), std::string::npos);
  const std::vector<std::string> shown = messages->named("MyShowMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("could not be fetched and were left out"), std::string::npos) << shown[0];
  EXPECT_GE(std::atoi(shown[0].c_str() + shown[0].find('(') + 1), 40) << shown[0];
}

TEST_F(OfflineRunTest, ErasingTheDataFolderIsRefused) {
  env.writeFile("data/keep.txt", "x");
  cfg.offlinemirror = DataDir();
  cfg.offlineerase = true;
  run();
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_NE(errors()[0].find("cannot hold the offline mirror"), std::string::npos);
  EXPECT_TRUE(fs::exists(dataFile("keep.txt")));
  EXPECT_TRUE(fs::exists(dataFile("home.db3")));
}

}  // namespace
}  // namespace hx
