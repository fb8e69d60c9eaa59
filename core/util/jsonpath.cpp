#include "core/util/jsonpath.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/util/hexdigit.h"
#include "core/util/utf.h"

namespace hx {

struct TSimpleJSon::Doc {
  nlohmann::json root;
};

namespace {

// The value at path, or null when the path finds nothing.
const nlohmann::json* Locate(const nlohmann::json& root, std::string_view path) {
  const nlohmann::json* cur = &root;
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    if (path[i] == '.') {
      ++i;
      continue;
    }
    if (path[i] == '[') {
      size_t close = path.find(']', i);
      if (close == std::string_view::npos || !cur->is_array())
        return nullptr;
      size_t index = 0;
      auto r = std::from_chars(path.data() + i + 1, path.data() + close, index);
      if (r.ec != std::errc() || r.ptr != path.data() + close || index >= cur->size())
        return nullptr;
      cur = &(*cur)[index];
      i = close + 1;
      continue;
    }
    size_t end = path.find_first_of(".[", i);
    if (end == std::string_view::npos)
      end = n;
    if (!cur->is_object())
      return nullptr;
    auto it = cur->find(std::string(path.substr(i, end - i)));
    if (it == cur->end())
      return nullptr;
    cur = &*it;
    i = end;
  }
  return cur;
}

// Arrays and objects nested deeper than any document a service sends: writing such a value back as text
// recurses once a level, and 100 000 levels overrun the stack.
constexpr int kMostNesting = 512;

int HexValue(std::string_view text, size_t at) {
  if (at + 4 > text.size())
    return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const int d = HexDigitValue(text[i]);
    if (d < 0)
      return -1;
    v = v * 16 + d;
  }
  return v;
}

// The code unit of a "\uXXXX" escape at `at`, or -1 when there is none.
int EscapedUnit(std::string_view text, size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u')
    return -1;
  return HexValue(text, at + 2);
}

// The JSON reader refuses half a surrogate pair escaped without its other half, and with it the whole
// document; Delphi's reader keeps it, its strings being UTF-16. UTF-8 cannot hold half a pair: such an escape
// becomes "\uFFFD", the replacement character. Complete pairs stay as written and give their one code point.
// False (out untouched) when the text has no such half.
bool ReplaceLoneSurrogates(std::string_view text, std::string& out) {
  bool replaced = false;
  size_t copied = 0;  // the text before this is in out
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!inString) {
      inString = c == '"';
      continue;
    }
    if (c == '"') {
      inString = false;
      continue;
    }
    if (c != '\\')
      continue;
    const int unit = EscapedUnit(text, i);
    if (unit < 0xD800 || unit > 0xDFFF) {
      ++i;  // the escaped character, whatever it is
      continue;
    }
    const int next = EscapedUnit(text, i + 6);
    if (unit <= 0xDBFF && next >= 0xDC00 && next <= 0xDFFF) {
      i += 11;
      continue;
    }
    if (!replaced)
      out.clear();
    replaced = true;
    out.append(text.substr(copied, i - copied));
    out += "\\uFFFD";
    i += 5;
    copied = i + 1;
  }
  if (replaced)
    out.append(text.substr(copied));
  return replaced;
}

}  // namespace

bool JsonNestingWithin(std::string_view text, int most) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > most)
        return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

TSimpleJSon::TSimpleJSon() = default;
TSimpleJSon::~TSimpleJSon() = default;

bool TSimpleJSon::ParseString(std::string_view value) {
  doc_.reset();
  // The JSON reader accepts only UTF-8; a byte that is not part of it (an 8-bit answer) is read as the
  // Latin-1 character of that value rather than failing the whole document.
  std::string fixed;
  if (!IsValidUtf8(value)) {
    size_t pos = 0;
    while (pos < value.size()) {
      char32_t c = NextCodePoint(value, pos);
      AppendUtf8(fixed, c >= 0xDC80 && c <= 0xDCFF ? c - 0xDC00 : c);
    }
    value = fixed;
  }
  std::string whole;
  if (ReplaceLoneSurrogates(value, whole))
    value = whole;
  if (!JsonNestingWithin(value, kMostNesting))
    return false;
  auto parsed = nlohmann::json::parse(value.begin(), value.end(), nullptr, false);
  if (parsed.is_discarded())
    return false;
  doc_ = std::make_unique<Doc>();
  doc_->root = std::move(parsed);
  return true;
}

std::string TSimpleJSon::AsString(std::string_view path) const {
  if (!doc_)
    return "";
  const nlohmann::json* v = Locate(doc_->root, path);
  if (!v || v->is_null())
    return "";
  if (v->is_string())
    return v->get<std::string>();
  return v->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::int64_t TSimpleJSon::AsInteger(std::string_view path) const {
  if (!doc_)
    return 0;
  const nlohmann::json* v = Locate(doc_->root, path);
  if (!v)
    return 0;
  // The reader keeps every number without a sign as unsigned (also reported as an integer): past the 64-bit
  // range it reads 0, as a float or a string out of range does.
  if (v->is_number_unsigned()) {
    const std::uint64_t u = v->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? 0
               : static_cast<std::int64_t>(u);
  }
  if (v->is_number_integer())
    return v->get<std::int64_t>();
  if (v->is_number_float()) {
    // 2^63 is past the range's top. -2^63 is its lowest value, but also the float that an integer written
    // just below the range is read as, so it reads 0 as that integer does.
    double d = v->get<double>();
    if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
      return 0;
    return static_cast<std::int64_t>(d);
  }
  if (v->is_boolean())
    return v->get<bool>() ? 1 : 0;
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    std::int64_t r = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), r);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() ? r : 0;
  }
  return 0;
}

double TSimpleJSon::AsDouble(std::string_view path) const {
  if (!doc_)
    return 0;
  const nlohmann::json* v = Locate(doc_->root, path);
  if (!v)
    return 0;
  if (v->is_number())
    return v->get<double>();
  if (v->is_boolean())
    return v->get<bool>() ? 1 : 0;
  if (v->is_string()) {
    const std::string& s = v->get_ref<const std::string&>();
    double r = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), r);
    return res.ec == std::errc() && res.ptr == s.data() + s.size() ? r : 0;
  }
  return 0;
}

int TSimpleJSon::AsArraySize(std::string_view path) const {
  if (!doc_)
    return 0;
  const nlohmann::json* v = Locate(doc_->root, path);
  return v && v->is_array() ? static_cast<int>(v->size()) : 0;
}

}  // namespace hx
