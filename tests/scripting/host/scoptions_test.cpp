#include "scripting/host/scoptions.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempenv.h"

namespace hx {
namespace {

using namespace std::string_literals;

TSCOList Read(const std::string& text) {
  TSCOList l;
  l.LoadFromText(text);
  return l;
}

struct Opt {
  std::string name, value, hint;
  bool operator==(const Opt&) const = default;
};

std::vector<Opt> Options(const TSCOList& l) {
  std::vector<Opt> out;
  for (int i = 0; i < l.Count(); ++i)
    out.push_back({l.GetItem(i).OptionName, l.GetItem(i).OptionValue, l.GetItem(i).OptionHint});
  return out;
}

void PrintTo(const Opt& o, std::ostream* os) {
  *os << o.name << "='" << o.value << "' //" << o.hint;
}

TEST(ScriptOptions, ReadsTheConstSection) {
  const struct {
    const char* what;
    std::string text;
    std::vector<Opt> expected;
  } cases[] = {
      {"header lines are skipped, hints keep their blank",
       "// Options of my plugin\r\nvar x: Integer;\r\nCONST\r\n  Name = 'value'; // the hint\r\n  Empty = "
       "'';\r\n",
       {{"Name", "value", " the hint"}, {"Empty", "", ""}}},
      {"doubled and #nn quotes",
       "const\n  Q = 'it''s';\n  R = 'a'#39'b';\n",
       {{"Q", "it's", ""}, {"R", "a'b", ""}}},
      {"a comment on the next line is no hint",
       "const\r\n  A = 'x';\r\n  // not A's\r\n  B = 'y'; {braces}\r\n",
       {{"A", "x", ""}, {"B", "y", "{braces}"}}},
      {"only the first comment is the hint", "const\r\n  A = 'x'; {one} // two\r\n", {{"A", "x", "{one}"}}},
      {"non-string values",
       "const\r\n  N = 12;\r\n  T = True;\r\n",
       {{"N", "", ""}, {"True", "", ""}}},  // True is taken as the name
      {"const with the first option on its line", "const A = 'x';\r\n", {{"A", "x", ""}}},
      {"indented const", "  const\r\n  A = 'x';\r\n", {{"A", "x", ""}}},
      {"utf-8 byte-order mark",
       "\xEF\xBB\xBF"
       "const\r\n  A = '\xC4\x8D';\r\n",
       {{"A", "\xC4\x8D", ""}}},
      {"utf-16 byte-order mark",
       "\xFF\xFE"
       "c\0o\0n\0s\0t\0\r\0\n\0A\0=\0'\0\x0D\x01'\0;\0"s,
       {{"A", "\xC4\x8D", ""}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Options(Read(c.text)), c.expected);
  }
}

TEST(ScriptOptions, WriteReadCycleKeepsTheText) {
  const std::string text = "const\r\n  A = 'it''s'; // the hint\r\n  B = 'v';\r\n  C = ''; //x\r\n";
  TSCOList l = Read(text);
  EXPECT_EQ(l.GetItem(0).OptionValue, "it's");
  EXPECT_EQ(l.GetText(), text);
  EXPECT_EQ(TSCOList().GetText(), "");
}

// A value with line breaks (read from #13#10 in a default file) and a block-comment hint over two lines are
// written so that the file still reads back as the same options.
TEST(ScriptOptions, LineBreaksInValuesAndHintsKeepTheFileWhole) {
  TSCOList l = Read("const\r\n  A = 'one'#13#10'two'; { a hint\r\nB = 'injected'; }\r\n");
  ASSERT_EQ(Options(l), (std::vector<Opt>{{"A", "one\r\ntwo", "{ a hint\r\nB = 'injected'; }"}}));
  const std::string text = l.GetText();
  EXPECT_EQ(text, "const\r\n  A = 'one'#13#10'two'; //{ a hint  B = 'injected'; }\r\n");
  EXPECT_EQ(Options(Read(text)), (std::vector<Opt>{{"A", "one\r\ntwo", "{ a hint  B = 'injected'; }"}}));
}

TEST(ScriptOptions, MergeKeepsUserValuesAddsNewDropsGone) {
  TSCOList config = Read("const\r\n  C = 'w';\r\n  A = 'z';\r\n  a = 'lower';\r\n");
  const TSCOList defaults = Read("const\r\n  A = 'x'; // first\r\n  B = 'y';\r\n");
  config.Merge(defaults);
  EXPECT_EQ(Options(config), (std::vector<Opt>{{"A", "z", ""}, {"B", "y", ""}}));
  EXPECT_EQ(config.IndexOfName("B"), 1);
  EXPECT_EQ(config.IndexOfName("b"), -1);

  TSCOList empty;
  empty.Merge(defaults);
  EXPECT_EQ(empty.GetText(), defaults.GetText());
}

TEST(ScriptOptions, FilesMissingEmptyAndSaved) {
  test::TempEnv env;
  TSCOList l = Read("const\r\n  A = 'x';\r\n");
  l.LoadFromFile((env.root() / "missing.config.pas").string());
  EXPECT_EQ(l.Count(), 0);

  const auto path = env.writeFile("s.config.pas", "const\r\n  A = 'x'; // h\r\n").string();
  l.LoadFromFile(path);
  l.GetItem(0).OptionValue = "new 'one'";
  l.SaveToFile(path);
  EXPECT_EQ(test::ReadFileBytes(path), "const\r\n  A = 'new ''one'''; // h\r\n");

  TSCOList().SaveToFile(path);
  EXPECT_EQ(test::ReadFileBytes(path), "");
  l.LoadFromFile(path);
  EXPECT_EQ(l.Count(), 0);
}

}  // namespace
}  // namespace hx
