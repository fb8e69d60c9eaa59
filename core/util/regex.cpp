/*
 * Compiles patterns with PCRE2 and builds searching, replacing, splitting and quoting on top of
 * one match call. The three-argument Find runs the engine; FindAll repeats it from the end of the
 * previous match, and ReplaceAll and the script functions that need every match walk its list.
 * Matches hold byte offsets and no text, so the subject handed to group or Expand must be the one
 * that was searched. The script functions that run a pattern get their Regex from a per-thread
 * cache through Compiled.
 */
#include "core/util/regex.h"

// Must stand before pcre2.h: it makes the pcre2_ names without a suffix mean the 8-bit library,
// which reads the pattern and subject as bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <unordered_map>

namespace hx {

struct Regex::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    if (code)
      pcre2_code_free(code);
  }
};

std::string_view Regex::Match::group(std::string_view subject, size_t i) const {
  // An index past the last group and a group that took no part in the match both give an empty
  // view.
  if (i >= groups.size() || groups[i].first == std::string_view::npos)
    return {};
  return subject.substr(groups[i].first, groups[i].second - groups[i].first);
}

Regex::Regex(std::string_view pattern, bool caseless) : impl_(std::make_unique<Impl>()) {
  int err = 0;
  PCRE2_SIZE offset = 0;
  uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | (caseless ? PCRE2_CASELESS : 0);
  impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &err,
                              &offset, nullptr);
  if (!impl_->code) {
    PCRE2_UCHAR msg[256];
    pcre2_get_error_message(err, msg, sizeof msg);
    throw ERegexError(std::string(reinterpret_cast<char*>(msg)) + " at offset " + std::to_string(offset));
  }
}

// Defined here, where Impl is a complete type, as unique_ptr needs for deleting it.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

bool Regex::Find(std::string_view subject, size_t start, Match& match) const {
  if (start > subject.size())
    return false;
  std::unique_ptr<pcre2_match_data, void (*)(pcre2_match_data*)> md(
      pcre2_match_data_create_from_pattern(impl_->code, nullptr), pcre2_match_data_free);
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0,
                       md.get(), nullptr);
  // Any negative code, an engine error as well as no match, comes out as false.
  if (rc <= 0)
    return false;
  uint32_t count = pcre2_get_ovector_count(md.get());
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
  // One entry for the whole match and one for each group of the pattern, set or not, so Expand can
  // tell from the size which group numbers exist.
  match.groups.assign(count, {std::string_view::npos, std::string_view::npos});
  for (uint32_t i = 0; i < count; ++i)
    if (ov[2 * i] != PCRE2_UNSET)
      match.groups[i] = {ov[2 * i], ov[2 * i + 1]};
  return true;
}

bool Regex::Find(std::string_view subject) const {
  Match m;
  return Find(subject, 0, m);
}

std::vector<Regex::Match> Regex::FindAll(std::string_view subject) const {
  std::vector<Match> out;
  size_t pos = 0;
  Match m;
  while (pos <= subject.size() && Find(subject, pos, m)) {
    out.push_back(m);
    // The pattern a* on "aab" gives [0,2), then empty matches at 2 and 3, and the loop ends with
    // pos at 4. Without the extra step an empty match would be found at the same place for ever.
    if (m.end() > m.begin()) {
      pos = m.end();
    } else {
      // Step over one whole character after an empty match.
      pos = m.end() + 1;
      while (pos < subject.size() && (static_cast<unsigned char>(subject[pos]) & 0xC0) == 0x80)
        ++pos;
    }
  }
  return out;
}

int Regex::GroupNumber(std::string_view name) const {
  // The copy supplies the terminating zero that PCRE2 expects after the name.
  std::string n(name);
  int r = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return r < 0 ? -1 : r;
}

