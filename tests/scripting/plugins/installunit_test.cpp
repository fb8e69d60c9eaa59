// The package installer over a temporary data folder: archives made by Python's zipfile (an independent
// writer), questions answered by the recording message double, packages fetched from a loopback HTTPS fake
// trusted through a throw-away CA.

#include "scripting/plugins/installunit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/net/http.h"
#include "scripting/plugins/communitypackage.h"
#include "scripting/plugins/geoexport.h"
#include "scripting/plugins/mainplugins.h"
#include "tests/scripting/plugins/package_fixture.h"
#include "tests/scripting/plugins/plugin_fixture.h"
#include "tests/support/fulldisk.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// Each test gets its own data folder, a web site that answers what the test gives it, and "yes" as
// the answer to questions. The tests hand packages to the installer and then look at the script
// folder, the list files in the data folder, the log and the requests the site received. ca_ is
// declared before site_ because members are built in that order and the site takes the CA.
class InstallTest : public PluginTest {
 protected:
  InstallTest() : ca_(env_.root() / "ca"), site_(ca_) {
    // The CA file is set before the client is renewed, so that the new client is made with it. The
    // destructor undoes both in the same order.
    SetHttpCAFile(ca_.caFile().string());
    HttpClientRenew();
    cfg_.website = site_.url();
    messages.confirmAnswer = mrYes;
    // Silent mode, the CA file and ProgDir are settings of the whole process. They are put back at
    // the end of a test, or the next one would inherit them.
    SilentInstall() = false;
  }
  ~InstallTest() override {
    SetHttpCAFile("");
    HttpClientRenew();
    SilentInstall() = false;
    if (progDirBefore_)
      ProgDir() = *progDirBefore_;
  }

  // The installation's own bounds, as harlixboot.ini beside the program gives them.
  void installLimits(const std::string& lines) {
    // Saves the folder on the first call alone; a second call in the same test would otherwise
    // save the test's own folder as the one to restore.
    if (!progDirBefore_)
      progDirBefore_ = ProgDir();
    const fs::path prog = env_.root() / "prog";
    fs::create_directories(prog);
    // The file is written anew on each call, so the bounds of an earlier call do not add up with
    // the new ones.
    StringToFile("[install]\r\n" + lines, (prog / "harlixboot.ini").string());
    // ProgDir carries a slash at its end, here and in CommunityTest.
    ProgDir() = prog.string() + "/";
  }

  // Makes a real archive in a folder outside the data folder. Many tests make the same name again
  // with other entries, since the file's name appears in the log lines they compare.
  fs::path package(const std::string& name, const std::vector<Entry>& entries) {
    const fs::path p = env_.root() / "pkgs" / name;
    fs::create_directories(p.parent_path());
    makeZip(p, entries);
    return p;
  }
  // Gives an archive as bytes, for the site to serve. The serial number keeps these files apart
  // from each other.
  std::string zipBytes(const std::vector<Entry>& entries) {
    const fs::path p = package("tmp-" + std::to_string(serial_++) + ".zip", entries);
    return ReadFileBytes(p);
  }
  fs::path script(const std::string& rel) const { return data_ / "script" / rel; }
  // A missing plver.txt reads as an empty text, so a check against "" accepts both a file that was
  // never written and one that was emptied.
  std::string plver() const {
    return fs::exists(data_ / "plver.txt") ? ReadFileBytes(data_ / "plver.txt") : std::string();
  }
  // The temporary unpacking folder is gone (or left empty) after every install.
  bool tempGone() const { return !fs::exists(data_ / "temp") || fs::is_empty(data_ / "temp"); }

  // Empty as long as installLimits has not changed ProgDir; the destructor restores the folder
  // only when this is set.
  std::optional<std::string> progDirBefore_;
  TestCA ca_;
  ClearedProxyEnv noProxy_;
  FakeSite site_;
  RecordingImportServices import_;
  int serial_ = 0;
};

// The package table: what lands in the script folder, what is logged, what plver.txt records.
TEST_F(InstallTest, InstallsPackagesByTheirLayout) {
  // One row per archive layout or reason to refuse. "present" and "absent" are paths below the
  // script folder, and the log and plver.txt are compared as whole texts.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    int confirm;
    bool ok;
    std::string log;  // the whole log text
    std::vector<std::string> present, absent;
    std::string plver;
  };
  // Paths inside the archive are kept: foo/a.pas lands in foo, not in the root. With two
  // description files both packages are recorded, "a" before "b" although a's file lies deeper. An
  // empty version is recorded as "root=". The refused rows leave plver.txt unwritten and copy no
  // file.
  const std::vector<Case> cases = {
      {"top folder",
       {{"foo/foo.meta.ini", meta("1.0")}, {"foo/a.pas", "a"}},
       mrYes,
       true,
       "",
       {"foo/a.pas", "foo/foo.meta.ini"},
       {"a.pas"},
       "foo=1.0\r\n"},
      {"root files",
       {{"root.meta.ini", meta("")}, {"r.pas", "r"}},
       mrYes,
       true,
       "",
       {"r.pas", "root.meta.ini"},
       {},
       "root=\r\n"},
      {"two description files",
       {{"b.meta.ini", meta("2")}, {"sub/a.meta.ini", meta("1")}},
       mrYes,
       true,
       "",
       {"b.meta.ini", "sub/a.meta.ini"},
       {},
       "a=1\r\nb=2\r\n"},
      {"no description",
       {{"x.pas", "x"}},
       mrYes,
       false,
       "pkg.hip: Invalid installation package!\r\n",
       {},
       {"x.pas"},
       ""},
      {"program too old",
       {{"n.meta.ini", meta("1", "hxversion=9.9\r\n")}, {"n.pas", "n"}},
       mrYes,
       false,
       "pkg.hip: You are using old Harlix version! Found: 1.2.3.4, Required: 9.9\r\n",
       {},
       {"n.pas"},
       ""},
      {"declined",
       {{"d.meta.ini", meta("1")}, {"d.pas", "d"}},
       mrNo,
       false,
       "pkg.hip: Installation canceled by user.\r\n",
       {},
       {"d.pas", "d.meta.ini"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with an empty script folder and no version file, because all of them use the
    // same package name and a leftover would count as installed.
    fs::remove_all(data_ / "script");
    fs::create_directories(data_ / "script");
    fs::remove(data_ / "plver.txt");
    messages.confirmAnswer = c.confirm;
    const fs::path pkg = package("pkg.hip", c.entries);
    TInstallLog log;
    EXPECT_EQ(InstallPluginFile(pkg.string(), log), c.ok);
    EXPECT_EQ(LogText(log), c.log);
    for (const std::string& p : c.present)
      EXPECT_TRUE(fs::exists(script(p))) << p;
    for (const std::string& p : c.absent)
      EXPECT_FALSE(fs::exists(script(p))) << p;
    EXPECT_EQ(plver(), c.plver);
    EXPECT_TRUE(tempGone());
  }
  // The question names the package and the file it comes from.
  const auto asked = messages.named("MyConfirmMessage");
  // The last row is the declined one, so the last question recorded is about package d in version
  // 1.
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked.back().find("d (1) - test package"), std::string::npos) << asked.back();
  EXPECT_NE(asked.back().find("pkg.hip"), std::string::npos);
  TInstallLog log;
  // A package file that does not exist gives false without a log line.
  EXPECT_FALSE(InstallPluginFile((env_.root() / "missing.hip").string(), log));
  EXPECT_TRUE(log.empty());
}

