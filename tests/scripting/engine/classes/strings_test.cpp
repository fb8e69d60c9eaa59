// String lists: the delimited-text rules both ways, sorted lists with their duplicate modes, name=value
// lines, bounds errors, change notifications and text files with their encodings.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/value.h"
#include "tests/scripting/engine/classes/errorof.h"
#include "tests/support/tempenv.h"

namespace {

using pse::TStringList;

std::u16string U(const std::string& s) {
  return pse::utf8ToUtf16(s);
}
std::string S(const std::u16string& s) {
  return pse::utf16ToUtf8(s);
}

// The lines joined with '|' for compact expectations.
std::string lines(const pse::TStrings& l) {
  std::string r;
  for (int i = 0; i < l.GetCount(); ++i)
    r += (i ? "|" : "") + S(l.Get(i));
  return r;
}

void fill(TStringList& l, std::initializer_list<const char*> items) {
  for (const char* s : items)
    l.Add(U(s));
}

TEST(CommaText, ReadsDelphiQuotingRules) {
  struct Case {
    const char* in;
    const char* out;  // lines joined with '|'
    int count;
  } cases[] = {
      {"", "", 0},
      {"a,b,c", "a|b|c", 3},
      {"a b", "a|b", 2},          // a blank separates outside quotes
      {"  a ,  b  ", "a|b", 2},   // blanks around items are dropped
      {"\"a b\",c", "a b|c", 2},  // quotes keep blanks
      {"\"say \"\"hi\"\"\",x", "say \"hi\"|x", 2},
      {"a,,b", "a||b", 3},
      {"a, ,b", "a||b", 3},
      {"a,", "a|", 2},  // a trailing comma adds an empty line
      {",a", "|a", 2},
      {"\"\"", "", 1},               // one empty quoted item
      {"\"ab\"cd,e", "ab|cd|e", 3},  // text after a closing quote starts a new item
      {"\"unterminated, still", "unterminated, still", 1},
      {"x\ty", "x|y", 2},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetCommaText(U(c.in));
    EXPECT_EQ(c.out, lines(l)) << c.in;
    EXPECT_EQ(c.count, l.GetCount()) << c.in;
  }
}

TEST(CommaText, WritesQuotesOnlyWhereNeededAndRoundTrips) {
  struct Case {
    std::vector<const char*> items;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{""}, "\"\""},
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"x,y"}, "\"x,y\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{"a", ""}, "a,"},
      {{"tab\there"}, "\"tab\there\""},
  };
  for (const auto& c : cases) {
    TStringList l;
    for (const char* s : c.items)
      l.Add(U(s));
    EXPECT_EQ(c.text, S(l.GetCommaText()));
    TStringList back;
    back.SetCommaText(l.GetCommaText());
    EXPECT_TRUE(back.Equals(l)) << c.text << " -> " << lines(back);
  }
}

TEST(DelimitedText, UsesDelimiterQuoteCharAndStrictMode) {
  TStringList l;
  l.SetDelimiter(u';');
  l.SetQuoteChar(u'\'');
  l.SetDelimitedText(u"a b;'c;d';e");
  EXPECT_EQ("a|b|c;d|e", lines(l));  // not strict: the blank separates too

  l.SetStrictDelimiter(true);
  l.SetDelimitedText(u" a b ;'c;d'; e");
  EXPECT_EQ(" a b |c;d| e", lines(l));
  EXPECT_EQ(" a b ;'c;d'; e", S(l.GetDelimitedText()));  // blanks need no quotes when strict

  // CommaText reads with the classic rules whatever the list's own settings are; written, it splits at commas
  // only as the list is strict (blanks stay in the items), and it leaves the settings as they were.
  EXPECT_EQ("\" a b \",c;d,\" e\"", S(l.GetCommaText()));
  l.SetCommaText(u"x y;z, w");
  EXPECT_EQ("x y;z| w", lines(l));
  EXPECT_EQ(u';', l.Delimiter());
  EXPECT_EQ(u'\'', l.QuoteChar());
  EXPECT_TRUE(l.StrictDelimiter());
}

