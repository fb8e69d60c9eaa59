/*
 * Checks the reader of form files and the parser of the component text they carry. ReadFormFile
 * expects a marker line, a count, that many key=value lines and then the component text. It
 * reports an unacceptable header through accepted, whereas malformed component text raises
 * FormTextError. ParseFormText takes component text alone and returns a tree of objects, whose
 * properties the tests look up with Find. Rows of a table run in one loop, with SCOPED_TRACE
 * naming the row that failed.
 */
#include "scripting/forms/formtext.h"

#include <gtest/gtest.h>

#include <string>

namespace hx::forms {
namespace {

using namespace std::string_literals;
using Kind = FormValue::Kind;

// The component text the designer writes for a dialog with one button.
const std::string kComponents =
    "object Designer: TJvDesignPanel\r\n"
    "  Left = 0\r\n"
    "  Caption = 'panel'\r\n"
    "  object Button1: TButton\r\n"
    "    Left = 8\r\n"
    "    Caption = 'OK'\r\n"
    "  end\r\n"
    "end\r\n";

// Nothing is put between the two parts, so the header must end in a line break for the component
// text to start on a line of its own.
std::string File(const std::string& header) {
  return header + kComponents;
}

// A refused header yields the defaults, which is why the refused rows all expect form, 300 by 300
// and no controls. An accepted header starts from the same defaults and replaces what its key
// lines validly give: height=abc leaves the height at 300.
TEST(FormFile, HeaderRules) {
  const struct {
    const char* what;
    std::string bytes;
    bool accepted;
    std::string name;
    int width, height;
    // Objects directly inside the outermost one. That outer panel stands for the form itself, so
    // kComponents counts 1, for Button1.
    size_t controls;
  } cases[] = {
      {"designer's header",
       File("HARLIXFORM\r\n6\r\nversion=1\r\nname=Dlg\r\ncaption=Hello\r\nwidth=400\r\nheight=200\r\ndpi="
            "96\r\n"),
       true, "Dlg", 400, 200, 1},
      {"header word in lower case", File("harlixform\r\n1\r\nname=Dlg\r\n"), false, "form", 300, 300, 0},
      {"header word with a trailing blank", File("HARLIXFORM \r\n1\r\nname=Dlg\r\n"), false, "form", 300, 300,
       0},
      {"a single line", "HARLIXFORM\r\n", false, "form", 300, 300, 0},
      {"fewer lines than the count asks", "HARLIXFORM\r\n5\r\nname=Dlg\r\nwidth=10\r\n", false, "form", 300,
       300, 0},
      {"empty file", "", false, "form", 300, 300, 0},
      // A count that is no number reads 0: the key lines are then taken for component text.
      {"count no number", File("HARLIXFORM\r\nsix\r\n"), true, "form", 300, 300, 1},
      {"keys by three letters in any case, the later wid wins",
       File("HARLIXFORM\r\n4\r\nNAMe=Dlg\r\nwidth=400\r\nWIDTHX=500\r\nheight=abc\r\n"), true, "Dlg", 500,
       300, 1},
      {"key line without = is its own value", File("HARLIXFORM\r\n1\r\nname\r\n"), true, "name", 300, 300, 1},
      {"value after the first =", File("HARLIXFORM\r\n1\r\nname=a=b\r\n"), true, "a=b", 300, 300, 1},
      {"utf-8 byte-order mark at the start of the file",
       "\xEF\xBB\xBFHARLIXFORM\r\n1\r\nname=Dlg\r\n" + kComponents, true, "Dlg", 300, 300, 1},
      {"utf-8 byte-order mark before the component text",
       "HARLIXFORM\r\n1\r\nname=Dlg\r\n\xEF\xBB\xBF" + kComponents, true, "Dlg", 300, 300, 1},
      {"lf line ends",
       "HARLIXFORM\n1\nname=Dlg\nobject Designer: TJvDesignPanel\n  object B: TButton\n  end\nend\n", true,
       "Dlg", 300, 300, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormFile f = ReadFormFile(c.bytes);
    EXPECT_EQ(f.accepted, c.accepted);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(f.width, c.width);
    EXPECT_EQ(f.height, c.height);
    // The root is a TForm whether or not the file was accepted, although the component text calls
    // the outer object a TJvDesignPanel.
    EXPECT_EQ(f.root.className, "TForm");
    EXPECT_EQ(f.root.children.size(), c.controls);
    // The design panel's own property lines never reach the form.
    EXPECT_TRUE(f.root.properties.empty());
  }
}

TEST(FormFile, CaptionAndDpi) {
  FormFile f = ReadFormFile(File("HARLIXFORM\r\n2\r\ncaption=Hi there\r\ndpi=120\r\n"));
  EXPECT_EQ(f.caption, "Hi there");
  EXPECT_EQ(f.dpi, 120);
  // Unlike width and height, which fall back to 300, caption and dpi are optionals: an absent or
  // unreadable value stays empty, so a caller can tell it from one that was set.
  FormFile g = ReadFormFile(File("HARLIXFORM\r\n1\r\ndpi=many\r\n"));
  EXPECT_FALSE(g.caption);
  EXPECT_FALSE(g.dpi);  // the screen's own
}

TEST(FormFile, FormWithoutControlsEnds) {
  // Nothing below the header holds "object" past the first line: the reader must stop, not search on.
  for (std::string rest : {""s, "object Designer: TJvDesignPanel\r\n  Left = 0\r\nend\r\n"s,
                           "object Designer: TJvDesignPanel\r\n"s}) {
    SCOPED_TRACE(rest);
    // The last text has no end line, which ParseFormText would refuse. Here it still has to give
    // an accepted form without controls.
    FormFile f = ReadFormFile("HARLIXFORM\r\n1\r\nname=Empty\r\n" + rest);
    EXPECT_TRUE(f.accepted);
    EXPECT_EQ(f.name, "Empty");
    EXPECT_TRUE(f.root.children.empty());
  }
}

TEST(FormFile, OldPngClassNameIsRenamed) {
  // The class name inside picture data is preceded by its length, so renaming must change that
  // byte too: 0A in the text becomes 09 for the nine letters of TPngImage. The bytes after the
  // name stay as they were.
  FormFile f = ReadFormFile(
      "HARLIXFORM\r\n0\r\nobject Designer: TJvDesignPanel\r\n  object Image1: TImage\r\n    Picture.Data = "
      "{\r\n"
      "      0A54504E474F626A656374 89504E47}\r\n  end\r\nend\r\n");
  ASSERT_EQ(f.root.children.size(), 1u);
  // Property names are found without regard to case: the text spells this one Picture.Data.
  const FormValue* data = f.root.children[0].Find("picture.data");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->kind, Kind::Binary);
  EXPECT_EQ(data->text, "\x09TPngImage\x89PNG");
}

TEST(FormFile, MalformedComponentTextThrows) {
  // The header is valid here, so the fault in the component text surfaces as an exception and not
  // as accepted = false.
  EXPECT_THROW(
      ReadFormFile("HARLIXFORM\r\n0\r\nobject D: TJvDesignPanel\r\n  object B: TButton\r\n    Left = \r\n"),
      FormTextError);
}

TEST(FormText, ReadsEveryValueKind) {
  FormObject o = ParseFormText(
      "object Form1: TForm\n"
      "  Left = -12\n"
      "  Scale = 1.5\n"
      "  Rate = 2.25c\n"
      "  Caption = 'It''s'#13#10'x'#$263A\n"
      "  Hint = 'a' +\n"
      "    'b'\n"
      "  Empty = ''\n"
      "  Color = clBtnFace\n"
      "  Font.Style = [fsBold, fsItalic]\n"
      "  Anchors = []\n"
      "  Items.Strings = (\n"
      "    'one'\n"
      "    'two')\n"
      "  Data = {\n"
      "    00FF 7a}\n"
      "  Columns = <\n"
      "    item\n"
      "      Width = 40\n"
      "      Title.Caption = 'Name'\n"
      "    end\n"
      "    item\n"
      "    end>\n"
      "  object Panel1: TPanel\n"
      "    object Edit1: TEdit\n"
      "      Text = 'inner'\n"
      "    end\n"
      "  end\n"
      "  object TLabel\n"
      "  end\n"
      "end\n");
  EXPECT_EQ(o.name, "Form1");
  EXPECT_EQ(o.className, "TForm");
  // Throws when a property is missing, so the test fails with the property's name instead of
  // dereferencing a null pointer.
  auto at = [&](const char* name) -> const FormValue& {
    const FormValue* v = o.Find(name);
    if (!v)
      throw std::runtime_error(std::string("missing ") + name);
    return *v;
  };
  EXPECT_EQ(at("Left").kind, Kind::Integer);
  EXPECT_EQ(at("Left").integer, -12);
  EXPECT_EQ(at("Scale").kind, Kind::Float);
  EXPECT_DOUBLE_EQ(at("Scale").number, 1.5);
  // The type letter behind a float is kept apart from the number: 2.25c gives 'c' and 2.25.
  EXPECT_EQ(at("Rate").floatSuffix, 'c');
  EXPECT_DOUBLE_EQ(at("Rate").number, 2.25);
  // Quoted runs and character codes join without a separator. A doubled quote gives one quote,
  // #13#10 are decimal codes, and #$263A is a hexadecimal one that is stored as the three UTF-8
  // bytes E2 98 BA.
  EXPECT_EQ(at("Caption").text, "It's\r\nx\xE2\x98\xBA");
  // A plus sign at the end of a line continues the string on the next one.
  EXPECT_EQ(at("Hint").text, "ab");
  EXPECT_EQ(at("Empty").kind, Kind::String);
  EXPECT_EQ(at("Empty").text, "");
  EXPECT_EQ(at("Color").kind, Kind::Identifier);
  EXPECT_EQ(at("Color").text, "clBtnFace");
  EXPECT_EQ(at("font.style").set, (std::vector<std::string>{"fsBold", "fsItalic"}));
  EXPECT_EQ(at("Anchors").kind, Kind::Set);
  EXPECT_TRUE(at("Anchors").set.empty());
  ASSERT_EQ(at("Items.Strings").list.size(), 2u);
  EXPECT_EQ(at("Items.Strings").list[1].text, "two");
  // The s suffix matters: the data starts with a zero byte, at which an ordinary literal would
  // end. Blanks between hex digits and the case of the digits make no difference.
  EXPECT_EQ(at("Data").text, "\x00\xFF\x7A"s);
  const FormValue& cols = at("Columns");
  EXPECT_EQ(cols.kind, Kind::Collection);
  ASSERT_EQ(cols.items.size(), 2u);
  ASSERT_EQ(cols.items[0].size(), 2u);
  EXPECT_EQ(cols.items[0][1].name, "Title.Caption");
  EXPECT_EQ(cols.items[0][1].value.text, "Name");
  // An item without properties still counts, so the positions of the items after it would hold.
  EXPECT_TRUE(cols.items[1].empty());
  ASSERT_EQ(o.children.size(), 2u);
  EXPECT_EQ(o.children[0].name, "Panel1");
  ASSERT_EQ(o.children[0].children.size(), 1u);
  EXPECT_EQ(o.children[0].children[0].Find("Text")->text, "inner");
  // An object line without a colon gives the class alone, and the name stays empty.
  EXPECT_EQ(o.children[1].name, "");
  EXPECT_EQ(o.children[1].className, "TLabel");
}

TEST(FormText, MalformedTextThrowsWithItsLine) {
  const struct {
    const char* what;
    const char* text;
    const char* line;
  } cases[] = {
      {"no end", "object A: TForm\n  Left = 1\n", "line 3"},
      {"unterminated string", "object A: TForm\n  Caption = 'abc\nend\n", "line 2"},
      {"odd hex digits", "object A: TForm\n  Data = {ABC}\nend\n", "line 2"},
      {"not hex", "object A: TForm\n  Data = {GG}\nend\n", "line 2"},
      {"missing value", "object A: TForm\n  Left =\nend\n", "line 2"},
      {"set without close", "object A: TForm\n  S = [a, \nend\n", "line 4"},
      {"collection without item", "object A: TForm\n  C = <\n  Width = 3 end>\nend\n", "line 3"},
      {"bad number", "object A: TForm\n  Left = 12x\nend\n", "line 2"},
      {"text after the end", "object A: TForm\nend\nobject B: TForm\nend\n", "line 3"},
      {"no object", "Left = 1\n", "line 1"},
      {"character code too large", "object A: TForm\n  C = #99999999\nend\n", "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseFormText(c.text);
      ADD_FAILURE() << "no error";
    } catch (const FormTextError& e) {
      EXPECT_NE(std::string(e.what()).find(c.line), std::string::npos) << e.what();
    }
  }
}

// Nesting deep enough to run the reader out of stack is refused as malformed; the nesting of real forms
// reads.
TEST(FormText, DeepNestingIsRefusedNotFollowedToTheEndOfTheStack) {
  // Repeats the opening and closing parts equally often, so the text is well formed at every depth
  // and depth alone can be the reason for a refusal. For example, depth 2 with "(", "1" and ")"
  // gives ((1)).
  auto nested = [](int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    for (int i = 0; i < depth; ++i)
      text += open;
    text += inner;
    for (int i = 0; i < depth; ++i)
      text += close;
    return text;
  };
  const struct {
    const char* what;
    std::string open, inner, close;
  } kinds[] = {
      {"lists", "(", "1", ")"},
      {"collections", "<item P = ", "1", " end>"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.what);
    // The limit itself is not pinned down: 20 levels must read and 100000 must be refused, so it
    // may be moved between the two.
    const std::string shallow = "object A: TForm\n  V = " + nested(20, k.open, k.inner, k.close) + "\nend\n";
    EXPECT_NO_THROW(ParseFormText(shallow));
    const std::string deep = "object A: TForm\n  V = " + nested(100000, k.open, k.inner, k.close) + "\nend\n";
    EXPECT_THROW(ParseFormText(deep), FormTextError);
  }
  // Objects nest by a different route than values, as children and not inside a property, so they
  // need the same pair of checks.
  EXPECT_NO_THROW(ParseFormText(nested(20, "object A: TPanel\n", "", "end\n")));
  EXPECT_THROW(ParseFormText(nested(100000, "object A: TPanel\n", "", "end\n")), FormTextError);
}

}  // namespace
}  // namespace hx::forms
