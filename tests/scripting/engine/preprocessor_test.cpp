// The pre-processor: includes through the hook, conditionals, defines with dots, the hook for unknown
// directives, and positions mapped back to the file they came from.

#include "scripting/engine/preprocessor.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/engine/pascalrun.h"

namespace {

struct Files {
  std::map<std::string, std::string> files;
  std::vector<std::pair<std::string, std::string>> asked;  // (including file, name)
  void attach(pse::PreProcessor& p) {
    p.onNeedFile = [this](pse::PreProcessor&, const std::string& including, std::string& name,
                          std::string& text) {
      asked.push_back({including, name});
      auto it = files.find(name);
      if (it == files.end())
        return false;
      name = "/lib/" + name;  // the hook may name the path it found
      text = it->second;
      return true;
    };
  }
};

TEST(PreProcessor, IncludesKeepPositionsOfTheirOwnFile) {
  Files f;
  f.files["a.inc"] = "x := 1;\n{$I b.inc}\ny := 2;";
  f.files["b.inc"] = "\n  z := 3;";
  pse::PreProcessor p;
  f.attach(p);
  p.mainFileName = "main.pas";
  p.mainText = "begin\n  {$I a.inc}\n  w := 4;\nend.";
  std::string out;
  ASSERT_TRUE(p.process(out)) << p.error();
  auto at = [&](const std::string& needle, const char* file, int row, int col) {
    auto off = out.find(needle);
    ASSERT_NE(std::string::npos, off) << needle;
    std::string fn;
    std::int32_t r = 0, c = 0;
    ASSERT_TRUE(p.mapPosition(static_cast<std::uint32_t>(off), fn, r, c));
    EXPECT_EQ(file, fn) << needle;
    EXPECT_EQ(row, r) << needle;
    EXPECT_EQ(col, c) << needle;
  };
  at("x :=", "/lib/a.inc", 1, 1);
  at("z :=", "/lib/b.inc", 2, 3);
  at("y :=", "/lib/a.inc", 3, 1);
  at("w :=", "main.pas", 3, 3);
  at("end.", "main.pas", 4, 1);
  ASSERT_EQ(2u, f.asked.size());
  EXPECT_EQ(std::make_pair(std::string("/lib/a.inc"), std::string("b.inc")), f.asked[1]);
  // The file as an index into fileNames() names the same file.
  std::int32_t file = -1, r = 0, c = 0;
  ASSERT_TRUE(p.mapPosition(static_cast<std::uint32_t>(out.find("z :=")), file, r, c));
  ASSERT_GE(file, 0);
  EXPECT_EQ("/lib/b.inc", p.fileNames()[static_cast<size_t>(file)]);
  // The output as a view is the same text, kept by the pre-processor.
  std::string_view view;
  ASSERT_TRUE(p.process(view)) << p.error();
  EXPECT_EQ(out, view);
  EXPECT_NE(p.mainText.data(), view.data());
}

// Without a directive the output is the main text itself; positions map by its own line ends (LF, CR LF, CR).
TEST(PreProcessor, TextWithoutDirectivesIsPassedAsItIs) {
  struct Case {
    const char* text;
    const char* needle;
    int row, col;
  };
  const Case cases[] = {
      {"begin\n  x := 1;\nend.", "x :=", 2, 3},
      {"begin\r\n  x := 1;\r\nend.", "end.", 3, 1},
      {"begin\r  x := 1;\rend.", "x :=", 2, 3},
      {"{ no directive }\n\n\n    y", "y", 4, 5},
  };
  for (const Case& k : cases) {
    pse::PreProcessor p;
    p.mainFileName = "m.pas";
    p.mainText = k.text;
    std::string_view view;
    ASSERT_TRUE(p.process(view)) << p.error();
    EXPECT_EQ(p.mainText.data(), view.data()) << k.text;
    std::string file;
    std::int32_t r = 0, c = 0;
    ASSERT_TRUE(p.mapPosition(static_cast<std::uint32_t>(view.find(k.needle)), file, r, c)) << k.text;
    EXPECT_EQ("m.pas", file);
    EXPECT_EQ(k.row, r) << k.text;
    EXPECT_EQ(k.col, c) << k.text;
  }
}

TEST(PreProcessor, ConditionalsAndDottedDefinesAreCaseInsensitive) {
  pse::PreProcessor p;
  p.mainFileName = "m.pas";
  p.addDefine("HXVER_1.2.3");
  p.mainText =
      "{$IFDEF hxver_1.2.3}A{$ELSE}B{$ENDIF}"
      "{$IFNDEF X}{$DEFINE X}C{$ENDIF}"
      "{$IFDEF X}D{$IFDEF Y}E{$ELSE}F{$ENDIF}{$ENDIF}"
      "{$UNDEF x}{$IFDEF X}G{$ENDIF}"
      "{$IFDEF NOPE}{$DEFINE Z}{$I missing.inc}{$ENDIF}{$IFDEF Z}H{$ENDIF}";
  std::string out;
  ASSERT_TRUE(p.process(out)) << p.error();
  std::string letters;
  for (char c : out)
    if (c != ' ')
      letters += c;
  EXPECT_EQ("ACDF", letters);
}

TEST(PreProcessor, UnknownDirectivesGoToTheHookWithTheBranchState) {
  pse::PreProcessor p;
  p.mainFileName = "m.pas";
  std::vector<std::string> seen;
  p.onProcessDirective = [&seen](pse::PreProcessor&, bool active, const std::string& name,
                                 const std::string& param, bool& handled) {
    seen.push_back(name + "(" + param + ")" + (active ? "+" : "-"));
    handled = name == "V";
  };
  p.mainText = "{$v 1.2}{$R+}{$IFDEF NO}{$V 9}{$ENDIF}x";
  std::string out;
  ASSERT_TRUE(p.process(out));
  EXPECT_EQ((std::vector<std::string>{"V(1.2)+", "R+()+", "V(9)-"}), seen);
  // A handled directive is blanked; one the hook leaves alone stays for the compiler to skip.
  EXPECT_EQ(std::string::npos, out.find("{$v"));
  EXPECT_NE(std::string::npos, out.find("{$R+}"));
}

TEST(PreProcessor, ErrorsEndInRowAndColumn) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"a\n  {$ENDIF}", "Unexpected {$ENDIF} at 2:3"},
      {"{$IFDEF A}\nx", "Missing {$ENDIF} at 1:1"},
      {"{$IFDEF A}{$ELSE}{$ELSE}{$ENDIF}", "Unexpected {$ELSE} at 1:18"},
      {"\n\n {$I nothere.inc}", "Unable to find file 'nothere.inc' at 3:2"},
  };
  for (const auto& c : cases) {
    pse::PreProcessor p;
    Files f;
    f.attach(p);
    p.mainFileName = "m.pas";
    p.mainText = c.text;
    std::string out;
    EXPECT_FALSE(p.process(out)) << c.text;
    EXPECT_EQ(c.message, p.error()) << c.text;
  }
}

