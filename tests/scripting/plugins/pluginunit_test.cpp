/*
 * Loads plugin scripts, written into the fixture's data folder, through a host that records which
 * captions it is asked to place. The scripts note a letter when their caption is asked for, so the
 * log tells a compiled file from one answered by the SQLite file hxp.cache, which is also read
 * back through the sqlite shell. Later tests cover broken, empty and cut-off files, the DOS time
 * stamp, and the group, toolbar and popup lists.
 */
#include "scripting/plugins/pluginunit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scripting/host/encryptedscripts.h"
#include "tests/scripting/plugins/plugin_fixture.h"

namespace fs = std::filesystem;

namespace hx::test {
namespace {

// A host that records what it is asked to place.
class StubPlugins : public TCustomPlugins {
 public:
  std::vector<std::string> integrated;
  int clears = 0;
  void CallPlugin(TPluginRec&) override {}
  void CallIntegrate(TPluginRec& plg) override { integrated.push_back(plg.Caption); }
  void CallClear() override {
    ++clears;
    integrated.clear();
  }
};

// PluginCaption calls Note with the letter before it returns, which is how a compile becomes
// visible in the log. The arguments go into Pascal string literals unescaped, so none may hold a
// single quote.
std::string plugin(const std::string& letter, const std::string& caption, const std::string& hint,
                   const std::string& flags, const std::string& icon) {
  return PluginTest::noteProc() + "function PluginCaption: string; begin Note('" + letter +
         "'); Result := '" + caption + "'; end;\n" + "function PluginHint: string; begin Result := '" + hint +
         "'; end;\n" + "function PluginFlags: string; begin Result := '" + flags + "'; end;\n" +
         "function PluginIcon: string; begin Result := '" + icon + "'; end;\n" + "begin end.";
}

class PluginUnitTest : public PluginTest {
 protected:
  // A hint may span two lines, so its CR LF is turned into a bar to keep one output line for each
  // row. SQLite compares the paths by bytes, which puts /script/Tools before /script/a.
  std::string rows() {
    return shellOn(
        "hxp.cache",
        "SELECT script, dt, label, replace(hint, char(13)||char(10), '|'), flags, icon FROM plugcache "
        "ORDER BY script");
  }
  std::string shellOn(const std::string& file, const std::string& sql) {
    return shell(sql, (data_ / file).string());
  }
  std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v)
      out += (out.empty() ? "" : ",") + s;
    return out;
  }
};

// 2024-03-15 10:30:20 and 10:30:40 in UTC as DOS stamps: date (44 << 9 | 3 << 5 | 15) in the high word, time
// (10 << 11 | 30 << 5 | seconds / 2) in the low word.
constexpr int32_t kStamp1 = 22639 * 65536 + 21450;
// 20480 + 960 + 20 = 21460. Seconds count in steps of two, so touching the file 20 seconds later
// raises the stamp by 10.
constexpr int32_t kStamp2 = 22639 * 65536 + 21460;

