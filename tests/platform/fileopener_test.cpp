// Starting a file the desktop's way with real processes: a stand-in xdg-open on PATH for a file by its type,
// the file itself for a program. A start that fails at once is a failure with its reason; one that runs on
// has started.
#include "platform/fileopener.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

class FileOpenerTest : public ::testing::Test {
 protected:
  FileOpenerTest() : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    script("bin/xdg-open", "printf '%s\\n' \"$PWD\" \"$1\" > '" + env.path("opened").string() +
                               "'\nexit $(cat '" + env.path("exit").string() + "')");
    setenv("PATH", (env.path("bin").string() + ":" + savedPath_).c_str(), 1);
  }
  ~FileOpenerTest() override { setenv("PATH", savedPath_.c_str(), 1); }

  fs::path script(const std::string& name, const std::string& body) {
    const fs::path file = env.writeFile(name, "#!/bin/sh\n" + body + "\n");
    fs::permissions(file, fs::perms::owner_all);
    return file;
  }
  std::string read(const std::string& name) {
    std::string out;
    if (FILE* f = std::fopen(env.path(name).c_str(), "rb")) {
      char buf[512];
      for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }

  test::TempEnv env;
  TFileOpener opener;

 private:
  std::string savedPath_;
};

TEST_F(FileOpenerTest, TheDesktopsOpenerGetsTheFileInItsFolder) {
  const fs::path file = env.writeFile("hxupdate/setup file.deb", "!<arch>");
  opener.watchMs = 5000;
  std::string error;
  env.writeFile("exit", "0");
  EXPECT_TRUE(opener.OpenFile(file.string(), error)) << error;
  EXPECT_EQ(read("opened"), env.path("hxupdate").string() + "\n" + file.string() + "\n");

  // No program for the type: xdg-open's own failure code.
  env.writeFile("exit", "3");
  EXPECT_FALSE(opener.OpenFile(file.string(), error));
  EXPECT_NE(error.find("3"), std::string::npos) << error;
}

TEST_F(FileOpenerTest, AProgramRunsAndOneThatCannotRunIsReported) {
  opener.watchMs = 5000;
  const struct {
    const char* body;
    bool executable;
    bool started;
    const char* says;
  } cases[] = {
      {"echo ran > ran.txt", true, true, ""},
      {"exit 4", true, false, "4"},
      {"exec /nonexistent/installer", true, false, "could not be run"},
      {"exit 0", false, false, "ermission"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const fs::path program = script("hxupdate/setup.run", c.body);
    if (!c.executable)
      fs::permissions(program, fs::perms::owner_exec, fs::perm_options::remove);
    std::string error;
    EXPECT_EQ(opener.RunProgram(program.string(), error), c.started);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  EXPECT_EQ(read("hxupdate/ran.txt"), "ran\n") << "run in its own folder";

  // One that runs on (an installer's window) has started.
  opener.watchMs = 200;
  std::string error;
  EXPECT_TRUE(opener.RunProgram(script("hxupdate/long.run", "exec >/dev/null 2>&1; sleep 1").string(), error))
      << error;
  EXPECT_FALSE(opener.RunProgram(env.path("hxupdate/missing.run").string(), error));
}

}  // namespace
}  // namespace hx
