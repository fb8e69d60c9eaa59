#pragma once

// Reading the service's answers, which are outside input: nesting is bounded before anything recurses over a
// value (writing JSON back as text, walking it), and a debug dump of an answer is bounded in size and made
// without recursion.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace hx {

// Deeper than any answer of the service; the form-file reader stops at the same depth.
constexpr int kApiMostNesting = 200;
// A debug dump holds at most this much of an answer.
constexpr size_t kApiDumpBytes = 16 * 1024 * 1024;

// An answer as JSON; a discarded value (is_discarded()) when it is no JSON or nested deeper than
// kApiMostNesting.
nlohmann::json ParseApiJson(std::string_view text);
// The text of an answer's debug dump: JSON indented by two blanks per level, anything else as it came; cut
// after maxBytes with a line that says so.
std::string ApiDumpText(std::string_view text, size_t maxBytes = kApiDumpBytes);

// The pages of a paged answer joined into one array: the elements of each page that is an array, in order.
// The whole is held in memory, so it is bounded: add() says when the pages taken hold more than maxBytes.
class TPagedAnswer {
 public:
  explicit TPagedAnswer(uint64_t maxBytes) : maxBytes_(maxBytes) {}
  // Takes a page (the first one also decides the answer's form); false once the pages taken hold more than
  // maxBytes of text, when no further page should be asked for.
  bool add(const std::string& page);
  // The joined array; the first page as it came when it was no array (an error object), empty before it.
  std::string text() const;

 private:
  uint64_t maxBytes_;
  uint64_t held_ = 0;
  bool firstSeen_ = false, firstIsArray_ = false;
  std::string first_;
  nlohmann::json joined_ = nlohmann::json::array();
};

}  // namespace hx