// A package file's name without its extension names the unpacking folder under temp; names whose stem is "."
// or ".." (a download's name comes from the server) must not make that the temp folder or the data folder.
TEST_F(InstallTest, DotNamedPackagesUnpackInsideTheTempFolder) {
  // Without the ending, the three names leave "..", "." and nothing. Joined to temp, these would
  // mean the data folder or temp itself, and clearing such an unpacking folder would take keep.db3
  // or the other folder's file with it.
  StringToFile("db", (data_ / "keep.db3").string());
  fs::create_directories(data_ / "temp" / "other");
  StringToFile("t", (data_ / "temp" / "other" / "keep.txt").string());
  for (const char* name : {"...hip", "..hip", ".hip"}) {
    SCOPED_TRACE(name);
    TInstallLog log;
    // The script's content is the package's name, so each pass proves that its own file was
    // installed and not the one of the pass before.
    EXPECT_TRUE(InstallPluginFile(package(name, {{"d.meta.ini", meta("1")}, {"d.pas", name}}).string(), log));
    EXPECT_TRUE(log.empty()) << LogText(log);
    EXPECT_EQ(ReadFileBytes(script("d.pas")), name);
    EXPECT_TRUE(fs::exists(data_ / "keep.db3"));
    EXPECT_TRUE(fs::exists(data_ / "temp" / "other" / "keep.txt"));
  }
}

TEST_F(InstallTest, SecondInstallKeepsTheFirstOldCopy) {
  // Three installs of the same package: v2 replaces v1 and moves it to ".old", then v3 replaces v2
  // and leaves the ".old" copy alone. The oldest content, from before the first update, is what
  // stays.
  for (const char* v : {"v1", "v2", "v3"}) {
    TInstallLog log;
    ASSERT_TRUE(InstallPluginFile(package("p.hip", {{"p.meta.ini", meta(v)}, {"p.pas", v}}).string(), log));
    EXPECT_TRUE(log.empty());
  }
  EXPECT_EQ(ReadFileBytes(script("p.pas")), "v3");
  EXPECT_EQ(ReadFileBytes(script("p.pas.old")), "v1");
  // Each install adds a line to plver.txt. The previous version is read from the last line of the
  // package, and cleaning removes all three.
  EXPECT_EQ(plver(), "p=v1\r\np=v2\r\np=v3\r\n");
  EXPECT_EQ(GetPackagePreviousVersion(script("p.meta.ini").string()), "v3");
  CleanPreviousVersion(script("p.meta.ini").string());
  EXPECT_EQ(plver(), "");
}

// A copy that fails half-way (a full disk) leaves every installed file whole: the one being replaced keeps
// its former content, with or without a ".old" copy beside it, and the error reaches the caller.
TEST_F(InstallTest, AFailedCopyKeepsTheInstalledFile) {
  const fs::path from = env_.root() / "unpacked";
  fs::create_directories(from);
  // The new file has 5000 bytes and the simulated disk takes 1000, so the copy breaks off after it
  // has begun.
  StringToFile(std::string(5000, 'n'), (from / "p.pas").string());
  for (const bool withOld : {false, true}) {
    SCOPED_TRACE(withOld);
    writeScript("p.pas", "installed");
    fs::remove(script("p.pas.old"));
    if (withOld)
      writeScript("p.pas.old", "first");
    {
      ScopedFullDisk full(1000);
      EXPECT_ANY_THROW(CopyInstall(from.string(), (data_ / "script").string(), "G"));
    }
    EXPECT_EQ(ReadFileBytes(script("p.pas")), "installed");
    if (withOld) {
      EXPECT_EQ(ReadFileBytes(script("p.pas.old")), "first");
    }
    // The folder's listing also shows that no half-written helper file is left under another name.
    // It is sorted because a directory iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data_ / "script"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    const std::vector<std::string> expected =
        withOld ? std::vector<std::string>{"p.pas", "p.pas.old"} : std::vector<std::string>{"p.pas"};
    EXPECT_EQ(names, expected);
  }
}

// The list files are replaced whole: a write that fails keeps the former lines and is reported.
TEST_F(InstallTest, AFailedListWriteKeepsTheFormerLines) {
  // The 200 lines come to about 2300 bytes. Taking out pkg1 still leaves far more than the 100
  // bytes the disk takes, so both rewrites fail.
  std::string many;
  for (int i = 0; i < 200; ++i)
    many += "pkg" + std::to_string(i) + "=1.0\r\n";
  StringToFile(many, (data_ / "plver.txt").string());
  StringToFile(many, (data_ / "pltool.hxp.txt").string());
  {
    ScopedFullDisk full(100);
    EXPECT_ANY_THROW(CleanPreviousVersion(script("pkg1.meta.ini").string()));
    EXPECT_ANY_THROW(SetToolbar("new.hxp.pas", true));
  }
  EXPECT_EQ(plver(), many);
  EXPECT_EQ(ReadFileBytes(data_ / "pltool.hxp.txt"), many);
}