TEST(PreProcessor, SelfIncludeStopsAtTheDepthLimit) {
  Files f;
  f.files["loop.inc"] = "{$I loop.inc}";
  pse::PreProcessor p;
  f.attach(p);
  p.mainFileName = "m.pas";
  p.mainText = "{$I loop.inc}";
  std::string out;
  EXPECT_FALSE(p.process(out));
  EXPECT_EQ("Too many nested include files at 1:1", p.error());
}

// Only a regular file of bounded size is included: a device such as /dev/zero never ends and a folder has no
// text; each is a compile error naming the file, through the include hook of the program runner.
TEST(PreProcessor, OnlyBoundedRegularFilesAreIncluded) {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "pse-include-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;
  std::ofstream(dir / "ok.inc") << "WriteLn('included');";
  ASSERT_EQ(symlink("/dev/zero", (dir / "zero.inc").c_str()), 0);
  fs::create_directory(dir / "folder.inc");
  std::ofstream(dir / "big.inc") << "//";
  fs::resize_file(dir / "big.inc", pse::PreProcessor::kMaxIncludeBytes + 1);
  struct Case {
    const char* include;
    const char* error;  // empty: compiles and runs
  } cases[] = {{"ok.inc", ""},
               {"zero.inc", "zero.inc' is not a regular file at 1:7"},
               {"folder.inc", "folder.inc' is not a regular file at 1:7"},
               {"big.inc", "big.inc' is larger than 16777216 bytes at 1:7"}};
  for (const Case& c : cases) {
    std::ofstream(dir / "main.pas") << "begin {$I " << c.include << "} end.";
    std::string out, err;
    const int rc = pse::RunPascalFile((dir / "main.pas").string(), out, err, false, 0, {});
    if (*c.error == 0) {
      EXPECT_EQ(rc, 0) << err;
      EXPECT_EQ(out, "included\n");
    } else {
      EXPECT_NE(rc, 0) << c.include;
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
