#pragma once

// A one-pass XML reader on expat that builds a small element tree while it reads. Elements outside a record
// are dropped as soon as they end, and a record (the element named by recordTag) is handed to the end hook
// and then dropped too, so memory holds one record and the chain of open elements, never the file.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hx {

// Asks for the size bytes at p a cache line at a time, ahead of their use (for writing with kWrite): what
// another thread made lies in that thread's cache, and one wait for all of it beats a wait at each first use.
template <bool kWrite = false>
inline void PrefetchBytes(const void* p, size_t size) {
  for (size_t off = 0; off < size; off += 64)
    __builtin_prefetch(static_cast<const char*>(p) + off, kWrite ? 1 : 0);
}

// Work that a reader's onPrepare did ahead for a record; the consumer knows the concrete type it made.
struct TXmlPrepared {
  virtual ~TXmlPrepared() = default;
};

struct TXmlNode {
  std::string name;
  // A short digest of the name (see NameKey), so that looking for one child among its siblings reads the
  // siblings' nodes only; set with the name through SetName.
  uint32_t nameKey = 0;
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;
  std::vector<std::unique_ptr<TXmlNode>> children;
  TXmlNode* parent = nullptr;
  bool hadChild = false;
  // Bit NameKey % 64 of each child's name, set where a record is prepared so that looking for a child that
  // is not there reads no sibling; 0 when not known (a reused node starts over at 0).
  uint64_t childNames = 0;
  std::unique_ptr<TXmlPrepared> prepared;
  // The reader's own: the children this node held in an earlier record, taken in order (from spareNext) for
  // the elements of the next one, so that records of one shape are rebuilt in the same nodes and buffers.
  std::vector<std::unique_ptr<TXmlNode>> spare;
  size_t spareNext = 0;
  // A record read in parts whose bytes were its own from its start tag to its end tag (whitespace after it
  // apart): RawHash of those bytes, so that the consumer can know it again by them; 0 otherwise.
  uint64_t rawHash = 0;

  void SetName(std::string_view newName) {
    name.assign(newName.data(), newName.size());
    nameKey = NameKey(newName);
  }
  // The length and the last bytes: enough to tell sibling names apart, which share long prefixes
  // ("groundspeak:") and differ at the end.
  static uint32_t NameKey(std::string_view n) {
    uint32_t k = static_cast<uint32_t>(n.size());
    for (size_t i = n.size() > 8 ? n.size() - 8 : 0; i < n.size(); ++i)
      k = k * 31 + static_cast<unsigned char>(n[i]);
    return k;
  }
  bool HasName(std::string_view n, uint32_t key) const { return nameKey == key && name == n; }
  // False when no child can have a name of that key.
  bool MayHaveChild(uint32_t key) const { return childNames == 0 || (childNames >> (key % 64) & 1) != 0; }
  // Sets childNames of this node and of every node below it.
  void NoteChildNames();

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

// What the consumer gets in place of a record left unparsed (see knownRecord): a node of the record's name
// with rawHash set and this in its prepared slot. Where its bytes lie in the file, which stays open while
// the consumer runs: between the wrapper's start tags and its closing tags they read as the record did
// (ReadRawRecord), for a consumer that finds it must read it after all. Nothing of it is copied until then.
struct TXmlRawRecord : TXmlPrepared {
  int fd = -1;
  int64_t offset = 0;
  size_t length = 0;
  uint64_t hash = 0;  // RawHash of the bytes when they were read first
  std::shared_ptr<const std::string> wrapper, closers;
  // The record's bytes, read from the file (EXmlError when they cannot be read, or are no longer the bytes
  // that were hashed: the file changed while it was read).
  std::string bytes() const;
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

  // Runs for each element that ends inside a record (nested records apart), on the thread that parses it
  // (as onBegin does), with the element complete. It may take ended children out of the element's parent,
  // the element itself included, and leave what it made of them in the parent's prepared slot: so a record
  // with very many children stays small while it is read. It must change nothing shared with the consumer,
  // and what it leaves must be safe to free on any thread.
  std::function<void(TXmlNode& node)> onInnerEnd;

  // Threaded reading only: runs once for each record before the consumer gets it, so that work that needs
  // nothing but the record (text clean-up, compression) overlaps with the reading and with the consumer's
  // work. The records parsed in parts (see parseThreads) are prepared by the threads that parsed them: on
  // several threads at once and not in document order, each once it is known to be handed over. The others
  // (a stream, the records before the first part, those read in one pass between parts) are prepared in
  // document order on a thread of its own (on the reading thread when no third thread can be had). It may set
  // the prepared slot of the record's nodes, must not touch anything shared with the consumer or with
  // onBegin, and whatever it shares between records must be safe for threads. What it left in a record is
  // freed on the thread that made it once the consumer is done with the record.
  std::function<void(TXmlNode& record)> onPrepare;
  // Records and elements handed over that may be in flight between the threads of threaded reading (read and
  // waiting, being prepared, prepared and waiting): memory stays bounded by them.
  static constexpr size_t kQueuedRecords = 128;

  // Threaded reading of a regular file: how many threads parse records side by side once the record tag is
  // known (0: a few, as the machine's cores allow; 1: none, the reading thread parses alone), and the
  // bytes each takes at a time (0: the default). What the consumer sees does not depend on either.
  int parseThreads = 0;
  size_t parseBytes = 0;
  // Threaded reading in parts: asked on the parsing threads with the RawHash of each record's bytes that
  // begins where one record ended (only whitespace between); true leaves the record unparsed and hands a
  // TXmlRawRecord stand-in over in its place. Set, the records parsed get their rawHash.
  std::function<bool(uint64_t hash)> knownRecord;
  // A record's bytes hashed with the wrapper (the file's declaration and the start tags of the elements
  // around the records), so that the same bytes under another encoding or other namespaces differ.
  static uint64_t RawHash(std::string_view bytes, uint64_t wrapperHash);
  static uint64_t WrapperHash(std::string_view wrapper);
  // Reads a stand-in's record with this reader's hooks (on one thread, as ReadBytes does).
  void ReadRawRecord(const TXmlRawRecord& raw);
  // The parsing threads of parseThreads 0 on this machine.
  static unsigned DefaultParseThreads();

  // Reads the whole file; exceptions of the hooks pass through after the parser stopped.
  void ReadFile(const std::string& fileName);
  // The same with the parsing on a thread of its own. onEnd still runs on the calling thread, in document
  // order, but only for each record (whole, taken out of the tree) and each element that ends outside a
  // record; elements inside a record are seen only as part of it. A handed-over node's ancestors are
  // name-only stand-ins (path() works). onBegin runs on the reading thread until the first record with the
  // record tag set begins; after that records may be parsed on several threads at once, and onBegin then
  // runs on those, side by side, and must change nothing (recordTag included); an element may then also be
  // begun twice when a part of the file is read again. onPrepare runs as said there. The reader's errors
  // (with the same line and column as ReadFile's), and an exception of onPrepare, arrive after every record
  // read before them (records after the one that failed to prepare may have been prepared, but none is
  // handed over); an exception of onEnd stops the other threads and passes through. Without threads it reads
  // as ReadFile does.
  void ReadFileThreaded(const std::string& fileName);
  // The same over bytes in memory (tests).
  void ReadBytes(std::string_view bytes);

  // The parser's working state, the hand-over queue of threaded reading and its parsing in parts (internal).
  struct State;
  class Queue;
  class Parts;

 private:
  void run(const std::function<bool(State&)>& feed, int64_t size, Queue* queue = nullptr);
  unsigned partThreads() const;
};

}  // namespace hx
