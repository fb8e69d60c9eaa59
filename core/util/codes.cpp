/*
 * Converts numeric ids to code digits and back, checks the shape of codes, identifiers and GUIDs,
 * and cuts a waypoint table off a text. num2id and id2num share one alphabet and offset and must
 * change together, as each undoes the other. The functions keep no state; unusable input gives an
 * empty text, 0 or false.
 */
#include "core/util/codes.h"

#include <limits>

namespace hx {
namespace {

// Equals 16 * 31^3 - 16^4, so the base 31 codes follow straight on from "FFFF": id 65536 plus the
// offset is 476656, written "G000".
constexpr std::int64_t kBase31Offset = 411120;

bool IsCodeDigit(char c) {
  return kCodeAlphabet.find(c) != std::string_view::npos;
}

}  // namespace

std::string num2id(std::int64_t n) {
  if (n <= 0)
    return "";
  // Unsigned: the offset added to the largest ids would overflow a signed value.
  std::uint64_t base = 16, v = static_cast<std::uint64_t>(n);
  if (n > 0xFFFF) {
    base = 31;
    v += kBase31Offset;
  }
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), kCodeAlphabet[v % base]);
    v /= base;
  }
  return out;
}

std::int64_t id2num(std::string_view code) {
  code = code.substr(0, code.find('-'));
  if (code.empty())
    return 0;
  // Four digits starting with 0-F are hexadecimal; a first digit from G on, or a fifth digit,
  // means base 31.
  const bool hex =
      code.size() <= 4 && ((code[0] >= '0' && code[0] <= '9') || (code[0] >= 'A' && code[0] <= 'F'));
  const std::uint64_t base = hex ? 16 : 31;
  // Unsigned: the codes of the largest ids read beyond the signed range until the offset comes off.
  constexpr std::uint64_t kMost = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t sum = 0, weight = 1;
  bool weightOverflow = false;
  for (size_t i = code.size(); i-- > 0;) {
    size_t value = kCodeAlphabet.find(code[i]);
    if (value == std::string_view::npos)
      return sum <= kMost ? static_cast<std::int64_t>(sum) : 0;
    // Zero digits are skipped, so leading zeros do no harm even after the weight has overflowed.
    if (value > 0) {
      std::uint64_t term;
      if (weightOverflow || __builtin_mul_overflow(static_cast<std::uint64_t>(value), weight, &term) ||
          __builtin_add_overflow(sum, term, &sum))
        return 0;
    }
    if (!weightOverflow && __builtin_mul_overflow(weight, base, &weight))
      weightOverflow = true;
  }
  if (hex)
    return static_cast<std::int64_t>(sum);
  if (sum >= static_cast<std::uint64_t>(kBase31Offset))
    return sum - kBase31Offset <= kMost ? static_cast<std::int64_t>(sum - kBase31Offset) : 0;
  // A short base 31 code falls below the offset and gives a negative number: "G" is 16 - 411120 =
  // -411104.
  return static_cast<std::int64_t>(sum) - kBase31Offset;
}

bool IsvalidID(std::string_view text) {
  if (text.size() < 3 || text.size() > 64)
    return false;
  static constexpr std::string_view kAllowed = "!#$%&'()+,-.0123456789;=@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]_";
  for (char c : text) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
    if (kAllowed.find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

bool IsValidGS(std::string_view text) {
  if (text.size() < 3 || text.size() > 10)
    return false;
  for (size_t i = 1; i < text.size(); ++i)
    if (!IsCodeDigit(text[i]))
      return false;
  return true;
}

bool IsvalidGC(std::string_view text) {
  return IsValidGS(text) && text.substr(0, 2) == "GC";
}

bool IsvalidWM(std::string_view text) {
  return IsValidGS(text) && text.substr(0, 2) == "WM";
}

// Hyphens are accepted at any position; only the length and the character set are tested.
bool IsGuid(std::string_view text) {
  if (text.size() != 36)
    return false;
  for (char c : text) {
    if (c >= 'A' && c <= 'F')
      c = static_cast<char>(c + 32);
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'))
      return false;
  }
  return true;
}

void DelAddWpt(std::string& text, int flag) {
  auto heading = [flag](std::string_view words) {
    return flag == 1 ? "<p>" + std::string(words) + "</p>" : "\r\n" + std::string(words) + "\r\n";
  };
  // Searches from the end, so an earlier mention in the description survives; everything from the
  // heading on is erased.
  size_t p = text.rfind(heading("Additional Waypoints"));
  if (p == std::string::npos)
    p = text.rfind(heading("Additional Hidden Waypoints"));
  if (p != std::string::npos)
    text.erase(p);
}

}  // namespace hx
