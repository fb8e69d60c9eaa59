/*
 * Compiles a file mask into a list of items and matches UTF-8 values against it. Mask and value go
 * through the same folding, so the comparison works on folded code points. The parsing is shared
 * by the constructor, which throws on an unclosed set, and IsValid, which only reports it, so the
 * two agree on every mask. Matching walks the value along the stored items without changing them,
 * so one compiled mask serves many values.
 */
#include "model/filtermask.h"

#include "core/util/textutil.h"
#include "core/util/utf.h"

namespace hx {

char32_t MaskFoldChar(char32_t c) {
  if (c < 0x80)
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  std::string one;
  AppendUtf8(one, c);
  std::string lower = AnsiLowerCase(one);
  size_t pos = 0;
  char32_t folded = lower.empty() ? c : NextCodePoint(lower, pos);
  // The Kelvin sign U+212A, whose lower case is the ASCII k, is kept as it is.
  return folded < 0x80 ? c : folded;
}

TFileMask::TFileMask(std::string_view mask) {
  size_t errorAt = 0;
  if (!compile(mask, items_, errorAt))
    throw EMaskException("'" + std::string(mask) + "' is an invalid mask at (" + std::to_string(errorAt) +
                         ")");
}

bool TFileMask::IsValid(std::string_view mask) {
  std::vector<Item> items;
  size_t errorAt = 0;
  return compile(mask, items, errorAt);
}

bool TFileMask::compile(std::string_view mask, std::vector<Item>& items, size_t& errorAt) {
  std::u32string m = Utf8ToUtf32(mask);
  for (size_t i = 0; i < m.size(); ++i) {
    char32_t c = m[i];
    if (c == '*') {
      if (items.empty() || items.back().kind != kStar)
        items.push_back({kStar});
    } else if (c == '?') {
      items.push_back({kAny});
    } else if (c == '[') {
      size_t close = m.find(U']', i + 1);
      if (close == std::u32string::npos) {
        errorAt = i + 1;
        return false;
      }
      Item set{kSet};
      size_t p = i + 1;
      if (p < close && m[p] == '!') {
        set.negate = true;
        ++p;
      }
      for (; p < close; ++p) {
        // A dash makes a range only with a bound on each side inside the brackets: [a-c] is one
        // range, [a-] is the two characters a and dash. An empty set [] matches no character.
        if (p + 2 < close && m[p + 1] == '-') {
          set.ranges.emplace_back(MaskFoldChar(m[p]), MaskFoldChar(m[p + 2]));
          p += 2;
        } else {
          char32_t f = MaskFoldChar(m[p]);
          set.ranges.emplace_back(f, f);
        }
      }
      items.push_back(std::move(set));
      i = close;
    } else {
      Item lit{kLiteral};
      lit.ch = MaskFoldChar(c);
      items.push_back(std::move(lit));
    }
  }
  return true;
}

bool TFileMask::itemMatches(const Item& item, char32_t c) const {
  switch (item.kind) {
    case kLiteral:
      return item.ch == c;
    case kAny:
      return true;
    case kSet: {
      bool hit = false;
      for (const auto& [lo, hi] : item.ranges)
        if (c >= lo && c <= hi) {
          hit = true;
          break;
        }
      return hit != item.negate;
    }
    case kStar:
      break;
  }
  return false;
}

bool TFileMask::Matches(std::string_view value) const {
  std::u32string v;
  v.reserve(value.size());
  for (size_t pos = 0; pos < value.size();)
    v.push_back(MaskFoldChar(NextCodePoint(value, pos)));
  // Greedy match with one back-track point: the last star seen (linear in practice, never exponential).
  size_t vi = 0, mi = 0;
  size_t starItem = std::string::npos, starValue = 0;
  while (vi < v.size()) {
    if (mi < items_.size() && items_[mi].kind == kStar) {
      starItem = mi++;
      starValue = vi;
    } else if (mi < items_.size() && itemMatches(items_[mi], v[vi])) {
      ++mi;
      ++vi;
    } else if (starItem != std::string::npos) {
      // Each retry lets the last star take one more character: *ab on aab fails at the second a,
      // then restarts with starValue 1 and matches.
      mi = starItem + 1;
      vi = ++starValue;
    } else {
      return false;
    }
  }
  while (mi < items_.size() && items_[mi].kind == kStar)
    ++mi;
  return mi == items_.size();
}

bool MaskMatches(std::string_view value, std::string_view mask) {
  return TFileMask(mask).Matches(value);
}

}  // namespace hx
