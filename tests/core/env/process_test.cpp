#include "core/env/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "core/base/configrec.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

TEST(Process, CommandLinesSplitWithoutAShell) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  } cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  prog   \"two words\"  x ", {"prog", "two words", "x"}},
      {"prog \"say \"\"hi\"\"\"", {"prog", "say \"hi\""}},
      {"prog a\\\"b", {"prog", "a\"b"}},
      {"prog C:\\dir\\file", {"prog", "C:\\dir\\file"}},
      {"prog ; rm -rf x", {"prog", ";", "rm", "-rf", "x"}},
      {"prog $(id) `id`", {"prog", "$(id)", "`id`"}},
      {"", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, ExitCodesAndStartFailures) {
  EXPECT_EQ(ExecAndWait({"sh", "-c", "exit 3"}), 3u);
  EXPECT_EQ(RunExec("true"), 0);
  EXPECT_EQ(WinExecAndWait32("no-such-program-hx a", SW_HIDE), kExecFailed);
  EXPECT_EQ(RunExec(""), static_cast<int>(kExecFailed));
  EXPECT_FALSE(RunExecNoWait("no-such-program-hx"));
  EXPECT_TRUE(RunExecNoWait("true"));
  // Shell syntax in a command line is only text.
  EXPECT_EQ(RunExec("test \"$(echo x)\" = x"), 1);
}

// A watched program runs to its end while the watcher agrees, and is stopped (not waited for) once it does
// not.
TEST(Process, AWatchedProgramStopsWhenTheWatcherSaysSo) {
  int asked = 0;
  EXPECT_EQ(ExecAndWatch({"sh", "-c", "sleep 0.1; exit 3"}, true, [&] { return ++asked > 0; }), 3u);
  EXPECT_GT(asked, 0);
  asked = 0;
  EXPECT_EQ(ExecAndWatch({"sleep", "30"}, true, [&] { return ++asked < 3; }), kExecFailed);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(ExecAndWatch({"no-such-program-hx"}, true, [] { return true; }), kExecFailed);
}

// The programs started with the main window are stopped when it closes: one that ignores the polite request
// must not keep the closing program waiting for ever.
TEST(Process, ShellStopEndsAProgramThatIgnoresTheRequestToEnd) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGTERM, SIG_IGN);
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let it ignore SIGTERM first
  auto stopped = std::async(std::launch::async, [pid] { ShellStop(pid); });
  if (stopped.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    kill(pid, SIGKILL);
    stopped.wait();
    FAIL() << "ShellStop kept waiting for a program that ignores SIGTERM";
  }
  EXPECT_NE(kill(pid, 0), 0) << "the process is ended and reaped";
  ShellStop(0);  // no handle: nothing
}

TEST(Process, BrowserGetsTheAddressAsOneArgument) {
  TConfigRec cfg;
  ScopedConfigRec guard(&cfg);
  std::string url = "https://example.org/?q=\"a b\";x";
  EXPECT_EQ(BrowseCommand(url), (std::vector<std::string>{"xdg-open", url}));
  cfg.webbrowser = "  /usr/bin/firefox ";
  EXPECT_EQ(BrowseCommand(url), (std::vector<std::string>{"/usr/bin/firefox", url}));
}

TEST(Process, AnotherInstanceMeansTwoRunningCopies) {
  // A copy of sleep under a name nothing else runs, so parallel tests cannot disturb the count.
  test::TempEnv env;
  auto exe = env.root() / "HxOnlyMe";
  std::filesystem::copy_file("/bin/sleep", exe);
  std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
  EXPECT_FALSE(processExists("hxonlyme"));
  int64_t a = ExecNoWait({exe.string(), "30"});
  ASSERT_GT(a, 0);
  EXPECT_FALSE(processExists("hxonlyme"));  // only one: not another instance
  int64_t b = ExecNoWait({exe.string(), "30"});
  ASSERT_GT(b, 0);
  EXPECT_TRUE(processExists("HXONLYME"));
  EXPECT_TRUE(processExists(exe.string()));
  kill(static_cast<pid_t>(a), SIGTERM);
  kill(static_cast<pid_t>(b), SIGTERM);
  // Ended copies, reaped or not, are no instances.
  for (int i = 0; i < 200 && processExists("hxonlyme"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(processExists("hxonlyme"));
  EXPECT_FALSE(GetComputer().empty());
  EXPECT_FALSE(GetUser().empty());
}

}  // namespace
}  // namespace hx