// Archives that try to leave the temporary folder, or are damaged or too big, install nothing at all.
TEST_F(InstallTest, RefusesUnsafeOrDamagedArchives) {
  const std::string outside = (env_.root() / "outside.txt").string();
  // Low bounds keep the archives small: one byte over 1 MB is too big, and seven entries are too
  // many when five are allowed.
  installLimits("MaxUnpackedMB=1\r\nMaxEntries=5\r\n");
  std::string noise;  // does not compress, so that cutting the archive in half cuts into it
  // A simple generator with a fixed start gives the same 800 bytes on every run. The unsigned
  // multiplication wraps around, which is well defined, and the top byte of each value is used.
  for (unsigned x = 1; noise.size() < 800;)
    noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  const fs::path good = package("good.zip", {{"g.meta.ini", meta("1")}, {"g.pas", noise}});
  std::string damaged = ReadFileBytes(good);
  // A zip archive has its directory at the end, so the first half alone lacks it.
  damaged.resize(damaged.size() / 2);
  const fs::path broken = env_.root() / "pkgs" / "broken.hip";
  // The stream is a temporary that closes at the end of the statement; the file is complete before
  // the installer opens it.
  std::ofstream(broken, std::ios::binary) << damaged;
  std::vector<Entry> many = {{"m.meta.ini", meta("1")}};
  for (int i = 0; i < 6; ++i)
    many.push_back({"m" + std::to_string(i) + ".pas", "x"});
  struct Case {
    const char* what;
    fs::path pkg;
    std::string reason;
  };
  // An entry's third field makes it a symbolic link, with the content as its target. The damaged
  // archive has an empty reason, which find() matches in any text, so for that row just the start
  // of the log line is checked.
  const std::vector<Case> cases = {
      {"dot-dot", package("dots.hip", {{"e.meta.ini", meta("1")}, {"../../outside.txt", "x"}}),
       "outside.txt"},
      {"absolute", package("abs.hip", {{"e.meta.ini", meta("1")}, {outside, "x"}}), "outside.txt"},
      {"symlink out", package("link.hip", {{"e.meta.ini", meta("1")}, {"l.pas", outside, true}}), "link"},
      {"oversize",
       package("big.hip", {{"e.meta.ini", meta("1")}, {"big.pas", std::string(1024 * 1024 + 1, 'z')}}),
       "size limit"},
      {"too many entries", package("many.hip", many), "entry limit"},
      {"damaged", broken, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TInstallLog log;
    EXPECT_FALSE(InstallPluginFile(c.pkg.string(), log));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(c.pkg.filename().string() + ": Cannot unpack the package: ", 0), 0u) << log[0];
    EXPECT_NE(log[0].find(c.reason), std::string::npos) << log[0];
    EXPECT_FALSE(fs::exists(outside));
    // The archives also hold a valid description file. That it is missing here too shows that a
    // refused archive is not installed in part.
    EXPECT_TRUE(fs::is_empty(data_ / "script"));
    EXPECT_TRUE(tempGone());
    // The refusal comes while unpacking, before the user is asked anything.
    EXPECT_TRUE(messages.named("MyConfirmMessage").empty());
  }
}

TEST_F(InstallTest, InstallWorkRunsAndItsTextIsLogged) {
  // The routine reads a file of the data folder, so its text shows that it really ran with the
  // program's folders. What it returns goes to the log behind the package's name.
  const std::string work =
      "function INSTALLWORK: string;\nbegin\n  Result := 'done ' + FileToString(Harlix_DataDir + "
      "'/marker');\nend;\n";
  StringToFile("here", (data_ / "marker").string());
  TInstallLog log;
  // The script key uses a backslash, as on Windows, and still finds w/inst.pas in the script
  // folder.
  ASSERT_TRUE(InstallPluginFile(
      package("w.hip",
              {{"w.meta.ini", meta("1", "[install]\r\nscript=w\\inst.pas\r\n")}, {"w/inst.pas", work}})
          .string(),
      log));
  EXPECT_EQ(LogText(log), "w.hip: done here\r\n");
  // An install script outside the script folder is never run.
  log.clear();
  // The file holds a working routine, so an empty log shows that it was not run. The package
  // itself is installed all the same.
  StringToFile(work, (data_ / "evil.pas").string());
  ASSERT_TRUE(InstallPluginFile(
      package("e.hip", {{"e.meta.ini", meta("1", "[install]\r\nscript=..\\evil.pas\r\n")}}).string(), log));
  EXPECT_TRUE(log.empty());
}

// The script functions reach the installer through the window's plugin services; INSTALLWORK runs before the
// new plver.txt lines are written, so it reads the version installed before.
TEST_F(InstallTest, ScriptFunctionsAndPreviousVersionInInstallWork) {
  // Without these services the script functions have no installer to call; they have to live as
  // long as the scripts below.
  TMainPluginServices services(list);
  const std::string work =
      "function INSTALLWORK: string;\nbegin\n  Result := 'was ' + "
      "HarlixPackagePreviousVersion(Harlix_ScriptDir + "
      "'/s.meta.ini');\nend;\n";
  const auto pkg = [&](const std::string& v) {
    return package("s.hip", {{"s.meta.ini", meta(v, "[install]\r\nscript=s.pas\r\n")}, {"s.pas", work}});
  };
  // At the first install no earlier version is known, so the text ends after "was ". The second
  // install reads 1.0, although the files of 2.0 are already being installed.
  ASSERT_EQ(body("", "Result := GeoInstallScriptFile('" + pkg("1.0").string() + "');"), "s.hip: was \r\n");
  ASSERT_EQ(body("", "Result := GeoInstallScriptFile('" + pkg("2.0").string() + "');"), "s.hip: was 1.0\r\n");
  // From here on the name meta means this path and hides the helper function used in pkg above.
  const std::string meta = script("s.meta.ini").string();
  const std::string yesNo =
      "function B(v: boolean): string; begin if v then Result := 'T' else Result := 'F'; end;\n";
  // The expected text in its parts: the one installed package's path with a line break, its
  // version 2.0, the default group's name, the group G just set, then T for the toolbar, where the
  // capital X makes no difference, and F for the popup menu, which was not set.
  EXPECT_EQ(body("",
                 "GeoSetToolbar('x.hxp.pas', True); GeoSetPluginGroup('x.hxp.pas', 'G');\n"
                 "Result := HarlixPackages + HarlixPackageVersion('" +
                     meta +
                     "') + '|' + "
                     "HarlixDefaultGroup + '|' + HarlixPluginGroup('x.hxp.pas') + '|' + "
                     "B(HarlixToolbar('X.hxp.pas')) + B(HarlixPopupMenu('x.hxp.pas'));",
                 yesNo),
            meta + "\r\n2.0|Unsorted Plugins|G|TF");
  messages.confirmAnswer = mrYes;
  EXPECT_EQ(body("", "Result := B(GeoUninstallPackage('" + meta + "'));", yesNo), "T");
  EXPECT_FALSE(fs::exists(meta));
}

