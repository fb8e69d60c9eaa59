#pragma once

// Text utilities: conversions between the text forms and character sets, cleaning and escaping of texts from
// imports and for HTML, XML, JavaScript and JSON, name-list tests, reversal and letter rotation for the
// puzzle tools, Markdown rendering.
//
// Text is UTF-8 in std::string (DESIGN: the "stored form"); the Unicode text of the user interface and the
// UTF-8 bytes of the records are therefore the same std::string here. Where a routine reads the text
// character by character it walks code points; a byte that is not valid UTF-8 counts as one character and is
// kept as it is.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// ----- text forms and character sets --------------------------------------------------------------------

// UTF-8 encoding of the text: the identity on the stored form.
std::string AnsiToUtf(std::string_view value);
// UTF-8 decoding: each byte that is not part of valid UTF-8 becomes U+FFFD.
std::string UtfToAnsi(std::string_view value);
// US-ASCII with a best-fit mapping: accents dropped (é -> e), typographic quotes and dashes to their plain
// forms, everything else without a fit to "?".
std::string AnsiToAscii(std::string_view value);
std::string UtfToAscii(std::string_view value);
// The letters a character sorts with when accents are set aside: a Latin letter with marks gives its base
// letter in its own case (É -> E, ş -> s), a ligature or sharp s its two letters (æ -> ae, ß -> ss);
// anything else gives itself. Writes one or two code points to out and answers how many.
int BaseLetters(char32_t c, char32_t out[2]);
// Linux consoles are UTF-8: there is no separate OEM code page, so the text stays as it is.
std::string AnsiToOem(std::string_view value);
// Every character outside " ".."]" and "a".."z" becomes a blank, then a-z become upper case.
std::string AsciiToGps(std::string_view value);
std::string UtfToGps(std::string_view value);
// UTF-8 bytes to the named character set and back (names as MIME writes them: windows-1250, iso-8859-2,
// utf-16le ...). An unknown name leaves the value unchanged; characters the target cannot hold become "?".
std::string UtfToCharset(std::string_view value, std::string_view charset);
std::string CharsetToUtf(std::string_view value, std::string_view charset);
// The same conversion, with nothing for a character set the system does not know.
std::optional<std::string> TryCharsetToUtf(std::string_view value, std::string_view charset);
// The byte-order mark of a Unicode character set; empty for any other set.
std::string UnicodeBOM(std::string_view charset);
// False for an empty value and for one that ends inside a multi-byte sequence; true otherwise (invalid bytes
// inside the value would decode as replacement characters, which still makes a non-empty text).
bool IsUtf(std::string_view value);
// UTF-16 text: each surrogate pair becomes four characters, the values of its UTF-8 bytes.
std::u16string FixSurrogateUtf(std::u16string_view text);
// Percent escapes decoded into their bytes, then safechar.
std::string urltoutf(std::string_view text);

// ----- cleaning and escaping
// --------------------------------------------------------------------------------

// Deletes control characters other than TAB, LF and CR.
void FixChar2(std::string& text);
// Replaces " | * + / : ; < = > ? \ by "_" (file names).
std::string safechar(std::string_view text);
// Every run of white space becomes one blank; no trimming.
std::string DelWhite(std::string_view text);
// Every occurrence, case-sensitive.
std::string ReplaceString(std::string_view value, std::string_view search, std::string_view replace);
// A JSON string body: \b \t \n \f \r, \" \/ \\, other control characters as \u00XX; everything else as it is.
std::string EscapeJSON(std::string_view text);
// A JavaScript string-literal body: \\ \' \" \n \r \t \b \f.
std::string javascriptquote(std::string_view text);
// "<![CDATA[" + value (each "]]>" split across two sections) + "]]>".
std::string encodecdata(std::string_view value);
// Defuses listing HTML: the first "http-equiv=" gets "+" for its "-", every "background=" an "x" before "=".
std::string RemoveBackground(std::string_view html);
// The text before the "</div>" that closes the level where the text starts (comments skipped); the whole
// text when there is none.
std::string ReturnDivEnd(std::string_view html);
// Numeric-reference encodings (Alcinoe's forms): HtmlEntityEncode writes every non-ASCII character as
// &#N;, HtmlEntityEncodeAll also " & < >; XML encodes & < > " ' as &#N;; JS escapes as \uXXXX.
std::string HtmlEntityDecode(std::string_view value);
std::string HtmlEntityEncode(std::string_view value);
std::string HtmlEntityEncodeAll(std::string_view value);
std::string XMLEntityDecode(std::string_view value);
std::string XMLEntityEncode(std::string_view value);
std::string JSEntityDecode(std::string_view value);
std::string JSEntityEncode(std::string_view value);
// Every IMG tag replaced by <A href="src">image: src</A> ("(empty url)" without a src).
std::string HtmlImg2Link(std::string_view value);
// The text content of an HTML fragment: tags dropped, script and style content dropped, entities decoded.
std::string Html2Text(std::string_view value);
// Markdown to HTML (raw HTML not passed through); the value unchanged when the renderer fails.
std::string MDtoHTML(std::string_view value);

// ----- names and lists ------------------------------------------------------------------------------------

// Trimmed and lower-cased: the name equals one entry of the comma-separated list.
bool IsNameInside(std::string_view name, std::string_view list);
// Trimmed and lower-cased: some entry of the list occurs in the text as a whole word.
bool IsSomeNameInside(std::string_view text, std::string_view list);
// The text equals the name, or the name occurs with no ASCII letter or digit right before or after it.
bool IsOneNameInside(std::string_view text, std::string_view name);

// ----- reversal and rotation
// ----------------------------------------------------------------------------------

// ROT13 of A-Z and a-z; anything from "[" or "<" up to the next "]" or ">" stays as it is.
std::string Rot13String(std::string_view value);
// Each ASCII letter shifted by n (mod 26) within its case.
std::string RotXString(std::string_view text, int n);
// Characters in reverse order; CRLF (and a lone CR) comes out as CRLF; ( ) [ ] { } < > mirrored.
std::string ReverseStringUni(std::string_view text);
std::string ReverseString(std::string_view text);

// ----- helpers used across the program
// -------------------------------------------------------------------------

std::string Trim(std::string_view s);
// The part of s that Trim keeps, without a copy.
std::string_view TrimView(std::string_view s);
// ASCII letters only (Delphi's LowerCase / UpperCase).
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
// Unicode-aware for Latin, Greek and Cyrillic letters (Delphi's AnsiLowerCase); other characters unchanged.
std::string AnsiLowerCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);  // ASCII case-insensitive

// Lines as a string list reads them: CR LF, LF or CR end a line; a last line break gives no empty line.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace hx
