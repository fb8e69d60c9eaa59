/*
 * Exercises the helpers that parse command-line switches and leading numbers, look up system error
 * texts, write the debug log, list a folder and ask for a directory. The log and folder tests call
 * start() first and then work with real files under data(). Configuration, clock and dialogs are
 * swapped by local objects, which must stay alive while the tested function runs.
 */
#include "core/env/userio.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/configrec.h"
#include "tests/core/env/envfixture.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

TEST(CmdLine, SwitchesAsTheCommandLineWritesThem) {
  struct Case {
    std::vector<std::string> args;
    const char* name;
    const char* value;
  } cases[] = {
      {{"-db=x", "/D=C:\\Data"}, "d", "C:\\Data"},  // -db=x is switch db, not d
      {{"-d=first", "-d=second"}, "d", "first"},
      {{"-d=", "-d=later"}, "d", ""},  // the first wins, and empty counts as absent
      {{"/s=a=b"}, "s", "a=b"},
      {{"/L=De"}, "l", "De"},
      {{"-l=cs"}, "L", "cs"},
      {{"d=plain", "package.hip"}, "d", ""},
      {{"--d=x"}, "d", ""},
      {{"-d"}, "d", ""},
      {{}, "c", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CmdLine(c.args, c.name), c.value) << c.name;

  // Without a list of its own CmdLine falls back to the stored arguments. They outlive the test,
  // so the empty list afterwards keeps /B from reaching others.
  SetCmdLineArgs({"/B=mydb"});
  EXPECT_EQ(CmdLine("b"), "mydb");
  SetCmdLineArgs({});
}

TEST(UserIo, FirstNumber) {
  EXPECT_EQ(getFirstNum("-12.5km"), "-12.5");
  EXPECT_EQ(getFirstNum("km12"), "");
  EXPECT_EQ(getFirstNum("+3"), "+3");
  EXPECT_EQ(getFirstNum(""), "");
  EXPECT_FALSE(GetErrString(2).empty());
  EXPECT_EQ(GetErrString(987654), "");
}

using DebugLogTest = EnvTest;

TEST_F(DebugLogTest, OffWritesNothingOnWritesStampedLinesWithoutSecrets) {
  start();
  TConfigRec cfg;
  // Declared after cfg and so destroyed before it: the pointer handed over here never outlives the
  // record.
  ScopedConfigRec guard(&cfg);
  FixedClock clock(2026, 3, 4, 5, 6, 7);
  DebugLog("quiet");
  EXPECT_FALSE(fs::exists(data() / "debug.log"));

  cfg.debug = true;
  cfg.proxypass = "hunter22";
  cfg.gclivetoken = "tok-ABCDEFG";
  RegisterSecret("s3cr3t-key");
  RegisterSecret("ab");  // too short to mask
  // The word tab contains the registered ab and must come through whole.
  DebugLog("clipboard: proxy hunter22 used, key s3cr3t-key, tab");
  // zzz, pw1 and qqq are registered nowhere; the name in front of them gets them masked. The
  // access_token value ends at the &, so b=1 survives.
  DebugLog("https://x/?access_token=zzz&b=1 token=tok-ABCDEFG password=pw1 Authorization: Bearer qqq");
  std::string log = ReadFileBytes(data() / "debug.log");
  EXPECT_EQ(log,
            "2026-03-04 05.06.07.000 clipboard: proxy *** used, key ***, tab\r\n"
            "2026-03-04 05.06.07.000 https://x/?access_token=***&b=1 token=*** password=*** "
            "Authorization: ***\r\n");
  for (const char* secret : {"hunter22", "tok-ABCDEFG", "zzz", "qqq", "pw1", "s3cr3t"})
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

TEST_F(DebugLogTest, UnwritableLogRaises) {
  start();
  TConfigRec cfg;
  cfg.debug = true;
  ScopedConfigRec guard(&cfg);
  fs::create_directories(data() / "debug.log");  // a folder in the way
  EXPECT_THROW(DebugLog("x"), std::runtime_error);
}

using ChooserTest = EnvTest;

TEST_F(ChooserTest, FileListSkipsDotNamesAndMarksFolders) {
  start();
  write(data() / "list/b.txt");
  write(data() / "list/.git/config");
  write(data() / "list/.hidden");
  fs::create_directories(data() / "list/a");
  std::vector<std::string> list{"stale"};
  std::string dir = (data() / "list").string();
  // The old entry must vanish: the list is replaced, not extended.
  FileList(dir, list);
  EXPECT_EQ(list, (std::vector<std::string>{dir + "/a/", dir + "/b.txt"}));
  FileList((data() / "missing").string(), list);
  EXPECT_TRUE(list.empty());
  FileList("", list);
  EXPECT_TRUE(list.empty());
}

TEST_F(ChooserTest, SelectDirCreatesTheStartFolderAndAddsASeparator) {
  start();
  RecordingMessages boxes;
  std::string start = (data() / "new/deeper").string();
  // No folder is chosen yet, so the result stays empty without a separator, but the start folder
  // is created all the same.
  EXPECT_EQ(selectdir(start, "Pick"), "");
  EXPECT_TRUE(fs::is_directory(start));
  boxes.chosenDir = "/some/where";
  EXPECT_EQ(selectdir("", "Pick"), "/some/where/");
  EXPECT_EQ(boxes.named("AdvSelectDirectory").size(), 2u);
}

}  // namespace
}  // namespace hx::test