// Dependencies: fetched from the key's address or the plugin page, only when the installed version is too
// low.
TEST_F(InstallTest, DependenciesAreFetchedWhenMissingOrTooOld) {
  const std::string lib20 = zipBytes({{"lib.meta.ini", meta("2.0")}, {"lib.pas", "2.0"}});
  // The same archive is offered at the plugin page's address and at one of its own. The request
  // list then tells which of the two the installer chose.
  site_.answer(FakeSite::page("lib") + "?download", lib20, "lib.hip");
  site_.answer("/custom/lib", lib20, "lib.hip");
  struct Case {
    const char* what;
    std::string installed;  // lib's installed version; empty: not installed
    std::string value;      // the key's value
    std::vector<std::string> asked;
  };
  // The key reads "lib|2.0": the package and the lowest version that will do. 1.5 is too low and
  // is fetched, from the key's value if there is one and otherwise from the plugin page; 2.0 is
  // enough and causes no request.
  const std::vector<Case> cases = {
      {"lib 1.5, plugin page", "1.5", "", {FakeSite::page("lib") + "?download"}},
      {"lib 1.5, key address", "1.5", site_.url() + "/custom/lib", {"/custom/lib"}},
      {"lib 2.0", "2.0", "", {}},
      {"lib missing", "", "", {FakeSite::page("lib") + "?download"}},
  };
  // The site's request list grows over the whole test, so each row compares just the part behind
  // the requests counted before it.
  size_t before = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data_ / "script");
    fs::create_directories(data_ / "script");
    // A description file alone makes lib count as installed in that version.
    if (!c.installed.empty())
      StringToFile(meta(c.installed), script("lib.meta.ini").string());
    TInstallLog log;
    ASSERT_TRUE(InstallPluginFile(
        package("app.hip", {{"app.meta.ini", meta("1", "[dependency]\r\nlib|2.0=" + c.value + "\r\n")}})
            .string(),
        log));
    EXPECT_TRUE(log.empty()) << LogText(log);
    const auto asked = site_.asked();
    EXPECT_EQ(std::vector<std::string>(asked.begin() + static_cast<long>(before), asked.end()), c.asked);
    before = asked.size();
    // Whichever way it went, lib is at 2.0 afterwards.
    EXPECT_EQ(GetPackageVersion(script("lib.meta.ini").string()), "2.0");
  }
  // The folder still holds app from the last row, and the name is compared without regard to case.
  EXPECT_EQ(WhoDepending("LIB"), std::vector<std::string>{"app"});
  // The version is trimmed and whatever follows a second "|" is dropped.
  EXPECT_EQ(DecorateDepend("lib| 2.0 |x"), "lib (2.0)");
}

TEST_F(InstallTest, DependencyCycleIsFetchedOnce) {
  site_.answer(FakeSite::page("b") + "?download",
               zipBytes({{"b.meta.ini", meta("1", "[dependency]\r\na=\r\n")}}), "b.hip");
  TInstallLog log;
  // Package a needs b and itself, and b needs a. Package b is fetched once, while both demands for
  // a are met by the install already under way and are logged instead of followed. Both packages
  // end up installed.
  ASSERT_TRUE(InstallPluginFile(
      package("a.hip", {{"a.meta.ini", meta("1", "[dependency]\r\nb=\r\na=\r\n")}}).string(), log));
  EXPECT_EQ(site_.asked(), std::vector<std::string>{FakeSite::page("b") + "?download"});
  ASSERT_EQ(log.size(), 2u) << LogText(log);  // b's need of a, and a's need of itself
  for (const std::string& l : log)
    EXPECT_NE(l.find("dependency cycle"), std::string::npos) << l;
  EXPECT_TRUE(fs::exists(script("a.meta.ini")));
  EXPECT_TRUE(fs::exists(script("b.meta.ini")));
}

TEST_F(InstallTest, DownloadsOverHttpsOnlyIntoPlainFreshNames) {
  // A plain HTTP server that would answer. It sees no request, so the address is refused before a
  // connection is made.
  RawHttpServer plain([](const RawRequest&) { return RawHttpServer::Answer(200, {}, "x"); });
  TInstallLog log;
  EXPECT_EQ(DownloadPlugin(plain.url("/p.hip"), log), "");
  EXPECT_EQ(plain.requests().size(), 0u);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("refused"), std::string::npos);

  log.clear();
  // The site has no answer for this path. A failed download returns an empty path and logs the
  // address.
  EXPECT_EQ(DownloadPlugin(site_.url() + "/nothing", log), "");
  EXPECT_EQ(LogText(log), site_.url() + "/nothing Cannot download file!\r\n");

  // The third argument is the file name the server suggests. Its folders are dropped, leaving
  // evil.hip in the download folder; a second download gets " (2)" so that the first stays.
  // Without a suggested name the file is called unknown.zip.
  site_.answer("/evil", "body", "../../evil.hip");
  site_.answer("/plain", "body");
  log.clear();
  const fs::path folder = data_ / "script_download";
  EXPECT_EQ(DownloadPlugin(site_.url() + "/evil", log), (folder / "evil.hip").string());
  EXPECT_EQ(DownloadPlugin(site_.url() + "/evil", log), (folder / "evil (2).hip").string());
  EXPECT_EQ(DownloadPlugin(site_.url() + "/plain", log), (folder / "unknown.zip").string());
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(ReadFileBytes(folder / "evil.hip"), "body");

  // One byte more than 1 MB passes with the default bound and fails once the bound is 1 MB. The
  // log was empty before, so its one line belongs to the second attempt.
  site_.answer("/large", std::string(1024 * 1024 + 1, 'b'));
  EXPECT_NE(DownloadPlugin(site_.url() + "/large", log), "");
  installLimits("MaxDownloadMB=1\r\n");
  EXPECT_EQ(DownloadPlugin(site_.url() + "/large", log), "");
  EXPECT_EQ(log.size(), 1u);
}

