/*
 * Checks the message catalogue reader on bytes built in memory, then translation as a running
 * script sees it. The fixture fixes LANGUAGE and the data folder, and catalogues are written to a
 * locale folder beside the script's path, from where compiled scripts pick them up. Language, data
 * folder and current folder belong to the whole process, so they are saved and put back around
 * each fixture test.
 */
#include "scripting/host/scripttrans.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/base/appstate.h"
#include "scripting/host/geoscript.h"
#include "tests/support/mofile.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using test::makeMo;

TEST(MoCatalog, ReadsBothByteOrdersAndRefusesDamage) {
  // The entry with the empty key is the catalogue's header, which HeaderField searches. The byte
  // 0x04 joins a context to its message, so "File" and "Open" form one key.
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"", "Project-Id-Version: x\nLast-Translator: Ann <ann@example.org>\n"},
      {"Hello", "Hallo"},
      {"File\x04Open", "Datei öffnen"},
      {"one cache", "ein Cache"},
      {"untranslated", ""},
  };
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big endian" : "little endian");
    TMoCatalog cat;
    ASSERT_TRUE(cat.LoadFromBytes(makeMo(pairs, big)));
    ASSERT_NE(nullptr, cat.Find("Hello"));
    EXPECT_EQ("Hallo", *cat.Find("Hello"));
    EXPECT_EQ("Datei öffnen", *cat.Find("File\x04Open"));
    EXPECT_EQ(nullptr, cat.Find("untranslated"));  // an empty translation is none
    EXPECT_EQ(nullptr, cat.Find("missing"));
    EXPECT_EQ("Ann <ann@example.org>", cat.HeaderField("Last-Translator"));
  }
  std::string damaged = makeMo(pairs, false);
  // Garbage, a truncated string area, and a big-endian header whose tables lie far outside the bytes.
  std::string outside = "\xde\x12\x04\x95";
  // Sixteen bytes fill the four 32-bit fields after the magic number, so the count and both table
  // offsets read as 0xFFFFFFFF in either byte order, and adding to them in 32 bits would wrap
  // round.
  outside.append(16, '\xff');
  std::vector<std::string> bads;
  bads.push_back("not a catalogue at all");
  bads.push_back(damaged.substr(0, damaged.size() - 20));
  bads.push_back(outside);
  for (const std::string& bad : bads) {
    TMoCatalog cat;
    EXPECT_FALSE(cat.LoadFromBytes(bad));
    // A refused catalogue must stay empty, with no entries kept from the part that could be read.
    EXPECT_EQ(0u, cat.Count());
  }
}

class ScriptTranslationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* l = std::getenv("LANGUAGE");
    // Copied before setenv, which may invalidate the pointer; the flag tells an unset variable
    // from an empty one.
    savedLanguage_ = l ? l : "";
    hadLanguage_ = l != nullptr;
    setenv("LANGUAGE", "de_AT:en", 1);
    savedDataDir_ = DataDir();
    savedCwd_ = fs::current_path();
    DataDir() = env_.root().string();
  }
  void TearDown() override {
    if (hadLanguage_)
      setenv("LANGUAGE", savedLanguage_.c_str(), 1);
    else
      unsetenv("LANGUAGE");
    DataDir() = savedDataDir_;
    fs::current_path(savedCwd_);
  }
  test::TempEnv env_;
  std::string savedLanguage_, savedDataDir_;
  bool hadLanguage_ = false;
  fs::path savedCwd_;
};

TEST_F(ScriptTranslationTest, EachScriptTranslatesThroughItsOwnCatalogue) {
  // Two scripts in two folders, each with its own "default" catalogue (the region falls back to "de").
  env_.writeFile("a/locale/de/LC_MESSAGES/default.mo", makeMo({{"Hello", "Hallo A"}}, false));
  // Written in the other byte order, so both orders are also read from disk.
  env_.writeFile("b/locale/de/LC_MESSAGES/default.mo", makeMo({{"Hello", "Hallo B"}}, true));
  const std::string src =
      "function PluginCaption: string; begin Result := _('Hello') + '|' + _('Other') + '|' + "
      "getcurrenttextdomain + '|' + GetCurrentLanguage; end;";
  TGeoScript a, b;
  // Both scripts are compiled and prepared before either runs. If they shared one catalogue, the
  // later one would answer for both.
  ASSERT_TRUE(a.CompileStrings(src, (env_.root() / "a/x.hxp.pas").string())) << a.LastError;
  ASSERT_TRUE(b.CompileStrings(src, (env_.root() / "b/x.hxp.pas").string())) << b.LastError;
  ASSERT_TRUE(a.PrepareRun());
  ASSERT_TRUE(b.PrepareRun());
  // "Other" has no entry and comes back as it is; the language is still reported as de_AT although
  // the catalogue lies under "de".
  EXPECT_EQ("Hallo A|Other|default|de_AT", a.RunFunction("PluginCaption"));
  EXPECT_EQ("Hallo B|Other|default|de_AT", b.RunFunction("PluginCaption"));

  // A script without a file name binds no domain.
  TGeoScript c;
  ASSERT_TRUE(c.CompileStrings(src, ""));
  EXPECT_EQ("", c.TransDomain);
  ASSERT_TRUE(c.PrepareRun());
  EXPECT_EQ("Hello|Other|default|de_AT", c.RunFunction("PluginCaption"));
}

}  // namespace
}  // namespace hx
