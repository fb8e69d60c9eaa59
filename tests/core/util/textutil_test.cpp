#include "core/util/textutil.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/util/htmlentities.h"
#include "core/util/regex.h"
#include "core/util/utf.h"

using namespace hx;

TEST(Utf, LosslessRoundTripOfAnyBytes) {
  // Valid text, a lone continuation byte, a cut sequence, an overlong form, an encoded surrogate.
  const std::string cases[] = {
      "a\xC3\xA4\xF0\x9F\x98\x80", "x\x80y", "ab\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", ""};
  for (const auto& s : cases) {
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
    EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(s)), s);
  }
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf8ToUtf16("x\x80"), std::u16string(u"x\xDC80"));
  EXPECT_EQ(CodePointCount("a\xC3\xA4\x80"), 3u);
  EXPECT_TRUE(IsValidUtf8("a\xC3\xA4"));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
}

TEST(TextForms, DecodingAndAsciiFits) {
  EXPECT_EQ(UtfToAnsi("a\x80"
                      "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(AnsiToAscii("Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9\xE2\x80\x94\xC5\x81\xC3\xB3"
                        "d\xC5\xBA \xE6\x97\xA5"),
            "Creme brule-Lodz ?");
  // Letters with marks beyond Latin Extended-A lose them too: Romanian comma below, Vietnamese horn and
  // stacked marks, pinyin carons; a letter whose mark is part of its shape (hooked b) has no fit.
  EXPECT_EQ(AnsiToAscii("Bra\xC8\x99ov Nguy\xE1\xBB\x85n \xC6\xA0n \xC7\x8E\xC7\x94 \xE1\xB8\x8C \xC6\x81"),
            "Brasov Nguyen On au D ?");
  EXPECT_EQ(AnsiToAscii(""), "");
  EXPECT_EQ(AsciiToGps("a_b~c"), "A B C");
  EXPECT_EQ(UtfToGps("M\xC3\xBCnchen {x}"), "MUNCHEN  X ");

  // IsUtf answers for every input: a value cut inside a sequence is not UTF-8.
  struct {
    std::string v;
    bool want;
  } isUtf[] = {{"", false},       {"abc", true},         {"\xC3\xA4", true},
               {"ab\xC3", false}, {"ab\xE2\x82", false}, {"\x80", true}};
  for (const auto& c : isUtf)
    EXPECT_EQ(IsUtf(c.v), c.want) << c.v;
}

TEST(TextForms, Charsets) {
  EXPECT_EQ(UtfToCharset("\xC5\xA1\xC3\xA9", "windows-1250"), "\x9A\xE9");
  EXPECT_EQ(CharsetToUtf("\x9A\xE9", "windows-1250"), "\xC5\xA1\xC3\xA9");
  // Beyond U+10FFFF there is no character: never passed on as bytes no UTF-8 reader takes; U+10FFFF stays.
  for (const char* set : {"utf-32le", "UTF-32LE", "UCS-4LE"}) {
    const std::string text = CharsetToUtf(std::string("A\0\0\0\0\0\x11\0\xFF\xFF\x10\0", 12), set);
    EXPECT_EQ(text.find("\xF4\x90"), std::string::npos) << set;
    EXPECT_EQ(text.front(), 'A') << set;
    EXPECT_TRUE(text.ends_with("\xF4\x8F\xBF\xBF")) << set;
  }
  EXPECT_EQ(UtfToCharset("a\xE2\x82\xAC"
                         "b",
                         "iso-8859-1"),
            "a?b");  // no euro sign in Latin-1
  EXPECT_EQ(UtfToCharset("A", "utf-16le"), std::string("A\0", 2));
  // Named without a byte order: big-endian, as the mark UnicodeBOM gives for the set (python's codecs); a
  // text read in such a set takes its order from a leading mark, which is not part of the text.
  const std::string aAcute = "A\xC3\xA9";
  for (const char* set : {"UTF-16", "utf-16", "UCS-2"}) {
    SCOPED_TRACE(set);
    EXPECT_EQ(UnicodeBOM(set), "\xFE\xFF");
    EXPECT_EQ(UtfToCharset(aAcute, set), std::string("\0A\0\xE9", 4));
    EXPECT_EQ(CharsetToUtf(UnicodeBOM(set) + UtfToCharset(aAcute, set), set), aAcute);
    EXPECT_EQ(CharsetToUtf(std::string("\xFF\xFE"
                                       "A\0\xE9\0",
                                       6),
                           set),
              aAcute);
    EXPECT_EQ(CharsetToUtf(std::string("\0A\0\xE9", 4), set), aAcute);
  }
  EXPECT_EQ(UtfToCharset(aAcute, "UTF-32"), std::string("\0\0\0A\0\0\0\xE9", 8));
  EXPECT_EQ(CharsetToUtf(std::string("\xFF\xFE\0\0"
                                     "A\0\0\0",
                                     8),
                         "UCS-4"),
            "A");
  EXPECT_EQ(UtfToCharset("abc", "no-such-charset"), "abc");
  EXPECT_EQ(UnicodeBOM("utf-8"), "\xEF\xBB\xBF");
  EXPECT_EQ(UnicodeBOM("UTF-16LE"), "\xFF\xFE");
  EXPECT_EQ(UnicodeBOM("windows-1250"), "");
  EXPECT_EQ(FixSurrogateUtf(u"a\U0001F600b"), std::u16string(u"a\xF0\x9F\x98\x80"
                                                             u"b"));
}