TEST(Text, ReadsEveryLineBreakAndWritesCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a", "a"},
      {"a\r\nb\rc\nd", "a|b|c|d"},
      {"a\r\n", "a"},  // the last break ends the last line
      {"a\r\n\r\n", "a|"},
      {"\n\r", "|"},  // LF then CR: two breaks
      {"\r\r\n", "|"},
  };
  for (const auto& c : cases) {
    TStringList l;
    l.SetText(U(c.in));
    EXPECT_EQ(c.out, lines(l)) << c.in;
  }
  TStringList l;
  fill(l, {"a", "", "b"});
  EXPECT_EQ("a\r\n\r\nb\r\n", S(l.GetText()));
}

TEST(Sorted, InsertsInOrderAndHonoursDuplicates) {
  TStringList l;
  fill(l, {"pear", "Apple", "fig"});
  l.SetSorted(true);
  EXPECT_EQ("Apple|fig|pear", lines(l));
  EXPECT_EQ(1, l.Add(u"banana"));
  EXPECT_EQ("Apple|banana|fig|pear", lines(l));

  // dupIgnore (the default): the existing index, nothing added; case-insensitive by default.
  EXPECT_EQ(0, l.Add(u"APPLE"));
  EXPECT_EQ(4, l.GetCount());

  l.SetDuplicates(pse::dupError);
  EXPECT_EQ("String list does not allow duplicates", errorOf<pse::EStringListError>([&] { l.Add(u"fig"); }));
  EXPECT_EQ(4, l.GetCount());

  l.SetDuplicates(pse::dupAccept);
  l.Add(u"fig");
  EXPECT_EQ("Apple|banana|fig|fig|pear", lines(l));
  int i = -1;
  EXPECT_TRUE(l.Find(u"FIG", i));
  EXPECT_EQ(2, i);  // the first of equal strings
  EXPECT_FALSE(l.Find(u"cherry", i));
  EXPECT_EQ(2, i);  // where it would go
  EXPECT_EQ(4, l.IndexOf(u"pear"));
  EXPECT_EQ(-1, l.IndexOf(u"kiwi"));

  // A sorted list refuses what would break its order, and loses nothing doing so.
  const char* refused = "Operation not allowed on sorted list";
  EXPECT_EQ(refused, errorOf<pse::EStringListError>([&] { l.Insert(0, u"z"); }));
  EXPECT_EQ(refused, errorOf<pse::EStringListError>([&] { l.Put(0, u"z"); }));
  EXPECT_EQ(refused, errorOf<pse::EStringListError>([&] { l.Move(0, 3); }));
  EXPECT_EQ("Apple|banana|fig|fig|pear", lines(l));
}

TEST(Sorted, CaseSensitivityDecidesOrderAndMatching) {
  TStringList l;
  fill(l, {"b", "B", "a", "A"});
  l.SetCaseSensitive(true);
  l.SetSorted(true);
  EXPECT_EQ("a|A|b|B", lines(l));  // as a collation: the lower-case letter first
  EXPECT_EQ(-1, l.IndexOf(u"C"));
  EXPECT_EQ(2, l.IndexOf(u"b"));
  l.SetCaseSensitive(false);  // re-sorts, equal strings keeping their order
  EXPECT_EQ("a|A|b|B", lines(l));

  TStringList u;  // unsorted lookups follow CaseSensitive too
  fill(u, {"Élan", "x"});
  EXPECT_EQ(0, u.IndexOf(u"élan"));
  u.SetCaseSensitive(true);
  EXPECT_EQ(-1, u.IndexOf(u"élan"));
}

TEST(Values, NamesValuesAndValueFromIndex) {
  TStringList l;
  fill(l, {"Key=1", "other=a=b", "plain", "=empty"});
  EXPECT_EQ("Key", S(l.Names(0)));
  EXPECT_EQ("", S(l.Names(2)));
  EXPECT_EQ("1", S(l.GetValue(u"KEY")));  // names compare without case
  EXPECT_EQ("a=b", S(l.GetValue(u"other")));
  EXPECT_EQ("", S(l.GetValue(u"plain")));  // a line without separator has no name
  EXPECT_EQ(-1, l.IndexOfName(u"plain"));
  EXPECT_EQ(3, l.IndexOfName(u""));
  EXPECT_EQ("a=b", S(l.GetValueFromIndex(1)));
  EXPECT_EQ("", S(l.GetValueFromIndex(2)));

  l.SetValue(u"key", u"2");  // replaces the line under the name given
  l.SetValue(u"new", u"x");
  l.SetValue(u"other", u"");  // '' deletes
  l.SetValue(u"absent", u"");
  EXPECT_EQ("key=2|plain|=empty|new=x", lines(l));
  l.SetValueFromIndex(0, u"3");
  l.SetValueFromIndex(-1, u"v");
  EXPECT_EQ("key=3|plain|=empty|new=x|=v", lines(l));

  l.SetNameValueSeparator(u':');
  l.SetValue(u"a", u"b");
  EXPECT_EQ("b", S(l.GetValue(u"A")));
  EXPECT_EQ("a:b", S(l.Get(5)));
}

