/*
 * Turns a component tree into form text in one recursive walk: writeObject writes a block's
 * properties and then its child blocks, and value writes one property value, calling itself for
 * lists and collection items. The indent is handed down as a string that grows by two blanks a
 * level. Value text carries no final line break, so the caller adds it. The form file is the same
 * text behind a fixed header.
 */
#include "scripting/forms/formwrite.h"

#include <charconv>
#include <cmath>

#include "core/util/utf.h"

namespace hx::forms {

namespace {

const char* const kEol = "\r\n";
// The platform breaks string values after this many characters.
constexpr size_t kStringPiece = 64;
// Bytes of binary data per line (two hex digits each).
constexpr size_t kBinaryLine = 32;

// Codes 32 to 126 go inside quotes. The rest, line breaks and DEL included, leave as #code, which
// keeps string values pure ASCII.
bool printable(char32_t c) {
  return c >= 32 && c < 127;
}

// One piece of a string: quoted runs of printable ASCII, every other character as #code.
std::string quotePiece(const std::u32string& chars) {
  // The quote state is carried across characters so that neighbours share one quoted run: it's
  // becomes 'it''s', and a, line feed, b becomes 'a'#10'b'.
  std::string out;
  bool open = false;
  for (char32_t c : chars) {
    if (printable(c)) {
      if (!open)
        out += '\'';
      open = true;
      if (c == '\'')
        out += '\'';
      out += static_cast<char>(c);
    } else {
      if (open)
        out += '\'';
      open = false;
      out += '#' + std::to_string(static_cast<uint32_t>(c));
    }
  }
  if (open)
    out += '\'';
  return out.empty() ? "''" : out;
}

// The text is decoded first because pieces are counted in code points; cutting the UTF-8 bytes
// could split a character. 130 characters give pieces of 64, 64 and 2, while exactly 64 stay on
// one line.
std::string quote(const std::string& text, const std::string& indent) {
  std::u32string chars;
  for (size_t pos = 0; pos < text.size();)
    chars.push_back(NextCodePoint(text, pos));
  if (chars.size() <= kStringPiece)
    return quotePiece(chars);
  std::string out;
  for (size_t at = 0; at < chars.size(); at += kStringPiece) {
    if (at > 0)
      out += " +" + std::string(kEol) + indent + "  ";
    out += quotePiece(chars.substr(at, kStringPiece));
  }
  return out;
}

// A whole extended value as the platform writes it (36925.000000000000000000); any other value in the
// shortest form that reads back to the same number.
std::string number(double v, char suffix) {
  char buf[64];
  std::string s;
  // Below 1e15 a double holds each whole number exactly, so the fixed form loses nothing. A value
  // with a suffix takes the shortest form instead: 3 with 's' becomes 3.0s.
  if (!suffix && std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
    s.assign(buf, ec == std::errc() ? end : buf);
    return s + "." + std::string(18, '0');
  }
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  s.assign(buf, ec == std::errc() ? end : buf);
  // A whole number still reads back as a float.
  if (s.find_first_of(".eE") == std::string::npos)
    s += ".0";
  // The suffix has to follow the added ".0", or the digits would be cut in two.
  if (suffix)
    s += suffix;
  return s;
}

void writeObject(std::string& out, const FormObject& o, const std::string& indent);

std::string value(const FormValue& v, const std::string& indent) {
  using Kind = FormValue::Kind;
  const std::string inner = indent + "  ";
  switch (v.kind) {
    case Kind::Integer:
      return std::to_string(v.integer);
    case Kind::Float:
      return number(v.number, v.floatSuffix);
    case Kind::String:
      return quote(v.text, indent);
    case Kind::Identifier:
      return v.text;
    case Kind::Set: {
      std::string out = "[";
      for (size_t i = 0; i < v.set.size(); ++i)
        out += (i ? ", " : "") + v.set[i];
      return out + "]";
    }
    case Kind::List: {
      if (v.list.empty())
        return "()";
      std::string out = "(";
      for (const FormValue& item : v.list)
        out += kEol + inner + value(item, inner);
      return out + ")";
    }
    case Kind::Binary: {
      static const char* const hex = "0123456789ABCDEF";
      std::string out = "{";
      for (size_t i = 0; i < v.text.size(); ++i) {
        // A new line starts before bytes 0, 32, 64 and so on; empty data therefore stays {} on one
        // line.
        if (i % kBinaryLine == 0)
          out += kEol + inner;
        // Without the unsigned cast a byte from 128 up could be negative and index before the
        // digit table.
        const auto b = static_cast<unsigned char>(v.text[i]);
        out += hex[b >> 4];
        out += hex[b & 15];
      }
      return out + "}";
    }
    case Kind::Collection: {
      if (v.items.empty())
        return "<>";
      std::string out = "<";
      for (size_t i = 0; i < v.items.size(); ++i) {
        out += kEol + inner + "item";
        for (const FormProperty& p : v.items[i])
          out += kEol + inner + "  " + p.name + " = " + value(p.value, inner + "  ");
        out += kEol + inner + "end";
      }
      return out + ">";
    }
  }
  return {};
}

// Properties come before children, and the closing "end" stands at the block's own indent. An
// unnamed object is written with its class name alone, without the colon.
void writeObject(std::string& out, const FormObject& o, const std::string& indent) {
  out += indent + "object " + (o.name.empty() ? o.className : o.name + ": " + o.className) + kEol;
  const std::string inner = indent + "  ";
  for (const FormProperty& p : o.properties)
    out += inner + p.name + " = " + value(p.value, inner) + kEol;
  for (const FormObject& child : o.children)
    writeObject(out, child, inner);
  out += indent + "end" + kEol;
}

}  // namespace

std::string WriteFormText(const FormObject& object) {
  std::string out;
  writeObject(out, object, "");
  return out;
}

std::string WriteFormFile(const FormHeader& h, const FormObject& designer) {
  // The 6 counts the key lines, version and the five below; a key added or removed here must
  // change it too.
  std::string out = "HARLIXFORM\r\n6\r\nversion=1\r\n";
  out += "name=" + h.name + kEol;
  out += "caption=" + h.caption + kEol;
  out += "width=" + std::to_string(h.width) + kEol;
  out += "height=" + std::to_string(h.height) + kEol;
  out += "dpi=" + std::to_string(h.dpi) + kEol;
  return out + WriteFormText(designer);
}

}  // namespace hx::forms
