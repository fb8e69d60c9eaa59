#pragma once

// UTF-8 <-> UTF-16 <-> code points, lossless: a byte that is not part of valid UTF-8 decodes to U+DC80+byte
// and encodes back to that same byte, so any 8-bit data survives a round trip through Unicode text.
// A lone surrogate in UTF-16 that is not of that form is written as its three-byte (WTF-8) encoding.

#include <string>
#include <string_view>

namespace hx {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::u32string Utf8ToUtf32(std::string_view utf8);
std::string Utf32ToUtf8(std::u32string_view utf32);
// Appends one code point (U+DC80..U+DCFF become the byte they stand for).
void AppendUtf8(std::string& out, char32_t cp);

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
// Reads one code point at `pos` and advances it; an invalid byte gives U+DC80+byte and advances by one.
char32_t NextCodePoint(std::string_view s, size_t& pos);
// The number of code points (invalid bytes count one each).
size_t CodePointCount(std::string_view s);

}  // namespace hx
