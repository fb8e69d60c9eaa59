#pragma once

// What the reader's files share: the parser's working state (xmlreader.cpp), the hand-over queue of threaded
// reading (xmlreader_queue.cpp) and the parsing in parts (xmlreader_parts.cpp).

#include <expat.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/util/i18n.h"
#include "services/import/xmlreader.h"

namespace hx {

namespace xml_detail {

// Drops what onPrepare left in a record's nodes, on the thread that made it (freeing on another thread's
// heap costs that heap's lock), walking with a stack: a deep record must not recurse.
void dropPrepared(TXmlNode& record, std::vector<TXmlNode*>& stack);

}  // namespace xml_detail

// Threaded reading: what the reading thread hands on, in document order, through the preparing thread to the
// consumer. One bounded sequence: at its front the items ready for the consumer, then those the preparing
// thread works on, then those waiting for it. Items that come prepared (the records of parts, prepared by
// the thread that parsed them) pass the preparing thread by. Every waiting thread is woken only once a batch
// is there for it, not for each record: a wake-up costs about as much as reading a small record. Spent items
// the preparing thread prepared go back through it, which drops what it made; all go on to the reading
// thread, which reuses their nodes or hands them on to the thread that made them.
class TXmlStreamReader::Queue {
 public:
  using Ancestors = std::vector<std::unique_ptr<TXmlNode>>;
  struct Item {
    std::unique_ptr<TXmlNode> node;
    // Name-only stand-ins for the node's ancestors, innermost first; shared by the items of one parent.
    std::shared_ptr<const Ancestors> ancestors;
    int64_t position = 0;
    bool record = false;
    // A record whose nodes may be reused: how many nodes and string bytes it holds (see State::take).
    bool reusable = false;
    size_t treeNodes = 0;
    size_t treeBytes = 0;
    // The parsing thread that made and prepared it (-1: the reading thread), which gets it back for reuse.
    int maker = -1;
    // Nothing is left for the preparing thread to do: not a record, or prepared already.
    bool prepared = false;
    // The preparing thread prepared it: it goes back through that thread first.
    bool preparedThere = false;
    // A stand-in for a record left unparsed (TXmlRawRecord): nothing to prepare.
    bool raw = false;
    // Known records that followed each other in a part, handed over as one item: the consumer gets the
    // stand-in node once for each, with its hash and bytes (node and position then stand for the run).
    struct RawRef {
      uint64_t hash;
      int64_t offset;
      int64_t position;
      size_t length;
    };
    std::vector<RawRef> run;
  };
  // A sleeping thread is woken once this many items are there for it (the reading thread once half the
  // sequence is free; the preparing thread once kConsumerWake wait when the consumer is about to run dry);
  // the preparing thread takes at most kBatch at a time, the consumer at most kConsumerBatch (held beside
  // the sequence's bound).
  static constexpr size_t kConsumerWake = 16, kPreparerWake = 48, kBatch = 16, kConsumerBatch = 16;
  // Else all three could sleep, each waiting for the others.
  static_assert(kConsumerWake + kPreparerWake <= kQueuedRecords / 2, "the threads could all wait");

  // Before the threads start: whether a thread of its own runs onPrepare (else the reading thread does).
  void setPreparer(bool preparer) { preparer_ = preparer; }
  bool hasPreparer() const { return preparer_; }

  // Reading thread; false once the consumer gave up or preparing failed. Items the consumer is done with
  // come back in spent. A part's records go in under one lock: each lock the storing thread finds taken
  // costs it a sleep and a wake-up.
  bool push(Item* items, size_t count, std::vector<Item>& spent);
  bool push(Item&& item, std::vector<Item>& spent) { return push(&item, 1, spent); }
  // Reading thread, at its end: the reader's error, if any, follows the items read before it.
  void finish(std::exception_ptr error);
  // Preparing thread: runs prepare on each record that is not prepared yet, in order, until the reading ended
  // and all is prepared, the consumer gave up, or prepare failed (its exception then follows the items
  // prepared before).
  void prepareAll(const std::function<void(TXmlNode&)>& prepare);
  // Consumer; false when the reading ended and everything was taken. The item in out, if any, is one the
  // consumer is done with: it goes back to the reading thread, which reuses its nodes (freeing the many small
  // nodes on the thread whose heap they came from is much cheaper than on this one). Ready items are taken
  // and spent ones given back a batch at a time, so the storing thread takes the lock once a batch.
  bool pop(Item& out);
  // Consumer gives up: the other threads stop at their next hand-over. The items stay until the queue goes,
  // after the threads ended: the preparing thread may be working on some.
  void stop();
  // After the threads ended: what the consumer gets after the last item.
  std::exception_ptr error();

