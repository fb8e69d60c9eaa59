#include "core/util/version.h"

#include <cstdlib>

#include "core/util/textutil.h"

namespace hx {
namespace {

// The next part up to ".", blanks removed; the rest is left in `text`.
std::string NextPart(std::string_view& text) {
  size_t dot = text.find('.');
  std::string part = Trim(text.substr(0, dot));
  text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  return part;
}

// Compares two digit strings as numbers of any length.
int CompareNumbers(std::string a, std::string b) {
  a.erase(0, std::min(a.find_first_not_of('0'), a.size()));
  b.erase(0, std::min(b.find_first_not_of('0'), b.size()));
  if (a.size() != b.size())
    return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
}

}  // namespace

void readver(std::string& part, std::string& suffix) {
  std::string digits;
  suffix.clear();
  for (char c : part) {
    if (c >= '0' && c <= '9')
      digits += c;
    else
      suffix += c;
  }
  part = digits;
}

bool CompareVer(std::string_view ask, std::string_view cur) {
  auto noVersion = [](std::string_view v) { return v == "-1" || v == "-1.0"; };
  if (noVersion(ask))
    ask = {};
  if (noVersion(cur))
    cur = {};
  // Nothing is newer than no version at all.
  if (cur.empty())
    return false;
  while (!ask.empty() && !cur.empty()) {
    std::string a = NextPart(ask), b = NextPart(cur);
    std::string sa, sb;
    readver(a, sa);
    readver(b, sb);
    int c = CompareNumbers(a, b);
    if (c != 0)
      return c > 0;
    if (sa != sb)
      return sa > sb;
  }
  return cur.empty() && !ask.empty();
}

std::string ExpandEnvir(std::string_view value) {
  std::string out;
  size_t i = 0;
  while (i < value.size()) {
    size_t open = value.find('%', i);
    if (open == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    size_t close = value.find('%', open + 1);
    if (close == std::string_view::npos) {
      out.append(value.substr(i));
      break;
    }
    out.append(value.substr(i, open - i));
    std::string name(value.substr(open + 1, close - open - 1));
    const char* v = name.empty() ? nullptr : std::getenv(name.c_str());
    if (v) {
      out += v;
      i = close + 1;
    } else {
      // Unknown: keep the "%NAME" and let the closing "%" start the next reference, as Windows does.
      out.append(value.substr(open, close - open));
      i = close;
    }
  }
  return out;
}

std::string GetEnvir(std::string_view name) {
  if (name.empty())
    return "";
  const char* v = std::getenv(std::string(name).c_str());
  return v ? v : "";
}

}  // namespace hx
