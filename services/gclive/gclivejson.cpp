#include "services/gclive/gclivejson.h"

#include <algorithm>

#include "core/util/jsonpath.h"

namespace hx {

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Where the string that opens at `at` ends (one past its closing quote).
size_t stringEnd(std::string_view text, size_t at) {
  size_t i = at + 1;
  while (i < text.size() && text[i] != '"')
    i += text[i] == '\\' ? 2 : 1;
  return std::min(i + 1, text.size());
}

std::string cutNote(size_t maxBytes) {
  return "\n... (cut after " + std::to_string(maxBytes) + " bytes)\n";
}

}  // namespace

nlohmann::json ParseApiJson(std::string_view text) {
  if (!JsonNestingWithin(text, kApiMostNesting))
    return nlohmann::json(nlohmann::json::value_t::discarded);
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

std::string ApiDumpText(std::string_view text, size_t maxBytes) {
  // The library's acceptor keeps its own stack, so even a deep text is checked without recursion.
  if (!nlohmann::json::accept(text.begin(), text.end())) {
    if (text.size() <= maxBytes)
      return std::string(text);
    return std::string(text.substr(0, maxBytes)) + cutNote(maxBytes);
  }
  std::string out;
  out.reserve(std::min(text.size() * 2, maxBytes) + 64);
  size_t depth = 0;
  auto newline = [&] {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  bool cut = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= maxBytes) {
      cut = true;
      break;
    }
    const char c = text[i];
    if (blank(c))
      continue;
    if (c == '"') {
      const size_t end = stringEnd(text, i);
      out.append(text.substr(i, end - i));
      i = end - 1;
    } else if (c == '{' || c == '[') {
      size_t next = i + 1;
      while (next < text.size() && blank(text[next]))
        ++next;
      if (next < text.size() && (text[next] == '}' || text[next] == ']')) {
        // An empty one stays on its line: "[]", "{}".
        out += c;
        out += text[next];
        i = next;
      } else {
        out += c;
        ++depth;
        newline();
      }
    } else if (c == '}' || c == ']') {
      if (depth > 0)
        --depth;
      newline();
      out += c;
    } else if (c == ',') {
      out += c;
      newline();
    } else if (c == ':') {
      out += ": ";
    } else {
      out += c;
    }
  }
  if (cut || out.size() > maxBytes) {
    out.resize(maxBytes);
    out += cutNote(maxBytes);
  }
  return out;
}

bool TPagedAnswer::add(const std::string& page) {
  nlohmann::json j = ParseApiJson(page);
  if (!firstSeen_) {
    firstSeen_ = true;
    firstIsArray_ = j.is_array();
    if (!firstIsArray_)
      first_ = page;
  }
  // A later page that is no array adds nothing.
  if (firstIsArray_ && j.is_array())
    for (auto& e : j)
      joined_.push_back(std::move(e));
  held_ += page.size();
  return held_ <= maxBytes_;
}

std::string TPagedAnswer::text() const {
  // Each element was read with bounded nesting, so writing them back recurses no deeper.
  return firstIsArray_ ? joined_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) : first_;
}

}  // namespace hx
