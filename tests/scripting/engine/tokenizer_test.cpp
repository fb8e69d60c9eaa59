// The tokenizer as the editor and the option files use it: every byte in a token, literals decoded.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripting/engine/tokenizer.h"

namespace {

using pse::Tok;

std::vector<std::pair<Tok, std::string>> lex(std::string_view text, bool trivia = true) {
  std::vector<std::pair<Tok, std::string>> out;
  pse::Tokenizer t(text, trivia);
  for (;;) {
    pse::Token k = t.next();
    if (k.kind == Tok::Eof) break;
    out.push_back({k.kind, std::string(t.text(k))});
  }
  return out;
}

TEST(Tokenizer, SplitsEveryByteIntoTokensWithTrivia) {
  std::string src = "const\r\n  _a1 = 'it''s'#13#10; // hint\r\n{c}(*d*){$I x.inc}x:=$FF..2.5e3<>@^";
  auto toks = lex(src);
  std::string joined;
  for (auto& [k, s] : toks) joined += s;
  EXPECT_EQ(src, joined);
  std::vector<std::pair<Tok, std::string>> expect = {
      {Tok::Identifier, "const"}, {Tok::WhiteSpace, "\r\n  "}, {Tok::Identifier, "_a1"}, {Tok::WhiteSpace, " "},
      {Tok::Equal, "="}, {Tok::WhiteSpace, " "}, {Tok::String, "'it''s'#13#10"}, {Tok::Semicolon, ";"},
      {Tok::WhiteSpace, " "}, {Tok::Comment, "// hint"}, {Tok::WhiteSpace, "\r\n"}, {Tok::Comment, "{c}"},
      {Tok::Comment, "(*d*)"}, {Tok::Directive, "{$I x.inc}"}, {Tok::Identifier, "x"}, {Tok::Assign, ":="},
      {Tok::Integer, "$FF"}, {Tok::DotDot, ".."}, {Tok::Real, "2.5e3"}, {Tok::NotEqual, "<>"}, {Tok::At, "@"},
      {Tok::Caret, "^"}};
  EXPECT_EQ(expect, toks);
  // Without trivia, white space and comments are dropped (the directive stays).
  for (auto& [k, s] : lex(src, false)) EXPECT_TRUE(k != Tok::WhiteSpace && k != Tok::Comment) << s;
}

TEST(Tokenizer, RangeAfterIntegerIsNotAReal) {
  auto toks = lex("1..10", false);
  ASSERT_EQ(3u, toks.size());
  EXPECT_EQ(Tok::Integer, toks[0].first);
  EXPECT_EQ(Tok::DotDot, toks[1].first);
}

TEST(Tokenizer, DecodesStringAndIntegerLiterals) {
  EXPECT_EQ(u"it's\r\n", pse::Tokenizer::stringValue("'it''s'#13#10"));
  EXPECT_EQ(u"caf\u00e9", pse::Tokenizer::stringValue("'caf\xC3\xA9'"));
  EXPECT_EQ(u"A\u00e9", pse::Tokenizer::stringValue("#65#$E9"));
  EXPECT_EQ(std::u16string(u"\U0001F600"), pse::Tokenizer::stringValue("#$1F600"));
  std::uint64_t v = 0;
  EXPECT_TRUE(pse::Tokenizer::integerValue("$7FFFFFFFFFFFFFFF", v));
  EXPECT_EQ(0x7FFFFFFFFFFFFFFFull, v);
  EXPECT_FALSE(pse::Tokenizer::integerValue("99999999999999999999", v));
}

TEST(Tokenizer, ReportsUnterminatedAndUnknownPieces) {
  EXPECT_EQ(Tok::UnterminatedString, lex("'abc\nx")[0].first);
  EXPECT_EQ(Tok::UnterminatedComment, lex("{ never closed")[0].first);
  EXPECT_EQ(Tok::Unknown, lex("?")[0].first);
  EXPECT_EQ(Tok::Unknown, lex("$")[0].first);
}

TEST(Tokenizer, LineMapGivesRowsAndColumns) {
  pse::LineMap m("ab\r\ncd\nef\rg");
  std::int32_t row = 0, col = 0;
  m.locate(5, row, col);
  EXPECT_EQ(2, row);
  EXPECT_EQ(2, col);
  m.locate(10, row, col);
  EXPECT_EQ(4, row);
  EXPECT_EQ(1, col);
}

}  // namespace