TEST(Bounds, EveryIndexIsChecked) {
  TStringList l;
  fill(l, {"a", "b"});
  const std::string e2 = "List index out of bounds (2)", eNeg = "List index out of bounds (-1)";
  using E = pse::EStringListError;
  EXPECT_EQ(e2, errorOf<E>([&] { l.Get(2); }));
  EXPECT_EQ(eNeg, errorOf<E>([&] { l.Get(-1); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.Put(2, u"x"); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.GetObject(2); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.PutObject(2, {}); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.Delete(2); }));
  EXPECT_EQ("List index out of bounds (3)", errorOf<E>([&] { l.Insert(3, u"x"); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.Exchange(0, 2); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.Names(2); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.GetValueFromIndex(2); }));
  EXPECT_EQ(e2, errorOf<E>([&] { l.Move(0, 2); }));
  EXPECT_EQ("a|b", lines(l));  // a failed move lost nothing
  EXPECT_EQ("List capacity out of bounds (1)", errorOf<E>([&] { l.SetCapacity(1); }));
  l.Insert(2, u"c");  // the end is a valid insert position
  EXPECT_EQ("a|b|c", lines(l));
}

TEST(Editing, InsertDeleteExchangeMoveKeepObjects) {
  TStringList l;
  int x = 0, y = 0;
  l.AddObject(u"a", {&x, nullptr});
  l.Add(u"b");
  l.InsertObject(1, u"c", {&y, nullptr});
  EXPECT_EQ("a|c|b", lines(l));
  EXPECT_EQ(1, l.IndexOfObject({&y, nullptr}));
  l.Exchange(0, 2);
  EXPECT_EQ("b|c|a", lines(l));
  EXPECT_EQ(&x, l.GetObject(2).ptr);
  l.Move(2, 0);
  EXPECT_EQ("a|b|c", lines(l));
  EXPECT_EQ(&x, l.GetObject(0).ptr);
  l.Delete(1);
  EXPECT_EQ("a|c", lines(l));
  EXPECT_EQ(1, l.IndexOf(u"C"));
  EXPECT_EQ(-1, l.IndexOfObject({&l, nullptr}));
  l.Sort();
  l.Clear();
  EXPECT_EQ(0, l.GetCount());
}

TEST(Assign, CopiesLinesAndSettingsAndRefusesOtherClasses) {
  TStringList a, b;
  fill(a, {"x", "y"});
  a.SetDelimiter(u';');
  b.Add(u"old");
  b.Assign(&a);
  EXPECT_EQ("x|y", lines(b));
  EXPECT_EQ(u';', b.Delimiter());
  b.Assign(&b);  // assigning a list to itself keeps it
  EXPECT_EQ("x|y", lines(b));
  b.AddStrings(b);
  EXPECT_EQ("x|y|x|y", lines(b));

  pse::TComponent c(nullptr);
  EXPECT_EQ("Cannot assign a TComponent to a TStringList",
            errorOf<pse::EConvertError>([&] { b.Assign(&c); }));
  EXPECT_EQ("Cannot assign a nil to a TStringList", errorOf<pse::EConvertError>([&] { b.Assign(nullptr); }));
}

