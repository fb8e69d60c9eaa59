/*
 * Exercises the messages between running instances over local sockets, and the clipboard watcher
 * that turns copied links into requests. Several TInstanceLink objects in one process play
 * separate instances, told apart by the id given to each; they share a folder, where each listens
 * on a socket named after its id. Messages arrive through Qt's event loop, so a test sends, runs
 * Pump and only then looks at what its handler collected. The folder tests use real modes and
 * symbolic links under a temporary root. The clipboard test drives one monitor through hooking,
 * ignoring, a changed setting and unhooking, each step building on the one before.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocalSocket>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "app/gui/instance/clipboardmonitor.h"
#include "app/gui/instance/instancelink.h"
#include "app/gui/instance/qtclipboard.h"
#include "core/base/configrec.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// Runs at most 100 rounds of event handling, up to 10 ms each, and stops early once done is true.
// It does not tell which of the two happened, so callers check the outcome themselves. A done that
// stays false uses up all the rounds, which is how the tests look for something that must not
// arrive.
void Pump(const std::function<bool()>& done) {
  for (int i = 0; i < 100 && !done(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class InstanceLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureApp();
    // Neither level exists yet, so unless a test makes the folder first, Start has to create it.
    folder = QString::fromStdString((env.root() / "run" / "harlix").string());
  }
  test::TempEnv env;
  QString folder;
};

TEST_F(InstanceLinkTest, ReloadReachesTheOtherInstancesOnly) {
  std::vector<int64_t> atA, atB, atC;
  TInstanceLink a(folder, 101, [&](int64_t s) { atA.push_back(s); });
  TInstanceLink b(folder, 202, [&](int64_t s) { atB.push_back(s); });
  TInstanceLink c(folder, 303, [&](int64_t s) { atC.push_back(s); });
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  ASSERT_TRUE(c.Start());
  struct stat st {};
  ASSERT_EQ(::stat(folder.toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "only the user reaches the sockets";

  // The result counts the instances reached: a and c, without b itself.
  EXPECT_EQ(b.ReloadPluginsBroadcast(), 2);
  Pump([&] { return atA.size() == 1 && atC.size() == 1; });
  // The handler gets the sender's id, 202 for b, not the receiver's.
  EXPECT_EQ(atA, std::vector<int64_t>{202});
  EXPECT_EQ(atC, std::vector<int64_t>{202});
  EXPECT_TRUE(atB.empty()) << "not to itself";
}

TEST_F(InstanceLinkTest, AnythingButTheSendersIdIsDropped) {
  std::vector<int64_t> got;
  TInstanceLink a(folder, 101, [&](int64_t s) { got.push_back(s); });
  ASSERT_TRUE(a.Start());
  // In turn: no number, two numbers, a negative one, the receiver's own id, one too large for
  // int64_t, and digits without the closing newline.
  for (const char* message : {"reload\n", "12 34\n", "-5\n", "101\n", "99999999999999999999999999\n", "7"}) {
    // A new socket for each message, so the unfinished "7" cannot join up with other text.
    QLocalSocket s;
    s.connectToServer(folder + QStringLiteral("/harlix-101"));
    ASSERT_TRUE(s.waitForConnected(1000));
    s.write(message);
    s.waitForBytesWritten(1000);
    s.disconnectFromServer();
  }
  Pump([] { return false; });
  EXPECT_TRUE(got.empty()) << "garbage, own id and unterminated text are ignored";

  struct Case {
    QByteArray bytes;
    int64_t id;
  };
  // ParseMessage answers -1 for whatever is not plain decimal digits followed by a newline. It
  // sees only the bytes and knows no receiver, so an instance's own id has to be dropped after
  // parsing.
  for (const Case& c :
       {Case{"42\n", 42}, Case{"42", -1}, Case{"4 2\n", -1}, Case{"\n", -1}, Case{"0x10\n", -1}})
    EXPECT_EQ(TInstanceLink::ParseMessage(c.bytes), c.id) << c.bytes.constData();
}

TEST_F(InstanceLinkTest, AFolderOthersCanReachIsNotUsed) {
  // The folder exists before Start here, with the mode mkpath gives it, and Start still accepts
  // it.
  QDir().mkpath(folder);
  TInstanceLink a(folder, 101, [](int64_t) {});
  ASSERT_TRUE(a.Start());
  ::chmod(folder.toLocal8Bit().constData(), 0777);
  EXPECT_EQ(a.ReloadPluginsBroadcast(), 0);
}

// A link planted where the sockets' folder goes (a shared temporary folder) must not make the program change
// the mode of whatever the link points to, nor listen there.
TEST_F(InstanceLinkTest, ALinkInPlaceOfTheFolderIsNeitherUsedNorTightened) {
  const std::filesystem::path elsewhere = env.root() / "elsewhere";
  // The modes are then set by hand, since create_directories is subject to the umask. 0755 differs
  // from the 0700 that Start gives its own folder, so a change made through the link would show.
  std::filesystem::create_directories(elsewhere / "harlix");
  ::chmod(elsewhere.c_str(), 0755);
  ::chmod((elsewhere / "harlix").c_str(), 0755);
  // stat follows links, so this reads the folder itself. If stat fails, st stays zeroed and the
  // result 0 does not match 0755.
  const auto mode = [](const std::filesystem::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
  };
  struct Case {
    const char* what;
    std::filesystem::path link, target;
    std::string folder;
    bool othersLink;  // the link above belongs to another user
  };
  // Both paths end in elsewhere/harlix, once because the last part is a link and once because its
  // parent is, so the same checks serve both.
  const Case cases[] = {
      {"the folder itself", env.root() / "run1" / "harlix", elsewhere / "harlix", "run1/harlix", false},
      {"the folder above", env.root() / "run2", elsewhere, "run2/harlix", true},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(c.link.parent_path());
    std::filesystem::create_directory_symlink(c.target, c.link);
    // lchown changes the link and not its target. The call is made only for the case that needs a
    // foreign owner; without the rights for it, that case is skipped and the loop goes on.
    if (c.othersLink && ::lchown(c.link.c_str(), 65534, 65534) != 0) {
      std::printf("skipped (%s): only the superuser gives a link to another user\n", c.what);
      continue;
    }
    TInstanceLink a(QString::fromStdString((env.root() / c.folder).string()), 101, [](int64_t) {});
    EXPECT_FALSE(a.Start()) << c.what;
    EXPECT_EQ(mode(elsewhere / "harlix"), 0755u) << c.what;
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "harlix" / "harlix-101")) << c.what;
  }
  // A link of the user's own above it (a runtime folder reached through a link) is the user's choice.
  std::filesystem::create_directories(env.root() / "own");
  std::filesystem::create_directory_symlink(env.root() / "own", env.root() / "run3");
  TInstanceLink own(QString::fromStdString((env.root() / "run3/harlix").string()), 101, [](int64_t) {});
  EXPECT_TRUE(own.Start());
}

class ClipboardMonitorTest : public ::testing::Test {
 protected:
  void SetUp() override { test::EnsureApp(); }
  TConfigRec cfg;
  // Declared after cfg because it takes its address; members are destroyed in reverse order, so it
  // goes first.
  ScopedConfigRec scoped{&cfg};
};

TEST_F(ClipboardMonitorTest, CopiedLinksReachTheHandlerWhileHooked) {
  std::vector<TLinkRequest> got;
  TClipboardMonitor monitor(
      [&](const std::vector<TLinkRequest>& r) { got.insert(got.end(), r.begin(), r.end()); });
  TQtClipboard clip;
  clip.WriteText("https://coord.info/GC1111");
  EXPECT_TRUE(got.empty()) << "not hooked yet";

  monitor.IgnoreClip = true;
  monitor.HookClipboard();  // hooking reads the next change again
  clip.WriteText("https://coord.info/GC2222");
  Pump([&] { return !got.empty(); });
  // GC1111, copied before hooking, is not delivered late.
  EXPECT_EQ(got, (std::vector<TLinkRequest>{{TLinkRequest::Add, "GC2222"}}));
  EXPECT_TRUE(clip.HasText());
  EXPECT_EQ(clip.ReadText(), "https://coord.info/GC2222");

  got.clear();
  monitor.IgnoreClip = true;  // the program's own write
  clip.WriteText("https://coord.info/GC3333");
  Pump([] { return false; });
  EXPECT_TRUE(got.empty());

  // Turning the setting off silences cache links only: GC4444 goes unreported whether it stands
  // before or after the package link, while the Install request still comes through.
  cfg.clipboardmonitor = false;
  clip.WriteText("https://coord.info/GC4444\rhttps://example.org/p.hip");
  clip.WriteText("https://example.org/p.hip\rhttps://coord.info/GC4444");
  Pump([&] { return !got.empty(); });
  EXPECT_EQ(got, (std::vector<TLinkRequest>{{TLinkRequest::Install, "https://example.org/p.hip"}}));

  monitor.UnHookClipboard();
  got.clear();
  // Switched on again, so that the silence below can come only from unhooking.
  cfg.clipboardmonitor = true;
  clip.WriteText("https://coord.info/GC5555");
  Pump([] { return false; });
  EXPECT_TRUE(got.empty());
}

}  // namespace
}  // namespace hx
