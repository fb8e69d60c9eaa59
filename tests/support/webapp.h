#pragma once
// The application of the test programs that show web views: made once, the web engine without its sandbox
// (tests run as root) and without a GPU; destroyed at the end of the run; its helper processes ended at exit.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace hx::test {

// The web engine's helper processes (its zygote and what that forks) that are left when the test program
// exits: a zygote still starting then can outlive it and keep ctest's output pipe open, which hangs the whole
// run.
inline void EndWebEngineProcesses() {
  std::map<pid_t, pid_t> parentOf;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line))
      continue;
    // pid (comm) state ppid ...: the command may hold spaces and parentheses, the last ')' ends it.
    const size_t close = line.rfind(')');
    if (close == std::string::npos)
      continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    if (rest >> state >> parent)
      parentOf[static_cast<pid_t>(std::stoi(name))] = parent;
  }
  std::vector<pid_t> ours{getpid()};
  for (size_t i = 0; i < ours.size(); ++i)
    for (const auto& [pid, parent] : parentOf)
      if (parent == ours[i])
        ours.push_back(pid);
  for (size_t i = 1; i < ours.size(); ++i)
    kill(ours[i], SIGKILL);
  for (size_t i = 1; i < ours.size(); ++i)
    waitpid(ours[i], nullptr, WNOHANG);
}

inline QApplication& EnsureWebApp() {
  static QApplication* app = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "harlix-test";
    static char* argv[] = {name, nullptr};
    std::atexit(EndWebEngineProcesses);
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The application goes at the end of the run, before the program exits: its destruction stops the web
// engine. Left to exit, the engine's threads went on (a compositor still drawing) while the libraries' static
// objects were destroyed under them, and the program crashed after its last test.
class WebAppEnd : public ::testing::Environment {
 public:
  void TearDown() override { delete qApp; }
};
[[maybe_unused]] inline ::testing::Environment* const webAppEnd =
    ::testing::AddGlobalTestEnvironment(new WebAppEnd);

}  // namespace hx::test
