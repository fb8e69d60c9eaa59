/*
 * Decodes and encodes UTF-8 by hand, with all decoding resting on one sequence check.
 * SequenceLength judges the bytes at a position; NextCodePoint turns its refusal into an escape
 * code point and still moves on, so the conversion and counting loops end on malformed input too.
 * IsValidUtf8 asks SequenceLength directly, because the escape would hide the error. In the other
 * direction both encoders hand code points to AppendUtf8, which turns escapes back into single
 * bytes.
 */
#include "core/util/utf.h"

namespace hx {
namespace {

constexpr char32_t kEscapeBase = 0xDC00;  // bytes 0x80..0xFF map to U+DC80..U+DCFF

// Length of a well-formed sequence starting at pos, 0 when the byte there does not start one.
size_t SequenceLength(std::string_view s, size_t pos, char32_t& cp) {
  // Through unsigned char, since plain char may be signed and bytes from 0x80 up would then
  // compare as negative.
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(pos);
  const size_t left = s.size() - pos;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  auto cont = [&](size_t i) { return (b(i) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out as leads: they could only encode values below 0x80, an overlong
  // form. Testing left first keeps cont from reading past the end.
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && cont(pos + 1)) {
    cp = ((c & 0x1F) << 6) | (b(pos + 1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && cont(pos + 1) && cont(pos + 2)) {
    cp = ((c & 0x0F) << 12) | ((b(pos + 1) & 0x3F) << 6) | (b(pos + 2) & 0x3F);
    // The lead byte alone does not rule these out: E0 80 80 would give 0, and ED A0 80 gives the
    // surrogate 0xD800.
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))
      return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && cont(pos + 1) && cont(pos + 2) && cont(pos + 3)) {
    cp = ((c & 0x07) << 18) | ((b(pos + 1) & 0x3F) << 12) | ((b(pos + 2) & 0x3F) << 6) | (b(pos + 3) & 0x3F);
    if (cp < 0x10000 || cp > 0x10FFFF)
      return 0;
    return 4;
  }
  return 0;
}

}  // namespace

char32_t NextCodePoint(std::string_view s, size_t& pos) {
  char32_t cp = 0;
  size_t len = SequenceLength(s, pos, cp);
  if (len == 0) {
    // Only bytes from 0x80 up get here, as ASCII is accepted above; pos must be below s.size().
    cp = kEscapeBase + static_cast<unsigned char>(s[pos]);
    len = 1;
  }
  pos += len;
  return cp;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t pos = 0;
  char32_t cp;
  while (pos < bytes.size()) {
    size_t len = SequenceLength(bytes, pos, cp);
    if (len == 0)
      return false;
    pos += len;
  }
  return true;
}

size_t CodePointCount(std::string_view s) {
  size_t n = 0, pos = 0;
  while (pos < s.size()) {
    NextCodePoint(s, pos);
    ++n;
  }
  return n;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp >= 0xDC80 && cp <= 0xDCFF) {
    out += static_cast<char>(cp - kEscapeBase);
  } else if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += "\xEF\xBF\xBD";  // beyond Unicode: the replacement character
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t cp = NextCodePoint(utf8, pos);
    if (cp >= 0x10000) {
      // The remaining 20 bits are split into halves: U+1F600 leaves 0xF600, which gives 0xD83D and
      // 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t c = utf16[i];
    // A high surrogate with no low one after it, or at the end of the text, is passed on unpaired.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u32string Utf8ToUtf32(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size())
    out += NextCodePoint(utf8, pos);
  return out;
}

std::string Utf32ToUtf8(std::u32string_view utf32) {
  std::string out;
  out.reserve(utf32.size());
  for (char32_t c : utf32)
    AppendUtf8(out, c);
  return out;
}

}  // namespace hx