TEST_F(PluginUnitTest, LoadingListsFromTheCacheAndCompilesOnlyWhatChanged) {
  const fs::path a = writeScript("a.hxp.pas", plugin("a", "Alpha", "Alpha", " List , GHOST,", "ICON"));
  const fs::path b = writeScript("Tools/B.hxp.pas", plugin("b", "Beta", "Does b", "", ""));
  // An empty caption keeps a plugin out of the list and out of the cache, so this file is compiled
  // again at each load and its letter e stays in the log of all four steps.
  const fs::path e = writeScript("empty.hxp.pas", plugin("e", "", "x", "", ""));
  writeScript("bad.hxp.pas", "function PluginCaption: string; begin Result := ; end; begin end.");
  writeScript(".hidden/c.hxp.pas", plugin("c", "Hidden", "", "", ""));
  writeScript("other.hxc.pas", plugin("x", "Point", "", "", ""));
  for (const fs::path& p : {a, b, e})
    setTime(p, 2024, 3, 15, 10, 30, 20);

  StubPlugins host;
  struct Step {
    const char* what;
    std::function<void()> change;
    const char* log;  // the captions asked for (one letter per compile) since the step before
    const char* listed;
    const char* rows;
  };
  const std::string rowA1 =
      "/script/a.hxp.pas|" + std::to_string(kStamp1) + "|Alpha|Alpha|list,ghost,|SUNPTg==";
  const std::string rowA2 =
      "/script/a.hxp.pas|" + std::to_string(kStamp2) + "|Alpha|Alpha|list,ghost,|SUNPTg==";
  // The hint column starts with the caption unless both are the same: Beta with the hint "Does b"
  // gives two lines, while Alpha with the hint Alpha is stored once.
  const std::string rowB = "/script/Tools/B.hxp.pas|" + std::to_string(kStamp1) + "|Beta|Beta|Does b||";
  // The steps build on each other, as host and cache live on: the third load compiles a because
  // its stamp no longer equals the one in its row, while b still comes from the cache.
  const Step steps[] = {
      {"new files compile once, in path order", [] {}, "a e b", "Alpha,Beta", ""},
      {"unchanged files come from the cache", [] {}, "e", "Alpha,Beta", ""},
      {"a touched file compiles again", [&] { setTime(a, 2024, 3, 15, 10, 30, 40); }, "a e", "Alpha,Beta",
       ""},
      {"a deleted file loses its row", [&] { fs::remove(b); }, "e", "Alpha", ""},
  };
  const std::string expectedRows[] = {rowB + "\n" + rowA1, rowB + "\n" + rowA1, rowB + "\n" + rowA2, rowA2};
  int i = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    clearLog();
    host.Load("hxp.pas");
    EXPECT_EQ(log(), step.log);
    EXPECT_EQ(joined(host.integrated), step.listed);
    EXPECT_EQ(rows(), expectedRows[i++]);
    EXPECT_EQ(host.clears, i);
  }
  // Not listed plugins keep their reasons; the loaded ones carry the metadata from the cache.
  ASSERT_EQ(host.PlugList.size(), 1u);
  EXPECT_EQ(host.PlugList[0]->CacheStamp, kStamp2);
  EXPECT_TRUE(host.PlugList[0]->IsFlag(" GHOST "));
  EXPECT_FALSE(host.PlugList[0]->IsFlag("nowork"));
  // The last load took this plugin from its cache row, so no script has been compiled for it yet.
  EXPECT_EQ(host.PlugList[0]->Script, nullptr);

  EXPECT_EQ(shellOn("hxp.cache", "PRAGMA application_id; PRAGMA page_size; PRAGMA encoding;"),
            "1845946116\n4096\nUTF-8");
  EXPECT_EQ(shellOn("hxp.cache", ".schema"),
            "CREATE TABLE plugcache (key INTEGER PRIMARY KEY, script TEXT, dt INTEGER,label TEXT, hint TEXT, "
            "flags TEXT, icon TEXT);\nCREATE UNIQUE INDEX scriptidx ON plugcache (script);");
}

TEST_F(PluginUnitTest, ACompileErrorIsKeptAndPurgingEmptiesTheCache) {
  writeScript("bad.hxp.pas", "function PluginCaption: string; begin Result := ; end; begin end.");
  writeScript("good.hxp.pas", plugin("g", "Good", "Good", "", ""));
  StubPlugins host;
  host.Load("hxp.pas");
  TPluginRec bad(&host);
  EXPECT_FALSE(bad.Load((data_ / "script" / "bad.hxp.pas").string()));
  EXPECT_NE(bad.ScriptError, "");
  EXPECT_EQ(bad.Script, nullptr);
  // The failed script gets no row, so a later load compiles it again.
  EXPECT_EQ(shellOn("hxp.cache", "SELECT count(*) FROM plugcache"), "1");

  host.PurgeCache();
  EXPECT_EQ(shellOn("hxp.cache", "SELECT count(*) FROM plugcache"), "0");
  clearLog();
  host.Load("hxp.pas");
  EXPECT_EQ(log(), "g");
}

// Encrypted plugins, units and includes that are cut off are left out with their error, never listed.
TEST_F(PluginUnitTest, AnEmptyCacheFileLeftByAnEndedRunIsMadeAgain) {
  writeScript("good.hxp.pas", plugin("g", "Good", "Good", "", ""));
  { std::ofstream(data_ / "hxp.cache", std::ios::binary); }
  // SQLite opens a file of no bytes as a database without tables, so the presence of hxp.cache
  // does not mean that plugcache is there.
  StubPlugins host;
  host.Load("hxp.pas");
  EXPECT_EQ(joined(host.integrated), "Good");
  EXPECT_EQ(shellOn("hxp.cache", "SELECT label FROM plugcache"), "Good");
}

