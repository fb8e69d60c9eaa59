#pragma once

// TSimpleJSon: a small read-only view of a JSON document for scripts. Parse a text once, then read single
// values by path: member names joined by "." and zero-based array indexes in brackets
// ("result.items[0].name"). Readers never throw: a path that finds nothing, or runs through a value of the
// wrong kind, gives the reader's default (empty, 0).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace hx {

// Whether no array or object of the text lies more than `most` levels deep (strings skipped): checked before
// anything recurses over an untrusted document.
bool JsonNestingWithin(std::string_view text, int most);

class TSimpleJSon {
 public:
  TSimpleJSon();
  ~TSimpleJSon();
  TSimpleJSon(const TSimpleJSon&) = delete;
  TSimpleJSon& operator=(const TSimpleJSon&) = delete;

  // Replaces the document; false (and no document) for a text that is not JSON.
  bool ParseString(std::string_view value);
  // A string's content; other values in their JSON text; empty when nothing is found (or null).
  std::string AsString(std::string_view path) const;
  // Numbers truncated (0 beyond the 64-bit range), booleans 0/1, strings read as integers where they are
  // one; 0 otherwise.
  std::int64_t AsInteger(std::string_view path) const;
  double AsDouble(std::string_view path) const;
  // The element count of an array; 0 for anything else.
  int AsArraySize(std::string_view path) const;

 private:
  struct Doc;
  std::unique_ptr<Doc> doc_;
};

}  // namespace hx
