#pragma once

// Reading the service's answers, which are outside input: nesting is bounded before anything recurses over a
// value (writing JSON back as text, walking it), and a debug dump of an answer is bounded in size and made
// without recursion.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hx {

// Deeper than any answer of the service; the form-file reader stops at the same depth.
constexpr int kApiMostNesting = 200;
// A debug dump holds at most this much of an answer.
constexpr size_t kApiDumpBytes = 16 * 1024 * 1024;

// Whether no array or object of the text lies more than `most` levels deep (strings skipped).
bool ApiNestingWithin(std::string_view text, int most = kApiMostNesting);
// An answer as JSON; a discarded value (is_discarded()) when it is no JSON or nested deeper than
// kApiMostNesting.
nlohmann::json ParseApiJson(std::string_view text);
// The text of an answer's debug dump: JSON indented by two blanks per level, anything else as it came; cut
// after maxBytes with a line that says so.
std::string ApiDumpText(std::string_view text, size_t maxBytes = kApiDumpBytes);

}  // namespace hx
