/*
 * Builds small script trees in a temporary data folder and checks which file the lookup picks.
 * PluginList and FindScriptName walk the script tree, while FindScript tries the given folder
 * first and then wider ones. Results are compared as full paths in the spelling found on disk.
 * Within a test the files are added step by step, so an expectation depends on the files made
 * before it and the order of statements matters.
 */
#include "scripting/host/scriptlookup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/appstate.h"
#include "core/env/files.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

class ScriptLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = DataDir();
    DataDir() = (env_.root() / "data").string();
  }
  void TearDown() override { DataDir() = saved_; }

  // Creates DataDir/rel and returns its path.
  std::string file(const std::string& rel, const std::string& content = "x") {
    return env_.writeFile("data/" + rel, content).string();
  }
  // Only forms the path and creates nothing, so it also serves for files that must be missing.
  std::string data(const std::string& rel) { return (env_.root() / "data" / rel).string(); }

  test::TempEnv env_;
  std::string saved_;
};

TEST_F(ScriptLookup, PluginListWalksTheTreeInOrder) {
  // The old entry must be gone after the call: the list is replaced, not extended.
  std::vector<std::string> list{"stale"};
  PluginList("hxp.pas", list);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(fs::is_directory(data("script")));  // created when missing

  file("script/b/two.hxp.pas");
  file("script/a/deep/three.hxp.pas");
  file("script/one.HXP.pas");
  file("script/zero.hxp.pas");
  file("script/a/other.hxe.pas");
  file("script/a/one.hxp.pas.bak");
  file("script/.git/hidden.hxp.pas");
  fs::create_directories(data("script/folder.hxp.pas"));
  PluginList("hxp.pas", list);
  // A folder's own files come first, in name order, then its sub-folders in name order. The
  // extension matches in any case; another extension, a further suffix, a dot folder and a folder
  // named like a plugin are left out.
  EXPECT_EQ(list,
            (std::vector<std::string>{data("script/one.HXP.pas"), data("script/zero.hxp.pas"),
                                      data("script/a/deep/three.hxp.pas"), data("script/b/two.hxp.pas")}));
}

TEST_F(ScriptLookup, FindScriptNameTakesTheFirstReached) {
  file("script/a/unit.pas", "a");
  file("script/b/unit.pas", "b");
  EXPECT_EQ(FindScriptName("unit.pas"), data("script/a/unit.pas"));
  file("script/unit.pas", "top");
  EXPECT_EQ(FindScriptName("unit.pas"), data("script/unit.pas"));  // the folder's own file before sub-folders
  file("script/.hidden/only.pas");
  EXPECT_EQ(FindScriptName("only.pas"), "");
  EXPECT_EQ(FindScriptName("missing.pas"), "");
  EXPECT_EQ(FindScriptName("deep\\x.pas"), "");
  file("script/b/deep/x.pas");
  // The relative name is tried from the folders of the tree, so script/b plus deep/x.pas matches,
  // with "\" read as a folder separator.
  EXPECT_EQ(FindScriptName("deep\\x.pas"), data("script/b/deep/x.pas"));  // a name may hold sub-folders
}

TEST_F(ScriptLookup, FindScriptOrderBesideThenLibThenScriptThenDataFolder) {
  const std::string pkg = data("script/pkg") + "/";
  // The files are created from the weakest place to the strongest, so each new one has to displace
  // the hit before it.
  file("script/MyUnit.pas", "script");
  EXPECT_EQ(FindScript("MyUnit.pas", pkg), data("script/MyUnit.pas"));
  file("script/lib/common/MyUnit.pas", "lib");
  EXPECT_EQ(FindScript("MyUnit.pas", pkg), data("script/lib/common/MyUnit.pas"));
  file("script/pkg/MyUnit.pas", "beside");
  EXPECT_EQ(FindScript("MyUnit.pas", pkg), data("script/pkg/MyUnit.pas"));

  file("script/lib/x.pas");
  // Found through the last place, the data folder itself, since the name already starts with
  // "script".
  EXPECT_EQ(FindScript("script\\lib\\x.pas", pkg), data("script/lib/x.pas"));
  EXPECT_EQ(FindScript("nothing.pas", pkg), "");
  // An absolute name is that file, wherever it is; the folders are not searched for it.
  file("elsewhere/abs.inc");
  EXPECT_EQ(FindScript(data("elsewhere/abs.inc"), pkg), data("elsewhere/abs.inc"));
  // MyUnit.pas exists in three searched folders by now, yet the absolute name is not cut down to
  // its last part.
  EXPECT_EQ(FindScript(data("elsewhere/MyUnit.pas"), pkg), "");
}

TEST_F(ScriptLookup, NamesAndFoldersMatchWithoutRegardToCase) {
  file("script/Pkg/MyUnit.pas");
  file("script/Lib/Common/Helpers.inc");
  file("script/Pkg/Forms/Main.hfm");
  // Mixes the real path of DataDir with "\" and folder names in the wrong case.
  const std::string windowsFolder = DataDir() + "\\SCRIPT\\pkg\\";
  // The compiler asks for units in upper case; includes may name folders with "\".
  EXPECT_EQ(FindScript("MYUNIT.pas", windowsFolder), data("script/Pkg/MyUnit.pas"));
  EXPECT_EQ(FindScript("FORMS\\MAIN.HFM", windowsFolder), data("script/Pkg/Forms/Main.hfm"));
  EXPECT_EQ(FindScript("helpers.INC", windowsFolder), data("script/Lib/Common/Helpers.inc"));
  EXPECT_EQ(FindScriptName("myunit.PAS"), data("script/Pkg/MyUnit.pas"));
  EXPECT_EQ(ResolveFileNoCase(data("SCRIPT/PKG")), "");  // a folder is no file

  // The exact spelling wins over another spelling; otherwise the first in name order.
  file("script/Pkg/myunit.pas");
  EXPECT_EQ(FindScript("myunit.pas", windowsFolder), data("script/Pkg/myunit.pas"));
  // Neither file is spelled this way, so name order decides: "M" sorts before "m". Both files can
  // exist only where the file system tells case apart.
  EXPECT_EQ(FindScript("MYUNIT.PAS", windowsFolder), data("script/Pkg/MyUnit.pas"));
}

TEST_F(ScriptLookup, LinkLoopsDoNotHangTheSearch) {
  file("script/a/keep.pas");
  // The link leads from script/a back to script, so a walk that followed it blindly would meet
  // keep.pas again and again; the list below must hold it once.
  fs::create_directory_symlink(data("script"), data("script/a/loop"));
  EXPECT_EQ(FindScriptName("missing.pas"), "");
  std::vector<std::string> list;
  PluginList("pas", list);
  EXPECT_EQ(list, std::vector<std::string>{data("script/a/keep.pas")});
}

TEST_F(ScriptLookup, StringLoadFileReadsBytes) {
  // The length is given because construction from a bare literal would stop at the zero byte.
  const std::string bytes("a\0b\x1A\xFF\r\n", 7);
  file("script/Bin.pas", bytes);
  EXPECT_EQ(StringLoadFile(data("script/Bin.pas")), bytes);
  EXPECT_EQ(StringLoadFile(DataDir() + "\\Script\\BIN.pas"), bytes);
  EXPECT_THROW(StringLoadFile(data("script/none.pas")), EFileError);
  // A folder must raise the error as well, not read as an empty file.
  EXPECT_THROW(StringLoadFile(data("script")), EFileError);
}

}  // namespace
}  // namespace hx