 private:
  size_t waiting() const { return items_.size() - ready_ - preparing_; }
  // The preparing thread is worth waking: a batch waits for it, or the consumer is about to run dry.
  bool preparerDue() const {
    const size_t w = waiting();
    return w >= kPreparerWake || (w >= kConsumerWake && ready_ + preparing_ < kConsumerWake);
  }
  bool takeBatch();
  // Nothing more will become ready.
  bool final() const { return prepFailed_ || (readerDone_ && ready_ == items_.size()); }
  // A ready item holds a run of known records as many as a batch: worth waking the consumer for.
  bool readyRun() const;

  std::mutex mutex_;
  std::condition_variable readerCv_, preparerCv_, consumerCv_;
  std::deque<Item> items_;
  size_t ready_ = 0;            // items at the front that the consumer may take
  size_t preparing_ = 0;        // items after those that the preparing thread works on
  std::vector<Item> returned_;  // by the consumer, for the preparing thread
  std::vector<Item> recycled_;  // by the consumer or the preparing thread, for the reading thread
  // The consumer's own, outside the lock: ready items it took, spent ones not yet given back.
  std::deque<Item> taken_;
  std::vector<Item> spent_;
  bool preparer_ = false;
  bool readerDone_ = false, stopped_ = false, prepFailed_ = false;
  bool readerWaits_ = false, preparerWaits_ = false, consumerWaits_ = false;
  std::exception_ptr readError_, prepError_;
};

struct TXmlStreamReader::State {
  // Records whose nodes are kept for reuse, and the bounds of what one may hold: memory stays bounded by
  // them (records larger than that are freed when spent), and typical records of one file fit many times.
  static constexpr size_t kMaxPooledRecords = kQueuedRecords;
  static constexpr size_t kMaxRecordNodes = 4096;
  static constexpr size_t kMaxRecordBytes = 256u << 10;
  // A thread parsing parts takes a part's worth at a time, up to several hundred small records; the records
  // in flight bound what all pools hold together.
  size_t maxPooled = kMaxPooledRecords;
  struct Pooled {
    std::unique_ptr<TXmlNode> node;
    size_t nodes = 0;
    size_t bytes = 0;
  };

  TXmlStreamReader* self = nullptr;
  Queue* queue = nullptr;
  XML_Parser parser = nullptr;
  TXmlNode root;  // a nameless holder above the document element
  TXmlNode* current = &root;
  int depth = 0;
  int openRecords = 0;
  int64_t size = 0;
  std::exception_ptr error;
  // Spent records, their nodes kept (string buffers included) for the next records.
  std::vector<Pooled> pool;
  std::vector<Queue::Item> spent;
  std::vector<TXmlNode*> dropStack;
  // What the outermost open record's nodes hold: nodes made for it and string capacity grown in them (those
  // of a reused record included), so that a spent record is kept only within the bounds above.
  size_t recordNodes = 0;
  size_t recordBytes = 0;
  // The stand-ins last handed over, reused while the parent chain has the same names.
  std::shared_ptr<const Queue::Ancestors> ancestors;

  // Reading in parts (see Parts): the parser's input is a wrapper (the file's XML declaration and the start
  // tags of the elements open at the part's start) followed by bytes of the file.
  int64_t shift = 0;  // file offset of a byte = its offset in the parser's input + shift
  // The elements the wrapper's start tags stand for, outermost first, and how many of those are still to
  // come.
  std::vector<TXmlNode*> chain;
  size_t wrapLeft = 0;
  // A part parsed beside others: no wrapper element may end before the input offset wrapEnd (where the
  // closing tags added after the part begin); one that does means the part did not end at a record boundary.
  int wrapDepth = 0;
  int64_t wrapEnd = 0;
  bool badEdge = false;
  std::vector<Queue::Item>* out = nullptr;  // such a part's items, collected for the reading thread
  int maker = -1;
  // Reading on the reading thread: stop before a record that starts at or after file offset splitFrom, so
  // that the records from there on can be parsed in parts.
  bool splitting = false;
  int64_t splitFrom = 0;
  bool split = false;
  int64_t splitAt = 0;
  // The file offset and length of each open element's start tag, by depth - 1 (kept while splitting).
  std::vector<std::pair<int64_t, int64_t>> tags;
  int64_t declEnd = -1;  // the end of the XML declaration, -1 before it was seen
  bool doctype = false;
  // The error was made by the reader with the parser's line and column.
  bool located = false;
  // Feeding a part a record at a time (knownRecord set): the hash of the bytes fed last and where they begin
  // and end (whitespace after them apart) in the parser's input, where the outermost record open began, and
  // where the last one ended; a record that began and ended exactly there gets the hash.
  uint64_t chunkHash = 0;
  int64_t chunkStart = -1, chunkEnd = -1, recordStart = -1, lastRecordEnd = -1;