TEST(Notify, ChangeEventsFireOncePerUpdateBlock) {
  TStringList l;
  std::string log;
  l.OnChanging = [&](pse::TObject* s) {
    EXPECT_EQ(&l, s);
    log += "<";
  };
  l.OnChange = [&](pse::TObject*) { log += ">"; };
  l.Add(u"a");
  EXPECT_EQ("<>", log);
  log.clear();
  l.BeginUpdate();
  l.Add(u"b");
  l.BeginUpdate();
  l.Delete(0);
  l.EndUpdate();
  EXPECT_EQ("<", log);
  l.EndUpdate();
  EXPECT_EQ("<>", log);
  log.clear();
  l.SetCommaText(u"x,y,z");  // one block for the whole text
  EXPECT_EQ("<>", log);
  log.clear();
  l.Clear();
  l.Clear();  // nothing to clear: no event
  EXPECT_EQ("<>", log);
}

TEST(Files, RoundTripsWithByteOrderMarks) {
  hx::test::TempEnv env;
  const std::string text = "Zürich\r\n€ and 日本\r\n";
  struct Case {
    std::string bytes;
    pse::TTextEncoding enc;
  } cases[] = {
      {text, pse::TTextEncoding::Utf8},
      {"\xEF\xBB\xBF" + text, pse::TTextEncoding::Utf8Bom},
      {pse::EncodeText(U(text), pse::TTextEncoding::Utf16LE), pse::TTextEncoding::Utf16LE},
      {pse::EncodeText(U(text), pse::TTextEncoding::Utf16BE), pse::TTextEncoding::Utf16BE},
  };
  for (const auto& c : cases) {
    auto p = env.writeFile("in.txt", c.bytes);
    TStringList l;
    l.LoadFromFile(p.string());
    EXPECT_EQ("Zürich|€ and 日本", lines(l));
    EXPECT_EQ(c.enc, l.Encoding());
    auto out = env.path("out.txt");
    l.SaveToFile(out.string());  // written back as it was read
    EXPECT_EQ(c.bytes, hx::test::ReadFileBytes(out));
  }
  ASSERT_EQ(0, std::string("\xFF\xFE").compare(cases[2].bytes.substr(0, 2)));
}

TEST(Files, Utf8DecodingKeepsTheBytesOfInvalidSequences) {
  struct Case {
    const char* bytes;
    std::u16string text;
  };
  const Case cases[] = {
      {"a\xC3\xA9", u"a\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},              // past the BMP: a surrogate pair
      {"\xC0\xAF", u"\xDCC0\xDCAF"},                      // overlong
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},            // a surrogate's own code
      {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},  // past U+10FFFF
      {"x\xE2\x82", u"x\xDCE2\xDC82"},                    // cut short
      {"\x80y", u"\xDC80y"},                              // a lone continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, U(c.bytes)) << c.bytes;
    EXPECT_EQ(c.bytes, S(U(c.bytes))) << c.bytes;
  }
}

TEST(Files, InvalidUtf8IsReadAsWindows1252) {
  hx::test::TempEnv env;
  auto p = env.writeFile("ansi.txt", "caf\xE9 \x80 \x93x\x94\nline2");
  TStringList l;
  l.LoadFromFile(p.string());
  EXPECT_EQ("café € “x”|line2", lines(l));
  l.SaveToFile(env.path("u.txt").string());  // saved as UTF-8, the system's 8-bit text
  EXPECT_EQ("café € “x”\r\nline2\r\n", hx::test::ReadFileBytes(env.path("u.txt")));
}

TEST(Files, MissingFileRaisesOpenError) {
  hx::test::TempEnv env;
  TStringList l;
  std::string missing = (env.root() / "none.txt").string();
  std::string msg = errorOf<pse::EFOpenError>([&] { l.LoadFromFile(missing); });
  EXPECT_EQ(0u, msg.find("Cannot open file \"" + missing + "\". ")) << msg;
  std::string dirMsg =
      errorOf<pse::EFCreateError>([&] { l.SaveToFile((env.root() / "no/dir.txt").string()); });
  EXPECT_EQ(0u, dirMsg.find("Cannot create file")) << dirMsg;
}

TEST(Streams, LoadFromTheStreamPositionAndSaveAppends) {
  pse::TStringStream s(u"skip\nrest1\nrest2");
  s.SetPosition(5);
  TStringList l;
  l.LoadFromStream(s);
  EXPECT_EQ("rest1|rest2", lines(l));
  pse::TMemoryStream m;
  m.WriteBuffer("AB", 2);
  l.SaveToStream(m);
  EXPECT_EQ("ABrest1\r\nrest2\r\n", std::string(m.Bytes()));
}

}  // namespace
