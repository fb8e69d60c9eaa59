/*
 * Covers how the program's folders are chosen at start and how older data layouts are brought up
 * to date. start() reads the boot file if there is one, so tests of boot values write that file
 * first. The upgrade tests work the other way round: they start, plant old files in the data
 * folder, run the steps and compare the result. The folder values are process-wide and can be
 * assigned through their accessors, which some tests use to redirect the common folder.
 */
#include "core/env/startup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/base/appstate.h"
#include "core/env/userio.h"
#include "tests/core/env/envfixture.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

using StartupTest = EnvTest;

TEST_F(StartupTest, WithoutBootFileTheXdgFoldersAreUsedAndCreated) {
  start();
  EXPECT_EQ(ProgDir(), prog_.string() + "/");
  EXPECT_EQ(fs::current_path(), prog_);
  EXPECT_EQ(DataDir(), (env_.home() / ".local/share/Harlix").string());
  EXPECT_EQ(LocalDataDir(), (env_.home() / ".local/state/Harlix").string());
  EXPECT_EQ(CommonDataDir(), (env_.home() / ".local/share/Harlix-common").string());
  for (const auto& d : {DataDir(), LocalDataDir(), CommonDataDir()})
    EXPECT_TRUE(fs::is_directory(d)) << d;
}

TEST_F(StartupTest, BootFileNamesFoldersRelativeToTheProgramFolder) {
  // Section and key names match in any letter case, and blanks around "=" are dropped. "..\state\"
  // is taken from the program folder, so it gives the "state" folder beside it, without the
  // trailing separator. An absolute path is used as it stands.
  write(prog_ / "harlixboot.ini", "[Boot]\r\nDataDir = data\r\nlocaldatadir=..\\state\\\r\ncommondatadir=" +
                                      (env_.root() / "c").string() + "\r\n[keys]\r\nscriptkey=abc\r\n");
  // Started from elsewhere: relative values still count from the program folder.
  fs::current_path(env_.root());
  start();
  EXPECT_EQ(DataDir(), (prog_ / "data").string());
  EXPECT_EQ(LocalDataDir(), (env_.root() / "state").string());
  EXPECT_EQ(CommonDataDir(), (env_.root() / "c").string());
  EXPECT_TRUE(fs::is_directory(prog_ / "data"));
  EXPECT_TRUE(fs::is_directory(env_.root() / "state"));
  EXPECT_EQ(BootKey("ScriptKey", "default"), "abc");
  EXPECT_EQ(BootKey("certpass", "default"), "default");
  // This form takes the program folder as an argument.
  EXPECT_EQ(BootKey(prog_.string(), "SCRIPTKEY", ""), "abc");
  // A key handed out never reaches the debug log in clear.
  EXPECT_EQ(MaskSecrets("key=default!"), "key=***!");
}

TEST_F(StartupTest, EmptyBootValuesGiveTheDefaults) {
  // An empty value counts as not set; it does not mean the program folder itself.
  write(prog_ / "harlixboot.ini", "[boot]\r\ndatadir=\r\n");
  start();
  EXPECT_EQ(DataDir(), (env_.home() / ".local/share/Harlix").string());
}

TEST(RunKey, EightUpperCaseHexDigitsAndFreshEachTime) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    std::string k = MakeRunKey();
    ASSERT_EQ(k.size(), 8u);
    EXPECT_EQ(k.find_first_not_of("0123456789ABCDEF"), std::string::npos) << k;
    seen.insert(k);
  }
  // The keys are random, so a rare repeat is tolerated, while a constant or barely changing key
  // still fails.
  EXPECT_GT(seen.size(), 15u);
}

// Every file below a folder with its content.
std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Folders get an entry ending in "/" with empty content, so that an empty folder left behind or
  // removed also shows in a comparison. The map is sorted, which makes two snapshots comparable
  // whatever order the folder was read in.
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory())
      out[rel + "/"] = "";
    else
      out[rel] = ReadFileBytes(e.path());
  }
  return out;
}

using UpgradeTest = EnvTest;

TEST_F(UpgradeTest, EveryStepDoesItsWorkOnceAndNothingTheSecondTime) {
  start();
  fs::path d = data();
  write(d / "old.hxp.pas", "plugin");
  write(d / "form.hfm", "form");
  write(d / "clash.pas", "new");
  write(d / "script/clash.pas", "already there");
  write(d / "map/tile1.png");
  write(d / "map/keep/sub.txt");  // folders in map stay
  write(d / "old.map");
  write(d / "harlix.db3", "db");
  write(d / "srtm/N50E014.hgt", "tile");
  // This tile exists in both places. The common copy wins, and this one disappears with the old
  // folder, as does readme.txt.
  write(d / "srtm/N49E014.hgt", "mine");
  write(d / "srtm/readme.txt");
  write(fs::path(CommonDataDir()) / "srtm/N49E014.hgt", "common");

  auto all = [] {
    UpgradeAppData0();
    UpgradeAppData1();
    UpgradeAppData2();
    UpgradeAppData3();
    UpgradeAppData4();
    UpgradeAppData5();
    UpgradeAppData6();
  };
  all();
  auto first = snapshot(d);
  auto firstCommon = snapshot(CommonDataDir());
  EXPECT_EQ(first["script/old.hxp.pas"], "plugin");
  EXPECT_EQ(first["script/form.hfm"], "form");
  EXPECT_EQ(first["script/clash.pas"], "already there");
  EXPECT_EQ(first["clash.pas"], "new");  // an existing target is not replaced
  // Absence is tested with count, because operator[] would insert an empty entry and spoil the
  // comparison with the second run.
  EXPECT_FALSE(first.count("map/tile1.png"));
  EXPECT_TRUE(first.count("map/keep/sub.txt"));
  EXPECT_FALSE(first.count("old.map"));
  EXPECT_TRUE(first.count("harlix.db3"));
  EXPECT_FALSE(first.count("srtm/"));
  EXPECT_EQ(firstCommon["srtm/N50E014.hgt"], "tile");
  EXPECT_EQ(firstCommon["srtm/N49E014.hgt"], "common");

  all();
  EXPECT_EQ(snapshot(d), first);
  EXPECT_EQ(snapshot(CommonDataDir()), firstCommon);
}

