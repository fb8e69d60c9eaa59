#pragma once

// A one-pass XML reader on expat that builds a small element tree while it reads. Elements outside a record
// are dropped as soon as they end, and a record (the element named by recordTag) is handed to the end hook
// and then dropped too, so memory holds one record and the chain of open elements, never the file.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx {

struct TXmlNode {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<std::unique_ptr<TXmlNode>> children;
  TXmlNode* parent = nullptr;
  bool hadChild = false;

  // The attribute's value, nullptr when absent.
  const std::string* attr(std::string_view attrName) const;
  // "gpx\metadata\name": the names from the outermost element down to this one.
  std::string path() const;
  void clearContent();
};

// A file the reader refused: the message says where (line and column) and why.
class EXmlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TXmlStreamReader {
 public:
  // Limits against hostile files; each breach ends the read with EXmlError.
  static constexpr int kMaxDepth = 256;
  static constexpr size_t kMaxText = 32u << 20;

  std::function<void(TXmlNode& node)> onBegin;
  // position: bytes read so far; size: the file's size.
  std::function<void(TXmlNode& node, int64_t position, int64_t size)> onEnd;
  // Elements inside an open element of this name are kept until it ends; the begin hook may set it.
  std::string recordTag;

  // Reads the whole file; exceptions of the hooks pass through after the parser stopped.
  void ReadFile(const std::string& fileName);
  // The same over bytes in memory (tests).
  void ReadBytes(std::string_view bytes);

  // The parser's working state (internal).
  struct State;

 private:
  void run(const std::function<bool(State&)>& feed, int64_t size);
};

}  // namespace hx
