#pragma once

// PCRE2 regular expressions as the program and the scripts use them: UTF-8 patterns and subjects (invalid
// bytes in a subject never match a character class but do not fail the match), no options unless the pattern
// sets them, replacement templates with group references \1, $1, ${1}, ${name} and \g<name>.

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hx {

// An invalid pattern: the pattern compiler's message with the offset.
class ERegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Regex {
 public:
  struct Match {
    // Group 0 is the whole match; an unset group has begin == npos.
    std::vector<std::pair<size_t, size_t>> groups;
    size_t begin() const { return groups[0].first; }
    size_t end() const { return groups[0].second; }
    std::string_view group(std::string_view subject, size_t i) const;
  };

  // Throws ERegexError for an invalid pattern.
  explicit Regex(std::string_view pattern, bool caseless = false);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // The first match at or after `start`.
  bool Find(std::string_view subject, size_t start, Match& match) const;
  bool Find(std::string_view subject) const;
  // Every non-overlapping match, left to right (an empty match advances by one character).
  std::vector<Match> FindAll(std::string_view subject) const;
  // The template with its group references filled from the match.
  std::string Expand(std::string_view subject, const Match& match, std::string_view replacement) const;
  std::string ReplaceAll(std::string_view subject, std::string_view replacement) const;
  int GroupNumber(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Script API.
bool RegexFind(std::string_view regExpr, std::string_view input);
std::string RegexReplace(std::string_view regExpr, std::string_view input, std::string_view replace,
                         bool useSubstitution = true);
std::string RegexQuote(std::string_view str);
// All matches separated by CRLF.
std::string RegexExtract(std::string_view regExpr, std::string_view input);
// The pieces between the matches, each followed by CRLF.
std::string RegExSplit(std::string_view expr, std::string_view value);
// For each match the template expanded against it, separated by CRLF.
std::string RegExSubstitute(std::string_view expr, std::string_view value, std::string_view templ);

}  // namespace hx