  // A node for a new child of parent: the parent's next spare one, a spent record for a new record, or a new
  // one. A reused node's children become its spares, after those it did not reuse itself.
  std::unique_ptr<TXmlNode> take(TXmlNode* parent, bool record) {
    std::unique_ptr<TXmlNode> n;
    if (record) {
      if (pool.empty()) {
        recordNodes = 1;
        recordBytes = 0;
        return std::make_unique<TXmlNode>();
      }
      n = std::move(pool.back().node);
      recordNodes = pool.back().nodes;
      recordBytes = pool.back().bytes;
      pool.pop_back();
    } else if (parent->spareNext < parent->spare.size() && parent->spare[parent->spareNext]) {
      n = std::move(parent->spare[parent->spareNext++]);
      // Its next sibling is likely the next element but one: fetch it while the parser works. Reused nodes
      // were last touched on other threads, and waiting for them was a tenth of this thread's time.
      if (parent->spareNext < parent->spare.size())
        prefetchNode(parent->spare[parent->spareNext].get());
    } else {
      ++recordNodes;
      return std::make_unique<TXmlNode>();
    }
    if (!n->children.empty()) {
      prefetchNode(n->children.front().get());  // likely the next element's node
      for (size_t i = n->spareNext; i < n->spare.size(); ++i)
        n->children.push_back(std::move(n->spare[i]));
      n->spare.clear();
      n->spare.swap(n->children);
    } else if (n->spareNext > 0) {
      n->spare.erase(n->spare.begin(), n->spare.begin() + static_cast<std::ptrdiff_t>(n->spareNext));
    }
    n->spareNext = 0;
    n->text.clear();
    n->hadChild = false;
    n->childNames = 0;
    n->prepared.reset();
    n->rawHash = 0;
    return n;
  }
  static void prefetchNode(const TXmlNode* n) { PrefetchBytes<true>(n, sizeof(TXmlNode)); }
  // A record back from the consumer (or, reading on one thread, done with): kept for reuse within the bounds.
  bool keep(std::unique_ptr<TXmlNode>& node, size_t nodes, size_t bytes) {
    if (pool.size() >= maxPooled || nodes > kMaxRecordNodes || bytes > kMaxRecordBytes)
      return false;
    pool.push_back({std::move(node), nodes, bytes});
    return true;
  }
  // A spent item of this thread's: a record is kept with what onPrepare left in it dropped, unless the
  // preparing thread dropped that already. What is not kept is freed by the caller, on this thread too.
  void keep(Queue::Item& item) {
    if (!item.reusable || !item.node)
      return;
    TXmlNode& record = *item.node;
    if (keep(item.node, item.treeNodes, item.treeBytes) && !item.preparedThere)
      xml_detail::dropPrepared(record, dropStack);
  }
  void recycle() {
    for (Queue::Item& item : spent)
      keep(item);
    spent.clear();  // the rest is freed here, on the thread that made it
  }
  // The capacity a string grew by while f changed it.
  template <typename F>
  void counted(const std::string& str, F&& f) {
    size_t before = str.capacity();
    f();
    if (str.capacity() > before)
      recordBytes += str.capacity() - before;
  }
  static size_t bytesOf(const TXmlNode& n) {
    size_t b = n.name.capacity() + n.text.capacity();
    for (const auto& [k, v] : n.attrs)
      b += sizeof(std::pair<std::string, std::string>) + k.capacity() + v.capacity();
    return b;
  }

  void fail(std::exception_ptr e) {
    if (!error)
      error = e;
    XML_StopParser(parser, XML_FALSE);
  }
  void failHere(const std::string& what) {
    if (!error)
      located = true;
    fail(std::make_exception_ptr(EXmlError(what + where())));
  }
  int64_t fileOffset() const { return XML_GetCurrentByteIndex(parser) + shift; }
  std::string where() const {
    return " (" + std::string(_("line")) + " " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", " +
           _("column") + " " + std::to_string(XML_GetCurrentColumnNumber(parser)) + ")";
  }
};

namespace xml_detail {

using ParserPtr = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

// A parser for s, with the reader's handlers attached by attach.
ParserPtr newParser(TXmlStreamReader::State& s);
void attach(TXmlStreamReader::State& s);
// Drops the partial tree from the leaves up: a deep chain must not recurse in the destructors.
void dropOpen(TXmlStreamReader::State& s);
// Notes the parser's error where the parse was not stopped on purpose.
void parseFailed(TXmlStreamReader::State& s);
// Reads len bytes at offset (or, with offset -1, from where the file stands) unless the file ends first.
size_t readAt(int fd, char* buf, size_t len, int64_t offset);
// Feeds the parser one block of the file; false once the file ended. offset advances (-1: the file is read
// from where it stands).
bool feedBlock(TXmlStreamReader::State& s, int fd, int64_t& offset, bool head);
// Name-only stand-ins for parent and its ancestors, innermost first.
std::shared_ptr<const TXmlStreamReader::Queue::Ancestors> ancestorsOf(TXmlStreamReader::State* s,
                                                                      const TXmlNode* parent);
// Reads the file from its first record on in parts on threads of their own (xmlreader_parts.cpp), handing
// the records over through queue.
void ReadInParts(TXmlStreamReader& reader, TXmlStreamReader::Queue& queue, int fd, int64_t size,
                 unsigned threads);

}  // namespace xml_detail

}  // namespace hx