// An uninstall removes what the keys name of the package's own (what its install wrote, what lies in the
// folders it made), never the user's scripts or another package's files, whatever the mask; the rest of a
// key is kept and logged.
TEST_F(InstallTest, UninstallRemovesOnlyThePackagesOwn) {
  // Lies in the data folder, one level above the script folder, and is named by two of the keys:
  // once with "..", once by its full path.
  const std::string outside = (data_ / "keep.txt").string();
  StringToFile("k", outside);
  writeScript("mine.pas", "user");
  writeScript("Mine/x.pas", "user");
  TInstallLog log;
  ASSERT_TRUE(InstallPluginFile(
      package("other.hip", {{"other.meta.ini", meta("2")}, {"other.pas", "o"}, {"Other/o.pas", "o"}})
          .string(),
      log));
  // Each key is a path or mask with an empty value. They try the root in several spellings, paths
  // that leave the script folder, another package's folder and file, and the user's folder; just
  // u\*.txt and dir name things of the package's own alone.
  const std::string keys =
      "[uninstall]\r\n*=\r\n\\=\r\n\\*=\r\n*.*=\r\nu\\*.txt=\r\ndir=\r\n..\\keep.txt=\r\n.=\r\n.\\=\r\n"
      ".\\*=\r\n.\\.\\*=\r\n" +
      outside + "=\r\nC:\\x=\r\nOther=\r\nother.pas=\r\nMine=\r\n";
  // The keys cover u/y.txt and u/z.txt but not u/x.pas, which is there to show that a file without
  // a matching key stays.
  ASSERT_TRUE(InstallPluginFile(package("u.hip", {{"u.meta.ini", meta("1", keys)},
                                                  {"u.pas", "u"},
                                                  {"u/x.pas", "u"},
                                                  {"u/y.txt", "u"},
                                                  {"u/z.txt", "u"},
                                                  {"dir/a.pas", "u"},
                                                  {"dir/sub/b.pas", "u"}})
                                    .string(),
                                log));
  ASSERT_TRUE(log.empty()) << LogText(log);
  // No install wrote this file, yet it lies in a folder the package made. The key "dir" therefore
  // removes it together with the folder.
  writeScript("dir/sub/later.pas", "written into the package's folder");
  // A "no" leaves everything in place, so the second attempt starts from the same state.
  messages.confirmAnswer = mrNo;
  EXPECT_FALSE(UninstallPackage(script("u.meta.ini").string(), log));
  EXPECT_TRUE(fs::exists(script("u/y.txt")));
  messages.confirmAnswer = mrYes;
  EXPECT_TRUE(UninstallPackage(script("u.meta.ini").string(), log));
  EXPECT_EQ(messages.named("MyConfirmMessage").back(),
            "MyConfirmMessage(Would you like to uninstall package \"u\"?)");
  for (const char* gone : {"u.pas", "u/y.txt", "u/z.txt", "dir", "u.meta.ini"})
    EXPECT_FALSE(fs::exists(script(gone))) << gone;
  for (const char* kept : {"u/x.pas", "mine.pas", "Mine/x.pas", "other.pas", "other.meta.ini", "Other/o.pas"})
    EXPECT_TRUE(fs::exists(script(kept))) << kept;
  EXPECT_TRUE(fs::exists(outside));
  // The mask "*.*" looks at the root alone, where it finds three files of others: mine.pas,
  // other.pas and other.meta.ini. Files in subfolders are not in that count. The other spellings
  // of the root add no line, and the path with a drive letter counts as leaving the script folder.
  EXPECT_EQ(LogText(log),
            "Uninstall key \"*.*\": 3 files kept, they are not this package's own.\r\n"
            "Uninstall key \"..\\keep.txt\" skipped: it leaves the script folder.\r\n"
            "Uninstall key \"" +
                outside +
                "\" skipped: it leaves the script folder.\r\n"
                "Uninstall key \"C:\\x\" skipped: it leaves the script folder.\r\n"
                "Uninstall key \"Other\": 1 files kept, they are not this package's own.\r\n"
                "Uninstall key \"other.pas\": 1 files kept, they are not this package's own.\r\n"
                "Uninstall key \"Mine\": 1 files kept, they are not this package's own.\r\n");
  EXPECT_EQ(BuildInstalledMeta(), std::vector<std::string>{"other"});
  EXPECT_EQ(plver(), "other=2\r\n");
  // plfiles.txt records per package the folders it made, with a slash at the end, and the files it
  // wrote. The lines of u are gone and those of the other package are untouched.
  EXPECT_EQ(ReadFileBytes(data_ / "plfiles.txt"),
            "other=Other/\r\nother=Other/o.pas\r\nother=other.meta.ini\r\n"
            "other=other.pas\r\n");
}

// Files that two packages of one archive share stay until the second goes; a package installed before the
// install record existed owns the folder of its description file, and nothing in the script folder's root.
TEST_F(InstallTest, UninstallOfSharedAndEarlierPackages) {
  TInstallLog log;
  // Both description files come from one archive, so ab/f.pas is recorded for a and for b.
  // Removing a succeeds but keeps the file; removing b, the last owner, takes file and folder
  // away.
  ASSERT_TRUE(InstallPluginFile(package("ab.hip", {{"a.meta.ini", meta("1", "[uninstall]\r\nab=\r\n")},
                                                   {"b.meta.ini", meta("1", "[uninstall]\r\nab=\r\n")},
                                                   {"ab/f.pas", "f"}})
                                    .string(),
                                log));
  EXPECT_TRUE(UninstallPackage(script("a.meta.ini").string(), log));
  EXPECT_TRUE(fs::exists(script("ab/f.pas")));
  EXPECT_EQ(LogText(log), "Uninstall key \"ab\": 1 files kept, they are not this package's own.\r\n");
  log.clear();
  EXPECT_TRUE(UninstallPackage(script("b.meta.ini").string(), log));
  EXPECT_FALSE(fs::exists(script("ab")));
  EXPECT_TRUE(log.empty()) << LogText(log);

  // These files are written directly, without the installer, so there is no install record of
  // them. They stand for packages from before the record.
  writeScript("old/old.meta.ini", "[info]\r\nversion=1\r\n[uninstall]\r\nold=\r\n");
  writeScript("old/o.pas", "o");
  writeScript("root.meta.ini", "[info]\r\nversion=1\r\n[uninstall]\r\nroot.pas=\r\n");
  writeScript("root.pas", "r");
  EXPECT_TRUE(UninstallPackage(script("old/old.meta.ini").string(), log));
  EXPECT_FALSE(fs::exists(script("old")));
  // Called without a log, the uninstall reports what it kept in an error message. The uninstall
  // still succeeds, and root.pas stays.
  EXPECT_TRUE(UninstallPackage(script("root.meta.ini").string()));
  EXPECT_TRUE(fs::exists(script("root.pas")));
  EXPECT_NE(messages.named("MyErrorMessage").back().find("Uninstall key \"root.pas\": 1 files kept"),
            std::string::npos);
}

