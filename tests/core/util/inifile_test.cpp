#include "core/util/inifile.h"

#include <gtest/gtest.h>

#include "tests/support/fulldisk.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

const char* kFile =
    "\xEF\xBB\xBF; a comment that is dropped\r\n"
    "[Harlix]\r\n"
    "  Debug = 1 \r\n"
    "owner=Jan Nov\xC3\xA1k\r\n"
    "unknownKey=kept\r\n"
    "empty=\r\n"
    "hex=0x1F\r\n"
    "neg=$FFFFFFFF\r\n"
    "bad=12a\r\n"
    "float=2.5\r\n"
    "lineWithoutEquals\r\n"
    "\r\n"
    "[map]\n"
    "refresh=0\n"
    "[harlix]\n"
    "late=yes\n";

TEST(IniFile, ReadsAsTheStoredFilesExpect) {
  TMemIniFile ini;
  ini.SetText(kFile);
  EXPECT_TRUE(ini.ReadBool("HARLIX", "debug", false));
  EXPECT_EQ(ini.ReadString("harlix", "OWNER", ""), "Jan Nov\xC3\xA1k");
  EXPECT_EQ(ini.ReadString("harlix", "empty", "def"), "");  // present: empty, not the default
  EXPECT_EQ(ini.ReadString("harlix", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("harlix", "hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("harlix", "neg", 0), -1);
  EXPECT_EQ(ini.ReadInteger("harlix", "bad", 7), 7);
  EXPECT_EQ(ini.ReadInteger("harlix", "empty", 7), 7);
  EXPECT_TRUE(ini.ReadBool("harlix", "bad", true));  // not a number: the default
  EXPECT_FALSE(ini.ReadBool("harlix", "bad", false));
  EXPECT_DOUBLE_EQ(ini.ReadFloat("harlix", "float", 0), 2.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("harlix", "owner", 1.5), 1.5);
  EXPECT_EQ(ini.ReadInteger("map", "refresh", 30), 0);
  // A repeated section header continues the first one.
  EXPECT_EQ(ini.ReadString("harlix", "late", ""), "yes");
  EXPECT_TRUE(ini.SectionExists("MAP"));
  EXPECT_FALSE(ini.SectionExists("mapx"));
  EXPECT_TRUE(ini.ValueExists("harlix", "Empty"));

  std::vector<std::string> list;
  ini.ReadSections(list);
  EXPECT_EQ(list, (std::vector<std::string>{"Harlix", "map"}));
  ini.ReadSection("harlix", list);
  EXPECT_EQ(list, (std::vector<std::string>{"Debug", "owner", "unknownKey", "empty", "hex", "neg", "bad",
                                            "float", "late"}));
  ini.ReadSectionValues("map", list);
  EXPECT_EQ(list, (std::vector<std::string>{"refresh=0"}));
}

TEST(IniFile, RoundTripKeepsUnknownKeysAndOrder) {
  TempEnv env;
  auto path = env.writeFile("data/harlix.ini", kFile);
  {
    TMemIniFile ini(path.string());
    ini.WriteBool("harlix", "DEBUG", false);  // replaced in place, original spelling of the key kept
    ini.WriteInteger("map", "x", 220);
    ini.WriteString("new", "a", "b");
    ini.WriteFloat("harlix", "float", 0.1);
    ini.DeleteKey("harlix", "hex");
    ini.EraseSection("nothing");
    ASSERT_TRUE(ini.UpdateFile());
  }
  EXPECT_EQ(ReadFileBytes(path),
            "\xEF\xBB\xBF"
            "[Harlix]\r\nDebug=0\r\nowner=Jan Nov\xC3\xA1k\r\nunknownKey=kept\r\nempty=\r\nneg=$FFFFFFFF\r\n"
            "bad=12a\r\nfloat=0.1\r\nlineWithoutEquals\r\nlate=yes\r\n\r\n"
            "[map]\r\nrefresh=0\r\nx=220\r\n\r\n"
            "[new]\r\na=b\r\n\r\n");
  TMemIniFile again(path.string());
  again.EraseSection("HARLIX");
  std::vector<std::string> list;
  again.ReadSections(list);
  EXPECT_EQ(list, (std::vector<std::string>{"map", "new"}));

  TMemIniFile missing((env.root() / "none.ini").string());
  EXPECT_FALSE(missing.SectionExists("x"));
  TMemIniFile unwritable((env.root() / "no/such/dir/x.ini").string());
  unwritable.WriteString("a", "b", "c");
  EXPECT_FALSE(unwritable.UpdateFile());
}

// A value from outside (an account name of the service) may hold line breaks: written as they stand they
// would end the key and start keys or sections of their own, such as the programs run at start.
TEST(IniFile, LineBreaksInAValueCannotAddKeysOrSections) {
  TempEnv env;
  auto path = env.writeFile("data/harlix.ini", "[harlix]\r\nGA=1\r\n");
  {
    TMemIniFile ini(path.string());
    ini.WriteString("harlix", "owner", "Jan\r\n[RunApp]\r\nprog1=/tmp/evil\nGA=0\rx");
    ini.WriteString("two\nlines", "key\r\nGA", "v");
    EXPECT_EQ(ini.ReadString("harlix", "owner", ""), "Jan\r\n[RunApp]\r\nprog1=/tmp/evil\nGA=0\rx")
        << "in memory the value stays as written";
    ASSERT_TRUE(ini.UpdateFile());
  }
  TMemIniFile again(path.string());
  std::vector<std::string> sections;
  again.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"harlix", "two lines"}));
  std::vector<std::string> keys;
  again.ReadSection("harlix", keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"GA", "owner"}));
  EXPECT_EQ(again.ReadString("harlix", "owner", ""), "Jan  [RunApp]  prog1=/tmp/evil GA=0 x");
  EXPECT_EQ(again.ReadString("two lines", "key  GA", ""), "v");
  EXPECT_TRUE(again.ReadBool("harlix", "GA", false));
}

