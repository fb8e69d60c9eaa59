/*
 * Checks that what the form writer produces is read back unchanged by ParseFormText and
 * ReadFormFile. Fixture files test it from text to objects and back to the same bytes, and an
 * object built by hand tests it the other way round. Because a writer and a reader could agree on
 * a wrong spelling, the second test also looks for exact pieces of the written text. The last test
 * covers the header written from default values.
 */
#include "scripting/forms/formwrite.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/tempenv.h"

namespace hx::forms {
namespace {

using namespace std::string_literals;
using Kind = FormValue::Kind;

// The form text below a form file's header lines.
std::string componentText(const std::string& file) {
  // Eight lines are skipped: the marker, the count and six key lines. Each must end in CR LF,
  // since the search steps over two characters per break. A fixture with another number of key
  // lines would be cut in the wrong place.
  size_t at = 0;
  for (int line = 0; line < 8; ++line)
    at = file.find("\r\n", at) + 2;
  return file.substr(at);
}

// The reader's fixtures were written in the platform's format: parsed and written again, every byte comes
// back, the header included.
TEST(FormWriter, RewritesTheFixtureFormsByteForByte) {
  for (const char* name : {"Dlg.hfm", "Views.hfm"}) {
    const std::string file = test::ReadFileBytes(test::SourceDir() / "tests/scripting/gui/fixtures" / name);
    const std::string text = componentText(file);
    EXPECT_EQ(WriteFormText(ParseFormText(text)), text) << name;
    const FormFile read = ReadFormFile(file);
    FormHeader h{read.name, read.caption.value_or(""), read.width, read.height, read.dpi.value_or(0)};
    // The component text is parsed separately because ReadFormFile turns the outer panel into a
    // TForm and drops its properties. Writing read.root would therefore not give the file back.
    EXPECT_EQ(WriteFormFile(h, ParseFormText(text)), file) << name;
  }
}

FormValue str(const std::string& s) {
  FormValue v;
  v.kind = Kind::String;
  v.text = s;
  return v;
}

// Every kind of value: written, read back, written again gives the same text, and the read values are the
// ones written.
TEST(FormWriter, EveryKindOfValueReadsBackAsWritten) {
  FormObject o{"Root", "TJvDesignPanel", {}, {}};
  // Takes the value by copy, so the variables below can be changed and added again. The order of
  // the calls fixes the indexes used further down: Lines.Strings is 12 and Panels is 15.
  auto add = [&](const std::string& name, FormValue v) { o.properties.push_back({name, std::move(v)}); };
  FormValue i;
  // The kind is left alone because a fresh FormValue is an Integer. The number is the lowest one
  // of 32 bits.
  i.integer = -2147483648LL;
  add("Left", i);
  add("Caption", str("It's \"quoted\"\ttab\r\nnew line"));
  add("Hint", str("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 and a stray byte \xE9"));
  add("Empty", str(""));
  add("Long", str(std::string(150, 'a') + "\xC3\xA9" + std::string(70, 'b')));
  FormValue f;
  f.kind = Kind::Float;
  // A whole number held as a float: written without decimals, it would read back as an Integer.
  f.number = 36925;
  add("Date", f);
  f.number = 0.1;
  f.floatSuffix = 's';
  add("Ratio", f);
  f.number = -1.25e-7;
  // Clears the suffix left over from Ratio, as f is reused.
  f.floatSuffix = 0;
  add("Small", f);
  FormValue id;
  id.kind = Kind::Identifier;
  id.text = "clBtnFace";
  add("Color", id);
  FormValue set;
  set.kind = Kind::Set;
  add("Anchors", set);
  set.set = {"akLeft", "akTop"};
  add("Style", set);
  FormValue list;
  list.kind = Kind::List;
  add("Items.Strings", list);
  list.list = {str("red"), str("gr'een"), str(""), i};
  add("Lines.Strings", list);
  FormValue bin;
  bin.kind = Kind::Binary;
  // The products pass 255 from b = 37 on, where 259 wraps to 3, so the data holds low and high
  // bytes, zero included.
  for (int b = 0; b < 70; ++b)
    bin.text.push_back(static_cast<char>(b * 7));
  add("Picture.Data", bin);
  FormValue col;
  col.kind = Kind::Collection;
  add("Columns", col);
  col.items = {{{"Caption", str("one")}, {"Width", i}}, {}};
  add("Panels", col);
  o.children.push_back({"Child", "TPanel", {{"Top", i}}, {{"", "TLabel", {{"Caption", str("x")}}, {}}}});

  const std::string text = WriteFormText(o);
  const FormObject back = ParseFormText(text);
  EXPECT_EQ(WriteFormText(back), text);
  // Must stop the test on a mismatch, because the loop indexes both vectors by the same k.
  ASSERT_EQ(back.properties.size(), o.properties.size());
  for (size_t k = 0; k < o.properties.size(); ++k) {
    const FormValue& a = o.properties[k].value;
    const FormValue& b = back.properties[k].value;
    EXPECT_EQ(back.properties[k].name, o.properties[k].name);
    EXPECT_EQ(b.kind, a.kind) << o.properties[k].name;
    EXPECT_EQ(b.text, a.text) << o.properties[k].name;
    EXPECT_EQ(b.integer, a.integer) << o.properties[k].name;
    // Compared exactly, not within a tolerance: the digits written must be enough to restore the
    // same double.
    EXPECT_EQ(b.number, a.number) << o.properties[k].name;
    EXPECT_EQ(b.floatSuffix, a.floatSuffix) << o.properties[k].name;
    EXPECT_EQ(b.set, a.set) << o.properties[k].name;
    // Sizes only. The contents are covered by the equal texts above and the two samples below.
    EXPECT_EQ(b.list.size(), a.list.size()) << o.properties[k].name;
    EXPECT_EQ(b.items.size(), a.items.size()) << o.properties[k].name;
  }
  EXPECT_EQ(back.properties[12].value.list[1].text, "gr'een");
  EXPECT_EQ(back.properties[15].value.items[0][0].value.text, "one");
  ASSERT_EQ(back.children.size(), 1u);
  EXPECT_EQ(back.children[0].children[0].className, "TLabel");
  EXPECT_TRUE(back.children[0].children[0].name.empty());

  // The platform's spellings.
  EXPECT_NE(text.find("  Caption = 'It''s \"quoted\"'#9'tab'#13#10'new line'\r\n"), std::string::npos)
      << text;
  // Characters beyond ASCII become decimal code points, with 128512 as one code and not a
  // surrogate pair. The stray byte E9 is no valid UTF-8, so it is written as DC00 plus the byte,
  // 56320 + 233 = 56553, from which the reader restores it.
  EXPECT_NE(text.find("  Hint = 'caf'#233' '#8364' '#128512' and a stray byte '#56553\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("  Empty = ''\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Date = 36925.000000000000000000\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Ratio = 0.1s\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Anchors = []\r\n  Style = [akLeft, akTop]\r\n"), std::string::npos);
  EXPECT_NE(text.find("  Lines.Strings = (\r\n    'red'\r\n    'gr''een'\r\n    ''\r\n    -2147483648)\r\n"),
            std::string::npos);
  // Long strings are split into pieces of 64 characters joined by plus signs: the 150 letters a
  // fill two whole pieces and leave 22 for the third.
  EXPECT_NE(
      text.find("  Long = '" + std::string(64, 'a') + "' +\r\n    '" + std::string(64, 'a') + "' +\r\n"),
      std::string::npos);
  EXPECT_NE(text.find("  Columns = <>\r\n"), std::string::npos);
  EXPECT_NE(
      text.find(
          "  Panels = <\r\n    item\r\n      Caption = 'one'\r\n      Width = -2147483648\r\n    end\r\n"
          "    item\r\n    end>\r\n"),
      std::string::npos);
  EXPECT_NE(text.find("  Picture.Data = {\r\n    00070E15"), std::string::npos);
  EXPECT_NE(text.find("  object Child: TPanel\r\n    Top = -2147483648\r\n    object TLabel\r\n"),
            std::string::npos);
}

TEST(FormWriter, FormFileHeaderReadsBack) {
  const FormObject designer{
      "Designer", "TJvDesignPanel", {}, {{"Button1", "TButton", {{"Caption", str("OK")}}, {}}}};
  // These defaults differ from the reader's own, form and 300 by 300, so the name and width
  // checked below can only come from the written header.
  const std::string file = WriteFormFile({}, designer);
  EXPECT_EQ(file.substr(0, file.find("object")),
            "HARLIXFORM\r\n6\r\nversion=1\r\nname=HXForm\r\ncaption=Harlix\r\nwidth=500\r\nheight=300\r\ndpi="
            "96\r\n");
  const FormFile read = ReadFormFile(file);
  ASSERT_TRUE(read.accepted);
  EXPECT_EQ(read.name, "HXForm");
  EXPECT_EQ(read.caption, "Harlix");
  EXPECT_EQ(read.width, 500);
  EXPECT_EQ(read.height, 300);
  EXPECT_EQ(read.dpi, 96);
  // The designer panel is the root itself, so its button appears directly below the root.
  ASSERT_EQ(read.root.children.size(), 1u);
  EXPECT_EQ(read.root.children[0].name, "Button1");
}

}  // namespace
}  // namespace hx::forms
