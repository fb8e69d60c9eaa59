#include "scripting/engine/tokenizer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "scripting/engine/value.h"

namespace pse {

namespace {
// Character classes by table: the tokenizer's loops test one byte each.
enum : std::uint8_t { kSpace = 1, kIdStart = 2, kIdChar = 4, kDigit = 8, kHex = 16 };
constexpr auto kClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == 0)
      t[c] |= kSpace;
    if (letter)
      t[c] |= kIdStart | kIdChar;
    if (digit)
      t[c] |= kIdChar | kDigit | kHex;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
      t[c] |= kHex;
  }
  return t;
}();
bool is(unsigned char c, std::uint8_t cls) {
  return (kClass[c] & cls) != 0;
}
bool isIdStart(unsigned char c) {
  return is(c, kIdStart);
}
bool isIdChar(unsigned char c) {
  return is(c, kIdChar);
}
bool isDigit(unsigned char c) {
  return is(c, kDigit);
}
bool isHex(unsigned char c) {
  return is(c, kHex);
}
}  // namespace

const char* tokName(Tok t) {
  switch (t) {
    case Tok::Eof:
      return "end of file";
    case Tok::WhiteSpace:
      return "white space";
    case Tok::Comment:
      return "comment";
    case Tok::Directive:
      return "directive";
    case Tok::Identifier:
      return "identifier";
    case Tok::Integer:
      return "integer";
    case Tok::Real:
      return "real";
    case Tok::String:
      return "string";
    case Tok::Plus:
      return "'+'";
    case Tok::Minus:
      return "'-'";
    case Tok::Star:
      return "'*'";
    case Tok::Slash:
      return "'/'";
    case Tok::Equal:
      return "'='";
    case Tok::NotEqual:
      return "'<>'";
    case Tok::Less:
      return "'<'";
    case Tok::LessEqual:
      return "'<='";
    case Tok::Greater:
      return "'>'";
    case Tok::GreaterEqual:
      return "'>='";
    case Tok::LParen:
      return "'('";
    case Tok::RParen:
      return "')'";
    case Tok::LBracket:
      return "'['";
    case Tok::RBracket:
      return "']'";
    case Tok::Comma:
      return "','";
    case Tok::Semicolon:
      return "';'";
    case Tok::Colon:
      return "':'";
    case Tok::Assign:
      return "':='";
    case Tok::Dot:
      return "'.'";
    case Tok::DotDot:
      return "'..'";
    case Tok::Caret:
      return "'^'";
    case Tok::At:
      return "'@'";
    case Tok::Unknown:
      return "unknown character";
    case Tok::UnterminatedString:
      return "unterminated string";
    case Tok::UnterminatedComment:
      return "unterminated comment";
  }
  return "?";
}

Token Tokenizer::next() {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const auto n = static_cast<std::uint32_t>(text_.size());
  for (;;) {
    // Blanks between tokens are most of a program's bytes: skipped here when they make no token.
    if (!keepTrivia_)
      while (pos_ < n && is(bytes[pos_], kSpace))
        ++pos_;
    Token t = scan();
    if (keepTrivia_ || (t.kind != Tok::WhiteSpace && t.kind != Tok::Comment))
      return t;
  }
}