// A disk that fills up during UpdateFile leaves the old file whole (the settings file, filter files, the
// registry store).
TEST(IniFile, AnUpdateOntoAFullDiskKeepsTheOldFile) {
  TempEnv env;
  auto path = env.writeFile("data/harlix.ini", kFile);
  TMemIniFile ini(path.string());
  ini.WriteString("new", "a", "b");
  {
    ScopedFullDisk full;
    EXPECT_FALSE(ini.UpdateFile());
  }
  EXPECT_EQ(ReadFileBytes(path), kFile);
}

TEST(IniFile, StringListsWithCountAndNumberedKeys) {
  TMemIniFile ini;
  IniSaveStrings(ini, {"a", "b", "c"}, "filter", "Poly");
  IniSaveStrings(ini, {"x"}, "filter", "Poly");
  std::vector<std::string> list{"stale"};
  IniLoadStrings(ini, list, "filter", "poly");
  EXPECT_EQ(list, (std::vector<std::string>{"x"}));
  // Keys of the former, longer list stay in place.
  EXPECT_EQ(ini.ReadString("filter", "Poly2", ""), "c");
  IniLoadStrings(ini, list, "filter", "none");
  EXPECT_TRUE(list.empty());
  // A count beyond the section's keys (a damaged file) gives no more items than the section has keys; missing
  // items within that read empty.
  ini.SetText("[f]\r\nPCount=2000000000\r\nP0=a\r\nP2=c\r\n");
  IniLoadStrings(ini, list, "f", "P");
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "c"}));
}

}  // namespace
}  // namespace hx::test

namespace hx::test {
namespace {

TEST(IniFile, CaseSensitiveNamesCanBeSwitchedOn) {
  TMemIniFile ini;
  ini.SetText("[Sec]\r\nKey=1\r\n");
  EXPECT_EQ(ini.ReadString("SEC", "key", "-"), "1");
  ini.SetCaseSensitive(true);
  EXPECT_EQ(ini.ReadString("SEC", "key", "-"), "-");
  EXPECT_EQ(ini.ReadString("Sec", "Key", "-"), "1");
  ini.WriteString("Sec", "KEY", "2");
  ini.WriteString("SEC", "Key", "3");
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"Sec", "SEC"}));
  ini.SetCaseSensitive(false);
  EXPECT_EQ(ini.ReadString("sec", "key", "-"), "1");  // the first of the names that now match
}

}  // namespace
}  // namespace hx::test
