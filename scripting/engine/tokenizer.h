#pragma once

// The Pascal tokenizer: shared by the compiler, the pre-processor, the editor and the option files. With
// comments and white space on, every byte of the input belongs to exactly one token.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pse {

enum class Tok : std::uint8_t {
  Eof,
  WhiteSpace,
  Comment,    // { }, (* *), //
  Directive,  // {$ ...} or (*$ ...*)
  Identifier,
  Integer,  // decimal or $hex
  Real,
  String,  // a run of quoted parts and #nn characters
  // Symbols
  Plus,
  Minus,
  Star,
  Slash,
  Equal,
  NotEqual,
  Less,
  LessEqual,
  Greater,
  GreaterEqual,
  LParen,
  RParen,
  LBracket,
  RBracket,
  Comma,
  Semicolon,
  Colon,
  Assign,
  Dot,
  DotDot,
  Caret,
  At,
  Unknown,  // a character that is no token (an error for the compiler)
  UnterminatedString,
  UnterminatedComment,
};

const char* tokName(Tok t);

struct Token {
  Tok kind = Tok::Eof;
  std::uint32_t pos = 0;  // byte offset in the text
  std::uint32_t len = 0;
};

class Tokenizer {
 public:
  explicit Tokenizer(std::string_view text, bool keepTrivia = false) : text_(text), keepTrivia_(keepTrivia) {}

  // The next token; at the end, Eof tokens forever.
  Token next();
  std::string_view text(const Token& t) const { return text_.substr(t.pos, t.len); }
  std::string_view source() const { return text_; }
  std::uint32_t offset() const { return pos_; }
  void seek(std::uint32_t pos) { pos_ = pos; }

  // Helpers for the values of literal tokens.
  // The characters of a string token ('it''s'#13#10) as UTF-16 units; the quoted parts are UTF-8.
  static std::u16string stringValue(std::string_view tokenText);
  // A decimal or $hex integer; false on overflow past 64 bits.
  static bool integerValue(std::string_view tokenText, std::uint64_t& v);

 private:
  Token scan();

  std::string_view text_;
  std::uint32_t pos_ = 0;
  bool keepTrivia_;
};

// Splits a whole text into tokens (comments and white space included).
std::vector<Token> tokenize(std::string_view text, bool keepTrivia = true);

// Row and column (1-based) of an offset in a text.
struct LineMap {
  explicit LineMap(std::string_view text);
  void locate(std::uint32_t offset, std::int32_t& row, std::int32_t& col) const;
  std::vector<std::uint32_t> starts;
};

}  // namespace pse