// A package that would replace another package's file or folder, or the user's folder, or that needs a folder
// where a file is, is refused with a log line and changes nothing; new files in a folder another package made
// and the user's own files (kept as ".old") are installed as before.
TEST_F(InstallTest, InstallClashesRefuseThePackage) {
  TInstallLog log;
  // Package a owns a file in the root and the folder A with a file in it; the rows below run into
  // one or the other.
  ASSERT_TRUE(InstallPluginFile(
      package("a.hip", {{"a.meta.ini", meta("1")}, {"a.pas", "a"}, {"A/x.pas", "a"}}).string(), log));
  writeScript("user.pas", "user");
  writeScript("Mine/m.pas", "user");
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::string log;  // empty: installed
  };
  // The first five rows are refused and name what is in the way, with the owning package where
  // there is one. The last three are allowed: a new name inside A, a user's file that is moved to
  // ".old", and package a replacing its own files. The order matters, because the rows share one
  // script folder.
  const std::vector<Case> cases = {
      {"file named like a package's folder",
       {{"n.meta.ini", meta("1")}, {"A", "n"}},
       "n.hip: The file A would replace the folder of that name of package \"a\".\r\n"},
      {"file of another package",
       {{"n.meta.ini", meta("1")}, {"a.pas", "n"}},
       "n.hip: The file a.pas would replace a file of package \"a\".\r\n"},
      {"file in another package's folder",
       {{"n.meta.ini", meta("1")}, {"A/x.pas", "n"}},
       "n.hip: The file A/x.pas would replace a file of package \"a\".\r\n"},
      {"file named like the user's folder",
       {{"n.meta.ini", meta("1")}, {"Mine", "n"}},
       "n.hip: The file Mine would replace the folder of that name.\r\n"},
      {"folder named like a file",
       {{"n.meta.ini", meta("1")}, {"user.pas/n.pas", "n"}},
       "n.hip: The folder user.pas cannot be made: a file of that name is in the way.\r\n"},
      {"new file in another package's folder", {{"n.meta.ini", meta("1")}, {"A/n.pas", "n"}}, ""},
      {"the user's file", {{"n.meta.ini", meta("1")}, {"user.pas", "n"}}, ""},
      {"the package's own update", {{"a.meta.ini", meta("2")}, {"a.pas", "a2"}, {"A/x.pas", "a2"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    EXPECT_EQ(InstallPluginFile(package("n.hip", c.entries).string(), log), c.log.empty());
    EXPECT_EQ(LogText(log), c.log);
    // The last entry of each row is the one that may clash. Its content on disk has to match
    // exactly when the install succeeds. For the entry A the path is a folder, so the test for a
    // regular file comes first and nothing is read from it.
    const fs::path last = script(c.entries.back().name);
    EXPECT_EQ(fs::is_regular_file(last) && ReadFileBytes(last) == c.entries.back().content, c.log.empty());
    // The update row brings a.meta.ini instead, so n.meta.ini is missing there although the
    // install succeeds.
    EXPECT_EQ(fs::exists(script("n.meta.ini")), c.log.empty() && c.entries.front().name == "n.meta.ini");
    // Package n is uninstalled again, so that the next row does not find it as an installed
    // package.
    if (fs::exists(script("n.meta.ini"))) {
      ASSERT_TRUE(UninstallPackage(script("n.meta.ini").string(), log));
    }
    EXPECT_TRUE(tempGone());
  }
  EXPECT_EQ(ReadFileBytes(script("A/x.pas")), "a2");
  EXPECT_TRUE(fs::is_directory(script("Mine")));
  // The user's text from before the install is still in the ".old" copy, even after package n was
  // uninstalled.
  EXPECT_EQ(ReadFileBytes(script("user.pas.old")), "user");
  // A folder is not moved aside the way a user's file is.
  EXPECT_FALSE(fs::exists(script("A.old")));
}

TEST_F(InstallTest, UninstallWorkCanRefuseAndDependentsAreNamed) {
  // A nonempty text from UNINSTALLWORK refuses the uninstall, and the text becomes the reason
  // shown to the user.
  writeScript("r/un.pas", "function UNINSTALLWORK: string;\nbegin\n  Result := 'in use';\nend;\n");
  writeScript("r.meta.ini", "[info]\r\nversion=1\r\n[install]\r\nscript=r/un.pas\r\n[uninstall]\r\nr=\r\n");
  // The capital R still counts as a dependency on package r, and the package's name comes from its
  // file, user.meta.ini.
  writeScript("user.meta.ini", "[dependency]\r\nR|1.0=\r\n");
  // The answer to the question is "yes" here, so it is the script's refusal that stops the
  // uninstall. Its files and its description stay.
  EXPECT_FALSE(UninstallPackage(script("r.meta.ini").string()));
  EXPECT_TRUE(fs::exists(script("r/un.pas")));
  EXPECT_TRUE(fs::exists(script("r.meta.ini")));
  EXPECT_EQ(messages.named("MyConfirmMessage").back(),
            "MyConfirmMessage(There are packages depending on package \"r\":\r\n\r\nuser\r\n\r\nUninstall "
            "anyway?)");
  EXPECT_TRUE(messages.called("MyErrorMessage"));
  EXPECT_NE(messages.named("MyErrorMessage").back().find("Uninstallation of r was canceled!\r\nin use"),
            std::string::npos);
}

TEST_F(InstallTest, PluginListsAndGroups) {
  const std::string path = (data_ / "script" / "Tools" / "My.hxp.pas").string();
  // Setting the same plugin twice leaves one line. The full path is stored relative to the script
  // folder.
  SetToolbar(path, true);
  SetToolbar(path, true);
  SetPluginGroup(path, "Maps");
  EXPECT_EQ(ReadFileBytes(data_ / "pltool.hxp.txt"), "Tools/My.hxp.pas\r\n");
  EXPECT_EQ(ReadFileBytes(data_ / "plgroup.hxp.txt"), "Tools/My.hxp.pas|Maps\r\n");
  // The toolbar and popup lists ignore case, while the group list does not: the same spelling that
  // finds the toolbar entry gets the default group two lines below.
  EXPECT_TRUE(GetToolbar("tools/my.HXP.pas"));
  EXPECT_EQ(GetPluginGroup("Tools/My.hxp.pas"), "Maps");
  EXPECT_EQ(GetPluginGroup("tools/my.HXP.pas"), "Unsorted Plugins");
  // A list written with backslashes is understood too, also when asked with a full path and
  // forward slashes.
  StringToFile("Tools\\My.hxp.pas\r\n", (data_ / "plpopup.hxp.txt").string());
  EXPECT_TRUE(GetPopupMenu(path));
  SetPopupMenu("TOOLS/my.hxp.pas", false);
  EXPECT_EQ(ReadFileBytes(data_ / "plpopup.hxp.txt"), "");
  // An installed plugin without a group gets the package's default group, also an empty one.
  TInstallLog log;
  // My.hxp.pas already has the group Maps and keeps it; one.hxp.pas has none and gets Geo from the
  // package.
  ASSERT_TRUE(InstallPluginFile(package("g.hip", {{"g.meta.ini", meta("1", "DefaultPluginGroup=Geo\r\n")},
                                                  {"g/one.hxp.pas", "x"},
                                                  {"Tools/My.hxp.pas", "x"}})
                                    .string(),
                                log));
  // An empty DefaultPluginGroup is still a setting: the plugin gets a line with nothing behind the
  // "|".
  ASSERT_TRUE(InstallPluginFile(
      package("h.hip", {{"h.meta.ini", meta("1", "DefaultPluginGroup=\r\n")}, {"h.hxp.pas", "x"}}).string(),
      log));
  EXPECT_EQ(ReadFileBytes(data_ / "plgroup.hxp.txt"),
            "Tools/My.hxp.pas|Maps\r\ng/one.hxp.pas|Geo\r\nh.hxp.pas|\r\n");
}

TEST_F(InstallTest, VersionAnswersAndPolygonOffers) {
  writeScript("p.meta.ini", meta("1.0"));
  writeScript("polygons-cz.meta.ini", meta("1.0"));
  {
    // The version lists are shared, so they are filled under their lock, and the block releases it
    // before the calls below. PlugName and PlugUVer belong together by index; the capital P is
    // matched to package p.
    std::lock_guard<std::mutex> lock(PluginVersionLists().PlugCS);
    PluginVersionLists().PlugName = {"P"};
    PluginVersionLists().PlugUVer = {""};
  }
  struct Case {
    std::string body, expected;
  };
  // Blanks and line breaks around the answer are trimmed. An answer of two lines or of 65
  // characters is not taken as a version and gives an empty text.
  for (const Case& c :
       std::vector<Case>{{" 1.5 \r\n", "1.5"}, {"1.5\r\n2", ""}, {std::string(65, '1'), ""}}) {
    site_.answer(FakeSite::page("p") + "?current_version", c.body);
    EXPECT_EQ(GetPackageUpdateVersion(script("p.meta.ini").string()), c.expected) << c.body;
  }
  // The two answers that were turned down have not overwritten the version found first.
  EXPECT_EQ(PluginVersionLists().PlugUVer[0], "1.5");

  // "-1" and an HTML page offer nothing; an installed polygon package is not asked about.
  site_.answer(FakeSite::page("polygons-de") + "?current_version", "-1");
  site_.answer(FakeSite::page("polygons-sk") + "?current_version", "<html>");
  site_.answer(FakeSite::page("polygons-timezone") + "?current_version", "-1.0");
  // The country names lead to the packages ending in de, sk and cz; cz is installed above. The
  // time zone package is asked about as well, and its "-1.0" offers nothing, like "-1".
  InstallGUIPolygon({"Germany", "Slovakia", "Czech Republic"});
  for (const std::string& a : site_.asked()) {
    EXPECT_EQ(a.find("?download"), std::string::npos) << a;
    EXPECT_EQ(a.find("polygons-cz"), std::string::npos) << a;
  }
  EXPECT_FALSE(messages.called("MyConfirmMessage"));
  // An offered one is fetched and installed after the question.
  site_.answer(FakeSite::page("polygons-de") + "?current_version", "2");
  site_.answer(FakeSite::page("polygons-de") + "?download", zipBytes({{"polygons-de.meta.ini", meta("2")}}),
               "polygons-de.hip");
  // The code is given in capitals, the package's page and file use small letters. Version 2 is
  // newer than nothing installed, and the question is answered "yes".
  CheckInstallPoly("DE", BuildInstalledList());
  EXPECT_TRUE(fs::exists(script("polygons-de.meta.ini")));
  EXPECT_TRUE(messages.called("MyShowMessage"));
}

// The offers follow the settings in force, switched off in the settings dialog, as the program holds them.
TEST_F(InstallTest, PolygonOffersFollowTheSettings) {
  // Two separate settings: one for the countries' polygons, one for the time zones. With both off
  // the site gets no request at all.
  cfg_.offerpoly = false;
  cfg_.offertime = false;
  InstallGUIPolygon({"Germany"});
  EXPECT_TRUE(site_.asked().empty());
  // With the time zone offer alone, Germany in the list causes no request of its own.
  cfg_.offertime = true;
  InstallGUIPolygon({"Germany"});
  EXPECT_EQ(site_.asked(),
            std::vector<std::string>{FakeSite::page("polygons-timezone") + "?current_version"});
}

// The community package as the wizard's step installs it: ProgDir stands for the program's folder.
class CommunityTest : public InstallTest {
 protected:
  // The program's folder is bin, so that share/harlix beside it can be reached as in an installed
  // program. Silent mode is switched on after the base class has switched it off, and the base
  // destructor switches it off again.
  CommunityTest() {
    savedProgDir_ = ProgDir();
    prog_ = env_.root() / "prog";
    fs::create_directories(prog_ / "bin");
    ProgDir() = (prog_ / "bin").string() + "/";
    SilentInstall() = true;
  }
  // Runs before the base destructor, which leaves ProgDir alone unless installLimits was used.
  ~CommunityTest() override { ProgDir() = savedProgDir_; }
  // The package the build made, where an installed program has it.
  void ship() {
    // Copies the package that HX_COMMUNITY_PACKAGE names. Tests that do not call this see a
    // program without a shipped package.
    fs::create_directories(prog_ / "share" / "harlix");
    fs::copy_file(HX_COMMUNITY_PACKAGE, prog_ / "share" / "harlix" / "community.hip",
                  fs::copy_options::overwrite_existing);
  }
  fs::path prog_;
  std::string savedProgDir_;
};

TEST_F(CommunityTest, TheSettingNamesTheShippedFileAFileAnAddressOrAPluginPage) {
  // The address in this file is the one a plugin page is built from, so the expected page lies
  // there and not on the fake site that cfg_ names.
  std::ofstream(prog_ / "bin" / "harlixboot.ini") << "[web]\nUrl=https://maker.test/\n";
  const std::string shared = (prog_ / "share" / "harlix" / "community.hip").string();
  struct Case {
    std::string setting, file, url;
  };
  auto check = [](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const TCommunitySource s = CommunityPackageSource(c.setting);
      EXPECT_EQ(s.file, c.file) << c.setting;
      EXPECT_EQ(s.url, c.url) << c.setting;
    }
  };
  // The shipped package is not there yet, so its bare name gives neither file nor address. Blanks
  // are trimmed and backslashes turned. A plain http address is passed on here; it is the download
  // that refuses it. A word without an ending is taken as the name of a plugin page.
  check({{"community.hip", "", ""},
         {" /opt/x/c.hip ", "/opt/x/c.hip", ""},
         {"pkgs\\c.hip", "pkgs/c.hip", ""},
         {"https://example.test/c.hip", "", "https://example.test/c.hip"},
         {"http://example.test/c.hip", "", "http://example.test/c.hip"},
         {"community", "", "https://maker.test/doku.php/user:skript:community?download"}});
  ship();
  // A bare file name is looked up among the shipped files, and a name that is not there still
  // gives nothing.
  check({{"community.hip", shared, ""}, {"other.hip", "", ""}});
  // Beside the program (the build folder) before the installed place.
  StringToFile("x", (prog_ / "bin" / "community.hip").string());
  // With a copy in both places, the one in the program's own folder wins.
  check({{"community.hip", (prog_ / "bin" / "community.hip").string(), ""}});
}

TEST_F(CommunityTest, TheShippedPackageInstallsItsExportsAndTemplates) {
  ship();
  TInstallLog log;
  std::string name;
  // The name returned is the file that was really used, here the shipped one. Silent mode installs
  // it without a question.
  ASSERT_TRUE(InstallCommunityPackage("community.hip", log, name)) << LogText(log);
  EXPECT_EQ(LogText(log), "");
  EXPECT_EQ(name, (prog_ / "share" / "harlix" / "community.hip").string());
  EXPECT_FALSE(messages.called("MyConfirmMessage"));
  EXPECT_EQ(plver(), "community=1.0\r\n");
  EXPECT_TRUE(fs::is_regular_file(script("install/communityinstall.hxp.pas")));
  // Each export compiles in the program's host and names its format.
  std::string formats;
  for (const char* f : {"GPX", "LOC", "CSV", "List"}) {
    // ScriptInfo reads the extension, description and hint from the script itself, so a script
    // that did not compile would leave them empty.
    const TExportRec r = ScriptInfo(script(std::string("Community/Export/") + f + ".hxe.pas").string());
    EXPECT_FALSE(r.desc.empty()) << f;
    EXPECT_FALSE(r.hint.empty()) << f;
    formats += r.ext + " ";
  }
  EXPECT_EQ(formats, "gpx loc csv txt ");
  // Its install routine put the editor's templates in place; a template the user changed is kept.
  const fs::path templates = data_ / "script_template";
  for (const char* t : {"Plugin.hxp.pas", "Export.hxe.pas", "Form plugin.hxp.pas"})
    EXPECT_TRUE(fs::is_regular_file(templates / t)) << t;
  // One template is changed and one deleted. The second install brings back the missing one and
  // leaves the changed one as it is, so the install routine copies a template just where none
  // exists.
  StringToFile("mine", (templates / "Plugin.hxp.pas").string());
  fs::remove(templates / "Export.hxe.pas");
  log.clear();
  ASSERT_TRUE(InstallCommunityPackage("community.hip", log, name)) << LogText(log);
  EXPECT_EQ(ReadFileBytes(templates / "Plugin.hxp.pas"), "mine");
  EXPECT_TRUE(fs::is_regular_file(templates / "Export.hxe.pas"));

  // Uninstalling takes its scripts away and leaves the user's templates.
  ASSERT_TRUE(UninstallPackage(script("community.meta.ini").string()));
  EXPECT_FALSE(fs::exists(script("Community")));
  EXPECT_FALSE(fs::exists(script("install/communityinstall.hxp.pas")));
  EXPECT_TRUE(BuildInstalledList().empty());
  EXPECT_EQ(ReadFileBytes(templates / "Plugin.hxp.pas"), "mine");
}

TEST_F(CommunityTest, APackageThatIsNotInstalledSaysWhy) {
  site_.answer("/broken.hip", "not a zip", "broken.hip");
  struct Case {
    std::string setting, logged;
  };
  // One row for each way to fail: no shipped file, no file at the given path, a plain http
  // address, a port where nothing listens, a page the site does not have, and a download that is
  // no archive. Each has to leave a reason in the log, since silent mode shows no question or
  // message.
  for (const Case& c : std::vector<Case>{
           {"community.hip", "The package \"community.hip\" was not found."},
           {(env_.root() / "none.hip").string(), "was not found"},
           {"http://127.0.0.1:1/c.hip", "refused"},
           {"https://127.0.0.1:1/c.hip", "Cannot download file!"},
           {site_.url() + "/missing.hip", "Cannot download file!"},
           {site_.url() + "/broken.hip", "Cannot unpack the package"},
       }) {
    TInstallLog log;
    std::string name;
    EXPECT_FALSE(InstallCommunityPackage(c.setting, log, name)) << c.setting;
    EXPECT_NE(LogText(log).find(c.logged), std::string::npos) << c.setting << ": " << LogText(log);
  }
  // None of the failed attempts has recorded a version.
  EXPECT_FALSE(fs::exists(data_ / "plver.txt"));
}

}  // namespace
}  // namespace hx::test
