// The tokenizer as the editor and the option files use it: every byte in a token, literals decoded.

#include "scripting/engine/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "scripting/engine/types.h"

namespace {

using pse::Tok;

// Feeds short texts to the tokenizer, the literal decoders, the line map and the name table and
// compares the results with fixed expectations. The helper lex() gathers tokens as pairs of kind
// and text up to Eof, which it leaves out, so an empty text gives an empty list and a test that
// takes element 0 needs a text with at least one token. The literal, line map and name tests call
// their functions directly and share no state with lex() beyond the process-wide identity of
// interned names.
std::vector<std::pair<Tok, std::string>> lex(std::string_view text, bool trivia = true) {
  std::vector<std::pair<Tok, std::string>> out;
  pse::Tokenizer t(text, trivia);
  for (;;) {
    pse::Token k = t.next();
    if (k.kind == Tok::Eof)
      break;
    // The pair holds its own copy of the text, so the result stays usable after the tokenizer is
    // gone.
    out.push_back({k.kind, std::string(t.text(k))});
  }
  return out;
}

TEST(Tokenizer, SplitsEveryByteIntoTokensWithTrivia) {
  // The tokens mostly touch without spaces: the doubled quote and the codes #13#10 have to
  // continue one String token, and $FF..2.5e3 has to split into Integer, DotDot and Real.
  std::string src = "const\r\n  _a1 = 'it''s'#13#10; // hint\r\n{c}(*d*){$I x.inc}x:=$FF..2.5e3<>@^";
  auto toks = lex(src);
  std::string joined;
  for (auto& [k, s] : toks)
    joined += s;
  // A byte lost, repeated or changed, such as \r\n turned into \n, would make the joined text
  // differ from the source.
  EXPECT_EQ(src, joined);
  std::vector<std::pair<Tok, std::string>> expect = {{Tok::Identifier, "const"},
                                                     {Tok::WhiteSpace, "\r\n  "},
                                                     {Tok::Identifier, "_a1"},
                                                     {Tok::WhiteSpace, " "},
                                                     {Tok::Equal, "="},
                                                     {Tok::WhiteSpace, " "},
                                                     {Tok::String, "'it''s'#13#10"},
                                                     {Tok::Semicolon, ";"},
                                                     {Tok::WhiteSpace, " "},
                                                     {Tok::Comment, "// hint"},
                                                     {Tok::WhiteSpace, "\r\n"},
                                                     {Tok::Comment, "{c}"},
                                                     {Tok::Comment, "(*d*)"},
                                                     {Tok::Directive, "{$I x.inc}"},
                                                     {Tok::Identifier, "x"},
                                                     {Tok::Assign, ":="},
                                                     {Tok::Integer, "$FF"},
                                                     {Tok::DotDot, ".."},
                                                     {Tok::Real, "2.5e3"},
                                                     {Tok::NotEqual, "<>"},
                                                     {Tok::At, "@"},
                                                     {Tok::Caret, "^"}};
  EXPECT_EQ(expect, toks);
  // Without trivia, white space and comments are dropped (the directive stays).
  for (auto& [k, s] : lex(src, false))
    EXPECT_TRUE(k != Tok::WhiteSpace && k != Tok::Comment) << s;
}

TEST(Tokenizer, RangeAfterIntegerIsNotAReal) {
  // After "1" comes a dot that could begin a fraction; the second dot shows that it does not, so
  // the tokens are 1, then the two dots, then 10.
  auto toks = lex("1..10", false);
  ASSERT_EQ(3u, toks.size());
  EXPECT_EQ(Tok::Integer, toks[0].first);
  EXPECT_EQ(Tok::DotDot, toks[1].first);
}

TEST(Tokenizer, DecodesStringAndIntegerLiterals) {
  EXPECT_EQ(u"it's\r\n", pse::Tokenizer::stringValue("'it''s'#13#10"));
  // C3 A9 is UTF-8 for U+00E9, so two source bytes become one UTF-16 unit.
  EXPECT_EQ(u"caf\u00e9", pse::Tokenizer::stringValue("'caf\xC3\xA9'"));
  EXPECT_EQ(u"A\u00e9", pse::Tokenizer::stringValue("#65#$E9"));
  // U+1F600 lies above FFFF, so this one code yields the surrogate pair D83D DE00.
  EXPECT_EQ(std::u16string(u"\U0001F600"), pse::Tokenizer::stringValue("#$1F600"));
  std::uint64_t v = 0;
  EXPECT_TRUE(pse::Tokenizer::integerValue("$7FFFFFFFFFFFFFFF", v));
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFull, v);
  // Twenty nines are about 1e20, beyond the 1.8e19 that 64 bits hold; the overflow is reported by
  // false and not by a wrapped value.
  EXPECT_FALSE(pse::Tokenizer::integerValue("99999999999999999999", v));
}