TEST_F(PluginUnitTest, DamagedEncryptedScriptsAreNotListed) {
  RegisterScriptDecrypt();
  auto cut = [](const std::string& text) {
    std::string bytes = ScriptEncrypt(text, "pw");
    bytes.resize(bytes.size() - 5);
    return bytes;
  };
  writeScript("main.hxp.pas", cut(plugin("m", "Main", "Main", "", "")));
  writeScript("lib.pas", cut("unit lib;\ninterface\nfunction Cap: string;\nimplementation\n"
                             "function Cap: string; begin Result := 'U'; end;\nend."));
  writeScript("useslib.hxp.pas",
              "uses lib;\nfunction PluginCaption: string; begin Result := Cap; end;\nbegin end.");
  writeScript("inc.inc", cut("function Cap: string; begin Result := 'I'; end;"));
  writeScript("incl.hxp.pas",
              "{$I inc.inc}\nfunction PluginCaption: string; begin Result := Cap; end;\nbegin end.");
  // A whole encrypted script still loads, which shows that the others fail from the five missing
  // bytes. The plain useslib and incl fail through the unit and the include they pull in.
  writeScript("good.hxp.pas", ScriptEncrypt(plugin("g", "Good", "Good", "", ""), "pw"));
  StubPlugins host;
  host.Load("hxp.pas");
  EXPECT_EQ(joined(host.integrated), "Good");
  for (const char* name : {"main.hxp.pas", "useslib.hxp.pas", "incl.hxp.pas"}) {
    SCOPED_TRACE(name);
    TPluginRec plg(&host);
    EXPECT_FALSE(plg.Load((data_ / "script" / name).string()));
    EXPECT_NE(plg.ScriptError, "");
    EXPECT_NE(plg.ScriptError.find("The encrypted script cannot be read"), std::string::npos)
        << plg.ScriptError;
  }
}

// DOS years count from 1980, and seconds are halved: 59 / 2 = 29, which reads back as 58.
TEST_F(PluginUnitTest, DosStampPacksLocalTime) {
  ScopedTimeZone berlin("Europe/Berlin");
  // 1999-12-31 23:59:59 UTC is 2000-01-01 00:59:59 in Berlin: year 20, month 1, day 1; 0:59:58.
  EXPECT_EQ(DosStamp(946684799), ((20 << 9 | 1 << 5 | 1) << 16) | (0 << 11 | 59 << 5 | 29));
  EXPECT_EQ(FileAgeDos((data_ / "none.hxp.pas").string()), -1);
}

class ScopedLanguage {
 public:
  explicit ScopedLanguage(const char* value) {
    // Copied at once, as setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("LANGUAGE"))
      old_ = old;
    setenv("LANGUAGE", value, 1);
  }
  ~ScopedLanguage() {
    if (old_)
      setenv("LANGUAGE", old_->c_str(), 1);
    else
      unsetenv("LANGUAGE");
  }

 private:
  // Empty when the variable was not set at all, so that the destructor removes it instead of
  // setting it.
  std::optional<std::string> old_;
};

TEST_F(PluginUnitTest, GroupsToolBarAndPopUpFromTheListFilesAndTheIniBeside) {
  // Lines match a script whatever the case and slash direction, with or without the leading script
  // folder. A line without a bar, like NoBar, still adds a group of that name.
  StringToFile("script\\tools\\x.hxp.pas | Tools\\Deep \r\nY.hxp.pas|Other\r\nNoBar\r\n",
               (data_ / "plgroup.hxp.txt").string());
  StringToFile("Script\\Tools\\X.hxp.pas\r\n", (data_ / "pltool.hxp.txt").string());
  StringToFile("z.hxp.pas\r\n", (data_ / "plpopup.hxp.txt").string());
  // de_AT picks the key ending in _de; fr_FR finds no key of its own and falls to the plain one.
  StringToFile("[info]\nDefaultPluginGroup=General\nDefaultPluginGroup_de=Allgemein\n",
               (data_ / "script" / "z.hxp.ini").string());
  fs::create_directories(data_ / "script" / "Tools");
  StringToFile("[info]\nDefaultPluginGroup=Fallback\n", (data_ / "script" / "Tools" / "x.hxp.ini").string());
  StubPlugins host;
  host.LoadFiles("hxp.pas");
  auto rec = [&](const std::string& rel) {
    auto p = std::make_unique<TPluginRec>(&host);
    p->PluginSource = (data_ / "script" / rel).string();
    return p;
  };
  struct Case {
    const char* file;
    const char* language;
    const char* group;
    bool tool, popup;
  };
  const Case cases[] = {
      {"Tools/X.hxp.pas", "de_AT", "Tools\\Deep", true, false},  // the list line wins over the ini
      {"z.hxp.pas", "de_AT", "Allgemein", false, true},
      {"z.hxp.pas", "fr_FR", "General", false, true},
      {"w.hxp.pas", "de_AT", "Unsorted Plugins", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.language);
    ScopedLanguage lang(c.language);
    auto p = rec(c.file);
    EXPECT_EQ(host.GetGroup(*p), c.group);
    EXPECT_EQ(host.GetTool(*p), c.tool);
    EXPECT_EQ(host.GetPopup(*p), c.popup);
  }
  // The groups come from the list file, plus the starred one for unsorted plugins; General and
  // Allgemein, known only from an ini, are not among them.
  std::string groups;
  for (const auto& [name, unsorted] : host.GetGroups())
    groups += name + (unsorted ? "*" : "") + ";";
  EXPECT_EQ(groups, "NoBar;Other;Tools\\Deep;Unsorted Plugins*;");
}

}  // namespace
}  // namespace hx::test