std::string Regex::Expand(std::string_view subject, const Match& match, std::string_view t) const {
  std::string out;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto appendGroup = [&](int g) {
    // An unknown name arrives as -1 and adds nothing to the output.
    if (g >= 0)
      out.append(match.group(subject, static_cast<size_t>(g)));
  };
  auto groupOf = [&](std::string_view ref) {
    if (!ref.empty() && isDigit(ref[0])) {
      int g = 0;
      for (char c : ref) {
        if (!isDigit(c))
          return -1;
        g = g * 10 + (c - '0');
      }
      return g;
    }
    return GroupNumber(ref);
  };
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if ((c == '\\' || c == '$') && i + 1 < t.size()) {
      char n = t[i + 1];
      if (isDigit(n)) {
        // One or two digits, as far as the groups go.
        int g = n - '0';
        size_t len = 2;
        // With three groups in the pattern, "\12" is group 1 followed by the character 2; with
        // twelve or more it is group 12.
        if (i + 2 < t.size() && isDigit(t[i + 2])) {
          int g2 = g * 10 + (t[i + 2] - '0');
          if (static_cast<size_t>(g2) < match.groups.size()) {
            g = g2;
            len = 3;
          }
        }
        appendGroup(g);
        i += len - 1;
        continue;
      }
      if (c == '$' && n == '{') {
        size_t e = t.find('}', i + 2);
        // Without the closing brace this is no reference, and the characters are copied as they
        // stand.
        if (e != std::string_view::npos) {
          appendGroup(groupOf(t.substr(i + 2, e - i - 2)));
          i = e;
          continue;
        }
      }
      if (c == '\\' && n == 'g' && i + 2 < t.size() && t[i + 2] == '<') {
        size_t e = t.find('>', i + 3);
        if (e != std::string_view::npos) {
          appendGroup(groupOf(t.substr(i + 3, e - i - 3)));
          i = e;
          continue;
        }
      }
      if (n == c) {  // "\\" and "$$" stand for the character itself
        out += c;
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::string Regex::ReplaceAll(std::string_view subject, std::string_view replacement) const {
  std::string out;
  size_t last = 0;
  for (const Match& m : FindAll(subject)) {
    // Copies the text between the matches unchanged: \d+ replaced by "($0)" turns "a1b22" into
    // "a(1)b(22)".
    out.append(subject.substr(last, m.begin() - last));
    out += Expand(subject, m, replacement);
    last = m.end();
  }
  out.append(subject.substr(last));
  return out;
}

namespace {

// Scripts call these once per cache with the same few patterns: keep the compiled ones per thread.
const Regex& Compiled(std::string_view pattern) {
  // The returned reference lasts only until a later call on the same thread empties the full
  // cache, so callers use it within one call and do not keep it.
  thread_local std::unordered_map<std::string, std::unique_ptr<Regex>> cache;
  auto it = cache.find(std::string(pattern));
  if (it != cache.end())
    return *it->second;
  auto re = std::make_unique<Regex>(pattern);  // throws before the cache changes
  if (cache.size() >= 64)
    cache.clear();
  return *cache.emplace(std::string(pattern), std::move(re)).first->second;
}

}  // namespace

bool RegexFind(std::string_view regExpr, std::string_view input) {
  return Compiled(regExpr).Find(input);
}

std::string RegexReplace(std::string_view regExpr, std::string_view input, std::string_view replace, bool) {
  return Compiled(regExpr).ReplaceAll(input, replace);
}

std::string RegexQuote(std::string_view str) {
  // A backslash before any of these makes it a plain character. The minus has a meaning of its own
  // inside a character class, the # in extended mode.
  static constexpr std::string_view kMeta = "\\^$.|?*+()[]{}-#";
  std::string out;
  for (char c : str) {
    if (c == '\0') {
      out += "\\x00";
      continue;
    }
    if (kMeta.find(c) != std::string_view::npos)
      out += '\\';
    out += c;
  }
  return out;
}

std::string RegexExtract(std::string_view regExpr, std::string_view input) {
  const Regex& re = Compiled(regExpr);
  std::string out;
  bool first = true;
  for (const auto& m : re.FindAll(input)) {
    if (!first)
      out += "\r\n";
    first = false;
    out.append(m.group(input, 0));
  }
  return out;
}

std::string RegExSplit(std::string_view expr, std::string_view value) {
  const Regex& re = Compiled(expr);
  std::string out;
  size_t last = 0;
  for (const auto& m : re.FindAll(value)) {
    // The piece before a match is written even when it is empty: ",a" split at the comma gives an
    // empty line and then "a", while "a," gives "a" alone.
    out.append(value.substr(last, m.begin() - last));
    out += "\r\n";
    last = m.end();
  }
  // The piece after the last match, when there is one.
  if (last < value.size()) {
    out.append(value.substr(last));
    out += "\r\n";
  }
  return out;
}

std::string RegExSubstitute(std::string_view expr, std::string_view value, std::string_view templ) {
  const Regex& re = Compiled(expr);
  std::string out;
  bool first = true;
  for (const auto& m : re.FindAll(value)) {
    if (!first)
      out += "\r\n";
    first = false;
    // Text outside the matches is left out, unlike in ReplaceAll: (\w)(\d) with "$2$1" on "a1 b2"
    // gives the lines "1a" and "2b".
    out += re.Expand(value, m, templ);
  }
  return out;
}

}  // namespace hx