TEST(Tokenizer, ReportsUnterminatedAndUnknownPieces) {
  EXPECT_EQ(Tok::UnterminatedString, lex("'abc\nx")[0].first);
  EXPECT_EQ(Tok::UnterminatedComment, lex("{ never closed")[0].first);
  EXPECT_EQ(Tok::Unknown, lex("?")[0].first);
  // A dollar sign without a hexadecimal digit after it is not an Integer.
  EXPECT_EQ(Tok::Unknown, lex("$")[0].first);
}

TEST(Tokenizer, LineMapGivesRowsAndColumns) {
  pse::LineMap m("ab\r\ncd\nef\rg");
  std::int32_t row = 0, col = 0;
  // Offsets count from 0, rows and columns from 1: offset 5 is the d of the second line.
  m.locate(5, row, col);
  EXPECT_EQ(2, row);
  EXPECT_EQ(2, col);
  // Offset 10 is the g. It is in row 4 because \r\n counts as one line end and the lone \r before
  // the g as another.
  m.locate(10, row, col);
  EXPECT_EQ(4, row);
  EXPECT_EQ(1, col);
  // Line feeds only, a last line end, an empty text.
  pse::LineMap lf("ab\ncd\n\nef\n");
  // The last line feed is at offset 9, so an empty fifth line starts at 10, the length of the
  // text.
  EXPECT_EQ((std::vector<std::uint32_t>{0, 3, 6, 7, 10}), lf.starts);
  lf.locate(8, row, col);
  EXPECT_EQ(4, row);
  EXPECT_EQ(2, col);
  EXPECT_EQ(std::vector<std::uint32_t>{0}, pse::LineMap("").starts);
}

TEST(Names, InternedOncePerNameWhateverTheCase) {
  pse::Ident a = pse::intern("WriteLn");
  EXPECT_EQ("WRITELN", *a);
  EXPECT_EQ(a, pse::intern("writeln"));
  EXPECT_EQ(a, pse::intern("WRITELN"));
  EXPECT_NE(a, pse::intern("WriteLn2"));
  // Only ASCII letters fold: UTF-8 e-acute and E-acute differ in the same bit as a and A, yet are other
  // names.
  EXPECT_NE(pse::intern("caf\xC3\xA9"), pse::intern("caf\xC3\x89"));
  // 7F and 11 are _ and 1 with bit 20 hex flipped, the bit that separates a from A; folding by
  // that bit alone would merge these two names.
  EXPECT_NE(pse::intern("a_1"), pse::intern("a\x7F\x11"));
  // More names than the per-thread cache holds, from two threads: each name has one identity.
  std::vector<std::string> names;
  for (int i = 0; i < 5000; ++i)
    names.push_back((i % 2 ? "n" : "N") + std::to_string(i));
  auto internAll = [&](std::vector<pse::Ident>& out) {
    for (const auto& n : names)
      out.push_back(pse::intern(n));
  };
  std::vector<pse::Ident> first, second, other;
  internAll(first);
  internAll(second);
  std::thread t([&] { internAll(other); });
  // The join has to come before the comparison, since the thread writes to other.
  t.join();
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, other);
  for (size_t i = 0; i < names.size(); ++i) {
    std::string up = names[i];
    // Digits do not fold, so raising the first letter gives the stored form: n1 becomes N1.
    up[0] = 'N';
    ASSERT_EQ(up, *first[i]);
  }
}

}  // namespace