Token Tokenizer::scan() {
  const auto n = static_cast<std::uint32_t>(text_.size());
  Token t;
  t.pos = pos_;
  auto at = [&](std::uint32_t k) -> unsigned char {
    return k < n ? static_cast<unsigned char>(text_[k]) : 0;
  };
  auto done = [&](Tok k, std::uint32_t end) {
    t.kind = k;
    t.len = end - t.pos;
    pos_ = end;
    return t;
  };
  std::uint32_t p = pos_;
  if (p >= n)
    return done(Tok::Eof, n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  unsigned char c = bytes[p];
  if (is(c, kSpace)) {
    while (p < n && is(bytes[p], kSpace))
      ++p;
    return done(Tok::WhiteSpace, p);
  }
  if (isIdStart(c)) {
    while (p < n && isIdChar(bytes[p]))
      ++p;
    return done(Tok::Identifier, p);
  }
  if (isDigit(c)) {
    while (isDigit(at(p)))
      ++p;
    bool real = false;
    if (at(p) == '.' && isDigit(at(p + 1))) {
      real = true;
      ++p;
      while (isDigit(at(p)))
        ++p;
    }
    if (at(p) == 'e' || at(p) == 'E') {
      std::uint32_t q = p + 1;
      if (at(q) == '+' || at(q) == '-')
        ++q;
      if (isDigit(at(q))) {
        real = true;
        p = q;
        while (isDigit(at(p)))
          ++p;
      }
    }
    return done(real ? Tok::Real : Tok::Integer, p);
  }
  if (c == '$') {
    ++p;
    while (isHex(at(p)))
      ++p;
    return done(p == pos_ + 1 ? Tok::Unknown : Tok::Integer, p);
  }
  if (c == '\'' || c == '#') {
    // A string is any run of quoted parts and #nn characters without blanks between them.
    for (;;) {
      if (at(p) == '\'') {
        ++p;
        for (;;) {
          if (p >= n || at(p) == '\n' || at(p) == '\r')
            return done(Tok::UnterminatedString, p);
          if (at(p) == '\'') {
            if (at(p + 1) == '\'') {
              p += 2;
              continue;
            }
            ++p;
            break;
          }
          ++p;
        }
      } else if (at(p) == '#') {
        std::uint32_t q = p + 1;
        if (at(q) == '$') {
          ++q;
          while (isHex(at(q)))
            ++q;
          if (q == p + 2)
            return done(Tok::Unknown, q);
        } else {
          while (isDigit(at(q)))
            ++q;
          if (q == p + 1)
            return done(Tok::Unknown, q);
        }
        p = q;
      } else {
        break;
      }
    }
    return done(Tok::String, p);
  }
  if (c == '{') {
    bool dir = at(p + 1) == '$';
    while (p < n && at(p) != '}')
      ++p;
    if (p >= n)
      return done(Tok::UnterminatedComment, n);
    return done(dir ? Tok::Directive : Tok::Comment, p + 1);
  }
  if (c == '(' && at(p + 1) == '*') {
    bool dir = at(p + 2) == '$';
    p += 2;
    while (p < n && !(at(p) == '*' && at(p + 1) == ')'))
      ++p;
    if (p >= n)
      return done(Tok::UnterminatedComment, n);
    return done(dir ? Tok::Directive : Tok::Comment, p + 2);
  }
  if (c == '/' && at(p + 1) == '/') {
    while (p < n && at(p) != '\n' && at(p) != '\r')
      ++p;
    return done(Tok::Comment, p);
  }
  switch (c) {
    case '+':
      return done(Tok::Plus, p + 1);
    case '-':
      return done(Tok::Minus, p + 1);
    case '*':
      return done(Tok::Star, p + 1);
    case '/':
      return done(Tok::Slash, p + 1);
    case '=':
      return done(Tok::Equal, p + 1);
    case '<':
      if (at(p + 1) == '>')
        return done(Tok::NotEqual, p + 2);
      if (at(p + 1) == '=')
        return done(Tok::LessEqual, p + 2);
      return done(Tok::Less, p + 1);
    case '>':
      if (at(p + 1) == '=')
        return done(Tok::GreaterEqual, p + 2);
      return done(Tok::Greater, p + 1);
    case '(':
      return done(Tok::LParen, p + 1);
    case ')':
      return done(Tok::RParen, p + 1);
    case '[':
      return done(Tok::LBracket, p + 1);
    case ']':
      return done(Tok::RBracket, p + 1);
    case ',':
      return done(Tok::Comma, p + 1);
    case ';':
      return done(Tok::Semicolon, p + 1);
    case ':':
      if (at(p + 1) == '=')
        return done(Tok::Assign, p + 2);
      return done(Tok::Colon, p + 1);
    case '.':
      if (at(p + 1) == '.')
        return done(Tok::DotDot, p + 2);
      return done(Tok::Dot, p + 1);
    case '^':
      return done(Tok::Caret, p + 1);
    case '@':
      return done(Tok::At, p + 1);
    default:
      return done(Tok::Unknown, p + 1);
  }
}

std::u16string Tokenizer::stringValue(std::string_view s) {
  std::u16string out;
  size_t p = 0;
  while (p < s.size()) {
    if (s[p] == '\'') {
      ++p;
      std::string part;
      while (p < s.size()) {
        if (s[p] == '\'') {
          if (p + 1 < s.size() && s[p + 1] == '\'') {
            part.push_back('\'');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        part.push_back(s[p++]);
      }
      out += utf8ToUtf16(part);
    } else if (s[p] == '#') {
      ++p;
      std::uint64_t v = 0;
      if (p < s.size() && s[p] == '$') {
        ++p;
        while (p < s.size() && isHex(static_cast<unsigned char>(s[p]))) {
          char h = s[p++];
          v = v * 16 + static_cast<std::uint64_t>(
                           isDigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
          if (v > 0x10FFFF)
            v = 0x10FFFF;
        }
      } else {
        while (p < s.size() && isDigit(static_cast<unsigned char>(s[p]))) {
          v = v * 10 + static_cast<std::uint64_t>(s[p++] - '0');
          if (v > 0x10FFFF)
            v = 0x10FFFF;
        }
      }
      if (v >= 0x10000) {
        v -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(v));
      }
    } else {
      ++p;
    }
  }
  return out;
}

bool Tokenizer::integerValue(std::string_view s, std::uint64_t& v) {
  v = 0;
  if (!s.empty() && s[0] == '$') {
    for (size_t i = 1; i < s.size(); ++i) {
      char h = s[i];
      if (v >> 60)
        return false;
      v = v * 16 + static_cast<std::uint64_t>(isDigit(static_cast<unsigned char>(h)) ? h - '0'
                                                                                     : (h | 0x20) - 'a' + 10);
    }
    return true;
  }
  for (char d : s) {
    std::uint64_t nv = v * 10 + static_cast<std::uint64_t>(d - '0');
    if (v > 0x1999999999999999ull || nv < v)
      return false;
    v = nv;
  }
  return true;
}

std::vector<Token> tokenize(std::string_view text, bool keepTrivia) {
  Tokenizer t(text, keepTrivia);
  std::vector<Token> out;
  for (;;) {
    Token k = t.next();
    if (k.kind == Tok::Eof)
      break;
    out.push_back(k);
  }
  return out;
}

LineMap::LineMap(std::string_view text) {
  starts.push_back(0);
  if (text.empty())
    return;
  if (text.find('\r') == std::string_view::npos) {
    // Line feeds only (the common case): memchr finds them fast.
    const char* b = text.data();
    const char* e = b + text.size();
    for (const char* q = b; (q = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(e - q))));
         ++q)
      starts.push_back(static_cast<std::uint32_t>(q - b + 1));
    return;
  }
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n')
      starts.push_back(i + 1);
    else if (text[i] == '\r' && !(i + 1 < text.size() && text[i + 1] == '\n'))
      starts.push_back(i + 1);
  }
}

void LineMap::locate(std::uint32_t offset, std::int32_t& row, std::int32_t& col) const {
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  size_t line = static_cast<size_t>(it - starts.begin()) - 1;
  row = static_cast<std::int32_t>(line + 1);
  col = static_cast<std::int32_t>(offset - starts[line] + 1);
}

}  // namespace pse
