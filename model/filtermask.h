#pragma once

// File-mask matching for the filter's tag conditions: "*" any run, "?" one character, "[...]" a set with
// ranges ("[a-c]") and negation ("[!x]"), letter case ignored. The mask is compiled once and then matched
// against many values. Characters are code points of the UTF-8 text.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// A malformed mask (an unclosed "[").
class EMaskException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The code point as the mask matcher compares it: letters lower-cased. A non-ASCII letter never folds onto
// an ASCII one, so that SQLite's NOCASE comparison agrees with this one on every ASCII mask.
char32_t MaskFoldChar(char32_t c);

class TFileMask {
 public:
  TFileMask() = default;
  // Raises EMaskException for an unclosed set.
  explicit TFileMask(std::string_view mask);
  // Whether the constructor accepts the mask.
  static bool IsValid(std::string_view mask);
  bool Matches(std::string_view value) const;

 private:
  enum Kind : unsigned char { kLiteral, kAny, kStar, kSet };
  struct Item {
    Kind kind;
    bool negate = false;
    char32_t ch = 0;                                    // kLiteral, folded
    std::vector<std::pair<char32_t, char32_t>> ranges;  // kSet, folded bounds
  };
  // False at an unclosed set, with its position (from 1).
  static bool compile(std::string_view mask, std::vector<Item>& items, size_t& errorAt);
  bool itemMatches(const Item& item, char32_t c) const;

  std::vector<Item> items_;
};

// One-shot form: compiles the mask and matches it.
bool MaskMatches(std::string_view value, std::string_view mask);

}  // namespace hx