TEST_F(UpgradeTest, SrtmStepWithoutOldFolderOnlyCreatesTheCommonOne) {
  start();
  // Taken after start(), so the folders made there do not count as changes.
  auto before = snapshot(data());
  UpgradeAppData6();
  EXPECT_TRUE(fs::is_directory(fs::path(CommonDataDir()) / "srtm"));
  EXPECT_EQ(snapshot(data()), before);
}

TEST_F(UpgradeTest, SrtmStepWithoutACommonFolderMovesNothingAndMakesNoFolderInTheWorkingOne) {
  start();
  write(data() / "srtm/N1E1.hgt", "tile");
  const std::string common = CommonDataDir();
  CommonDataDir().clear();
  const fs::path cwd = fs::current_path();
  // With an empty common folder, a path built from it could turn out relative. Standing in the
  // temporary root makes such a stray "srtm" folder visible to the check below.
  fs::current_path(env_.root());
  UpgradeAppData6();
  fs::current_path(cwd);
  CommonDataDir() = common;
  EXPECT_FALSE(fs::exists(env_.root() / "srtm"));
  EXPECT_EQ(ReadFileBytes(data() / "srtm/N1E1.hgt"), "tile");
}

TEST_F(UpgradeTest, SrtmFolderThatIsALinkIsLeftAlone) {
  start();
  fs::path outside = env_.root() / "outside";
  write(outside / "N1E1.hgt", "precious");
  // Moving tiles through this link would empty a folder outside the data folder.
  fs::create_directory_symlink(outside, data() / "srtm");
  UpgradeAppData6();
  EXPECT_EQ(ReadFileBytes(outside / "N1E1.hgt"), "precious");
}

// The common folder may lie on another file system than the data folder: the tiles are copied there, and
// none is deleted before it is.
TEST_F(UpgradeTest, SrtmTilesReachACommonFolderOnAnotherFileSystem) {
  start();
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  struct stat a {
  }, b{};
  // A plain rename cannot cross file systems, so the test is only meaningful when the device
  // numbers differ; otherwise it is skipped.
  if (!fs::is_directory(shm, ec) || ::stat(shm.c_str(), &a) != 0 || ::stat(data().c_str(), &b) != 0 ||
      a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system at hand";
  // The process id keeps test runs at the same time apart. The folder lies outside the temporary
  // home, so this test has to remove it itself.
  const fs::path common = shm / ("hx-common-" + std::to_string(::getpid()));
  fs::remove_all(common, ec);
  CommonDataDir() = common.string();
  write(data() / "srtm/N50E014.hgt", "tile");
  UpgradeAppData6();
  // The results are collected before the cleanup and checked after it, so a failed check leaves
  // nothing behind.
  const std::string moved = ReadFileBytes(common / "srtm/N50E014.hgt");
  const bool kept = fs::exists(data() / "srtm/N50E014.hgt");
  fs::remove_all(common, ec);
  EXPECT_EQ(moved, "tile");
  EXPECT_FALSE(kept);
}

TEST_F(UpgradeTest, MoveScriptAndDelFileReachBothPlaces) {
  start();
  write(data() / "gcvote.hxp.pas", "v2");
  write(data() / "script/gcvote/gcvote.hxp.pas", "v1");
  // Unlike the upgrade steps above, this move replaces an existing target: "v1" becomes "v2". The
  // second argument is a subfolder of the script folder.
  MoveScript("gcvote.hxp.pas", "\\gcvote");
  EXPECT_EQ(ReadFileBytes(data() / "script/gcvote/gcvote.hxp.pas"), "v2");
  MoveScript("missing.pas", "");  // no error

  write(data() / "polygon/x.txt");
  write(prog_ / "distdata/polygon/x.txt");
  // The distributed copy has to go too, since a later MirrorFiles from distdata would bring the
  // file back.
  DelFile("\\polygon\\x.txt");
  EXPECT_FALSE(fs::exists(data() / "polygon/x.txt"));
  EXPECT_FALSE(fs::exists(prog_ / "distdata/polygon/x.txt"));
}

}  // namespace
}  // namespace hx::test
