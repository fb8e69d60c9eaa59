#pragma once

// Cache codes and identifiers: the arithmetic between a Geocaching code and the service's numeric cache id,
// the validity tests applied before a code is accepted, GUID-shaped texts, a schema probe, and the removal of
// the trailing waypoint table from imported descriptions.

#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

// The 31 code digits: 0-9 and the upper-case letters without I, L, O, S, U.
inline constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRTVWXYZ";

// Code digits (without "GC") of a cache id: hexadecimal up to 0xFFFF, base 31 (offset 411120) above.
// Empty for n <= 0.
std::string num2id(std::int64_t n);
// The cache id of code digits ("GC" removed by the caller); only the part before a "-" is read. A character
// outside the alphabet ends the reading with the sum of the characters to its right. Computed in 64 bits;
// a code too long for 64 bits gives 0 rather than a wrapped number.
std::int64_t id2num(std::string_view code);

// 3..64 characters of ! # $ % & ' ( ) + , - . 0-9 ; = @ A-Z [ ] _ (a-z taken as upper case).
bool IsvalidID(std::string_view text);
// 3..10 characters, every one from the second on a code digit.
bool IsValidGS(std::string_view text);
bool IsvalidGC(std::string_view text);
bool IsvalidWM(std::string_view text);
// 36 characters of 0-9, a-f (either case) and "-".
bool IsGuid(std::string_view text);

// Cuts a description at its last "Additional Waypoints" heading (else "Additional Hidden Waypoints"):
// the HTML form "<p>...</p>" when flag is 1, the plain form CRLF + ... + CRLF otherwise.
void DelAddWpt(std::string& text, int flag);

}  // namespace hx