TEST(TextCleaning, Table) {
  struct Case {
    std::string (*fn)(std::string_view);
    std::string in, want;
  } cases[] = {
      {safechar, "a\"b|c*d+e/f:g;h<i=j>k?l\\m", "a_b_c_d_e_f_g_h_i_j_k_l_m"},
      {DelWhite, " a \t\r\n b  ", " a b "},
      {urltoutf, "%41%2F", "A_"},
      {urltoutf, "%C3%A4.txt", "\xC3\xA4.txt"},
      {urltoutf, "a%zzb", "a b"},
      {urltoutf, "a%4 b", "a%4 b"},  // a broken escape is written as it stood
      {urltoutf, "a%%41", "a%A"},
      {urltoutf, "ab%4", "ab"},  // unfinished at the end: dropped
      {javascriptquote, "a\\'\"\n\r\t\b\f", "a\\\\\\'\\\"\\n\\r\\t\\b\\f"},
      {encodecdata, "x]]>y", "<![CDATA[x]]]]><![CDATA[>y]]>"},
      {RemoveBackground, "<meta HTTP-EQUIV=x><body BackGround=a.jpg><td background=b>",
       "<meta HTTP+EQUIV=x><body BackGroundx=a.jpg><td backgroundx=b>"},
      {ReturnDivEnd, "a<div>b</div><!--</div>-->c</div>d", "a<div>b</div><!--</div>-->c"},
      {ReturnDivEnd, "no end<div>", "no end<div>"},
      {Rot13String, "Abc [Def] <g>", "Nop [Def] <g>"},
      {ReverseString, "ab\r\ncd", "dc\r\nba"},
      {ReverseString, "ab\rcd", "dc\r\nba"},
      {ReverseString, "(a\xC3\xA4]",
       "[\xC3\xA4"
       "a)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.fn(c.in), c.want) << c.in;

  std::string t = "a\x01\tb\x1F\n\r\x0B";
  FixChar2(t);
  EXPECT_EQ(t, "a\tb\n\r");
  EXPECT_EQ(ReplaceString("aXbXc", "X", "--"), "a--b--c");
  EXPECT_EQ(RotXString("Zz Ab", 1), "Aa Bc");
  EXPECT_EQ(RotXString("Ab", 26), "Ab");
}

TEST(TextCleaning, EscapeJSONAlwaysGivesValidJson) {
  std::string raw = "q\"/\\\b\t\n\f\r\x01\x1F \xC3\xA4";
  std::string escaped = EscapeJSON(raw);
  EXPECT_EQ(escaped, "q\\\"\\/\\\\\\b\\t\\n\\f\\r\\u0001\\u001f \xC3\xA4");
  EXPECT_EQ(nlohmann::json::parse("\"" + escaped + "\"").get<std::string>(), raw);
}

TEST(TextCleaning, EntityCodings) {
  EXPECT_EQ(HtmlEntityEncode("<\xC3\xA4>"), "<&#228;>");
  EXPECT_EQ(HtmlEntityEncodeAll("<\xC3\xA4&\"x"), "&#60;&#228;&#38;&#34;x");
  EXPECT_EQ(XMLEntityEncode("a<&>\"'"), "a&#60;&#38;&#62;&#34;&#39;");
  EXPECT_EQ(XMLEntityDecode("a&lt;&amp;amp;&#228;&#x41;&apos;&bogus;"),
            "a<&amp;\xC3\xA4"
            "A'&bogus;");
  EXPECT_EQ(JSEntityEncode("a\"<\xC3\xA4\xF0\x9F\x98\x80"), "a\\u0022\\u003C\\u00E4\\uD83D\\uDE00");
  for (std::string s : {"plain", "a\"<\xC3\xA4\xF0\x9F\x98\x80'\\\n", ""})
    EXPECT_EQ(JSEntityDecode(JSEntityEncode(s)), s);
  EXPECT_EQ(JSEntityDecode("\\n\\x41\\'\\q"), "\nA'q");
  EXPECT_EQ(HtmlImg2Link("x<IMG alt='a>b' SRC=\"p.jpg\">y<img>"),
            "x<A href=\"p.jpg\">image: p.jpg</A>y<A href=\"(empty url)\">image: (empty url)</A>");
  EXPECT_EQ(Html2Text("<b>a&amp;b</b><script>x<y</script> c"), "a&b c");
  EXPECT_EQ(MDtoHTML("*a* <b>raw</b>"),
            "<p><em>a</em> <!-- raw HTML omitted -->raw<!-- raw HTML omitted --></p>\n");
}

TEST(TextNames, ListsAndWholeWords) {
  EXPECT_TRUE(IsNameInside(" Bob ", "alice, BOB ,carol"));
  EXPECT_FALSE(IsNameInside("bo", "alice,bob"));
  EXPECT_FALSE(IsNameInside("", "alice"));
  EXPECT_FALSE(IsNameInside("alice", " "));
  EXPECT_TRUE(IsSomeNameInside("Found by Team-Bob today", "alice,team-bob"));
  EXPECT_FALSE(IsSomeNameInside("Bobby was here", "bob"));
  EXPECT_TRUE(IsSomeNameInside("x BOBBY bob", "bob"));  // a later occurrence may stand alone
  EXPECT_TRUE(IsOneNameInside("ab", "ab"));
  EXPECT_TRUE(IsOneNameInside("x-ab.", "ab"));
  EXPECT_FALSE(IsOneNameInside("xab", "ab"));
  EXPECT_FALSE(IsOneNameInside("ab1", "ab"));
}

TEST(Regexes, ScriptFunctions) {
  EXPECT_TRUE(RegexFind("b+", "abbc"));
  EXPECT_FALSE(RegexFind("B", "abc"));  // case-sensitive unless the pattern says otherwise
  EXPECT_TRUE(RegexFind("(?i)B", "abc"));
  EXPECT_EQ(RegexReplace("(\\w+)@(\\w+)", "me@host you@there", "\\2 at $1"), "host at me there at you");
  EXPECT_EQ(RegexReplace("x*", "ab", "-"), "-a-b-");
  EXPECT_EQ(RegexExtract("\\d+", "a1b22c333"), "1\r\n22\r\n333");
  EXPECT_EQ(RegExSplit(",", "a,b,"), "a\r\nb\r\n");
  EXPECT_EQ(RegExSubstitute("(\\d)(\\d)", "12 34", "${2}\\1"), "21\r\n43");
  EXPECT_EQ(RegexQuote("a.b*c"), "a\\.b\\*c");
  EXPECT_TRUE(RegexFind(RegexQuote("1+1=2?"), "is 1+1=2?"));
  EXPECT_THROW(RegexFind("(", "x"), ERegexError);
  EXPECT_TRUE(RegexFind("b",
                        "a\xFF"
                        "b"));  // invalid bytes do not fail the match
}

TEST(HtmlDecode, References) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"&amp;lt;", "&lt;"},  // decoded once only
      {"&AMP;", "&AMP;"},
      {"&amp;", "&"},
      {"&thetasym;&Alpha;&alpha;", "\xCF\x91\xCE\x91\xCE\xB1"},
      {"&#65;&#x41;&#X41;", "AAA"},
      {"&#x10000;", "\xF0\x90\x80\x80"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"a & b", "a & b"},
      {"a&", "a&"},
      {"&nbsp", "&nbsp"},
      {"&;&#;&#x;", "&;&#;&#x;"},
      {"&#$41;&#0x41;", "AA"},  // the platform's integer reader takes its hexadecimal prefixes
      {"&#12a;", "&#12a;"},
      {"&#xD800;&#-1;&#x110000;",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // no lone surrogates in the output
      {"\xC3\xA4&euro;\x80", "\xC3\xA4\xE2\x82\xAC\x80"},
      {"&aaaaaaaaaaa;", "&aaaaaaaaaaa;"},  // 11 characters: looked up (and unknown)
  };
  for (const auto& c : cases)
    EXPECT_EQ(UTF8HTMLDecode(c.in), c.want) << c.in;
  // Reach of the ";" search: 11 characters between "&" and ";" still decode, 12 do not.
  EXPECT_EQ(UTF8HTMLDecode("&#0000000065;"), "A");
  EXPECT_EQ(UTF8HTMLDecode("&#00000000065;"), "&#00000000065;");
  EXPECT_EQ(HtmlEntityCodePoint("euro"), 8364);
  EXPECT_EQ(HtmlEntityCodePoint("nbsp"), 160);
  EXPECT_EQ(HtmlEntityCodePoint("apos"), -1);  // not an HTML 4.01 entity

  // Escaping reads back as the text it was.
  const std::string text = "<b>\"Tom & Jerry\"</b> 5 > 3";
  EXPECT_EQ(HtmlEscaped(text), "&lt;b&gt;\"Tom &amp; Jerry\"&lt;/b&gt; 5 &gt; 3");
  EXPECT_EQ(HtmlAttributeEscaped(text), "&lt;b&gt;&quot;Tom &amp; Jerry&quot;&lt;/b&gt; 5 &gt; 3");
  EXPECT_EQ(UTF8HTMLDecode(HtmlAttributeEscaped(text)), text);
}
