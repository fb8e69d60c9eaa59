#include "services/import/xmlreader.h"

#include <expat.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>

#include "core/util/i18n.h"

namespace hx {

const std::string* TXmlNode::attr(std::string_view attrName) const {
  for (const auto& [k, v] : attrs)
    if (k == attrName)
      return &v;
  return nullptr;
}

std::string TXmlNode::path() const {
  std::string p = name;
  for (const TXmlNode* n = parent; n && !n->name.empty(); n = n->parent)
    p = n->name + "\\" + p;
  return p;
}

void TXmlNode::clearContent() {
  attrs.clear();
  children.clear();
  childNames = 0;
  text.clear();
}

void TXmlNode::NoteChildNames() {
  uint64_t names = 0;
  for (const auto& c : children) {
    names |= uint64_t{1} << (c->nameKey % 64);
    c->NoteChildNames();
  }
  childNames = names;
}

namespace {

// Drops what onPrepare left in a record's nodes, on the thread that made it (freeing on another thread's
// heap costs that heap's lock), walking with a stack: a deep record must not recurse.
void dropPrepared(TXmlNode& record, std::vector<TXmlNode*>& stack) {
  stack.push_back(&record);
  while (!stack.empty()) {
    TXmlNode* n = stack.back();
    stack.pop_back();
    if (n->prepared)
      n->prepared.reset();  // not written when empty: the node is written next where it is reused
    for (const auto& c : n->children)
      if (c)  // a consumer may have taken a child away
        stack.push_back(c.get());
  }
}

}  // namespace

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
  bool push(Item* items, size_t count, std::vector<Item>& spent) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (size_t i = 0; i < count; ++i) {
      if (!stopped_ && !prepFailed_ && items_.size() >= kQueuedRecords) {
        readerWaits_ = true;
        readerCv_.wait(lock, [&] { return stopped_ || prepFailed_ || items_.size() <= kQueuedRecords / 2; });
        readerWaits_ = false;
      }
      if (stopped_ || prepFailed_)
        return false;
      items_.push_back(std::move(items[i]));
      // A prepared item with nothing before it still to prepare is ready at once.
      if (!preparer_ || (items_.back().prepared && ready_ + 1 == items_.size())) {
        ready_ = items_.size();
        if (consumerWaits_ && (ready_ >= kConsumerWake || readyRun()))
          consumerCv_.notify_one();
      } else if (preparerWaits_ && preparerDue()) {
        preparerCv_.notify_one();
      }
    }
    spent.swap(recycled_);
    return true;
  }
  bool push(Item&& item, std::vector<Item>& spent) { return push(&item, 1, spent); }
  // Reading thread, at its end: the reader's error, if any, follows the items read before it.
  void finish(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    readerDone_ = true;
    readError_ = error;
    if (!preparer_)
      ready_ = items_.size();
    preparerCv_.notify_all();
    consumerCv_.notify_all();
  }
  // Preparing thread: runs prepare on each record that is not prepared yet, in order, until the reading ended
  // and all is prepared, the consumer gave up, or prepare failed (its exception then follows the items
  // prepared before).
  void prepareAll(const std::function<void(TXmlNode&)>& prepare) {
    std::vector<std::pair<TXmlNode*, bool>> batch;
    std::vector<Item> spent;
    std::vector<TXmlNode*> stack;
    size_t done = 0;
    std::exception_ptr error;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        for (size_t i = 0; i < done; ++i)
          items_[ready_ + i].preparedThere = batch[i].second;
        ready_ += done;
        preparing_ = 0;
        if (!readerDone_) {
          for (Item& item : spent)
            recycled_.push_back(std::move(item));
          spent.clear();
        }
        if (error) {
          prepFailed_ = true;
          prepError_ = error;
          readerCv_.notify_all();
          consumerCv_.notify_all();
          return;
        }
        if (consumerWaits_ && (ready_ >= kConsumerWake || final() || readyRun()))
          consumerCv_.notify_one();
        if (!stopped_ && !readerDone_ && waiting() == 0) {
          preparerWaits_ = true;
          preparerCv_.wait(lock, [&] { return stopped_ || readerDone_ || preparerDue(); });
          preparerWaits_ = false;
        }
        if (stopped_ || waiting() == 0)
          return;  // waiting() == 0 here: the reading ended and everything is prepared
        if (spent.empty())
          spent.swap(returned_);
        preparing_ = std::min(waiting(), kBatch);
        batch.clear();
        for (size_t i = ready_; i < ready_ + preparing_; ++i)
          batch.emplace_back(items_[i].node.get(), !items_[i].prepared);
      }
      // What onPrepare left in spent records is freed on the thread that made it.
      for (Item& item : spent)
        if (item.reusable && item.node)
          dropPrepared(*item.node, stack);
      // The items stay in the sequence: the reading thread only appends and the consumer takes only ready
      // ones, so neither moves these.
      done = 0;
      try {
        for (auto [node, due] : batch) {
          if (due)
            prepare(*node);
          ++done;
        }
      } catch (...) {
        error = std::current_exception();
      }
    }
  }
  // Consumer; false when the reading ended and everything was taken. The item in out, if any, is one the
  // consumer is done with: it goes back to the reading thread, which reuses its nodes (freeing the many small
  // nodes on the thread whose heap they came from is much cheaper than on this one). Ready items are taken
  // and spent ones given back a batch at a time, so the storing thread takes the lock once a batch.
  bool pop(Item& out) {
    if (out.node)
      spent_.push_back(std::move(out));
    out = Item();
    if (taken_.empty() && !takeBatch())
      return false;
    out = std::move(taken_.front());
    taken_.pop_front();
    // The next record was built on other threads: its node is asked for now, while this one is handled.
    if (!taken_.empty())
      PrefetchBytes(taken_.front().node.get(), sizeof(TXmlNode));
    return true;
  }
  // Consumer gives up: the other threads stop at their next hand-over. The items stay until the queue goes,
  // after the threads ended: the preparing thread may be working on some.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    readerCv_.notify_all();
    preparerCv_.notify_all();
  }
  // After the threads ended: what the consumer gets after the last item.
  std::exception_ptr error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return prepFailed_ ? prepError_ : readError_;
  }

 private:
  size_t waiting() const { return items_.size() - ready_ - preparing_; }
  // The preparing thread is worth waking: a batch waits for it, or the consumer is about to run dry.
  bool preparerDue() const {
    const size_t w = waiting();
    return w >= kPreparerWake || (w >= kConsumerWake && ready_ + preparing_ < kConsumerWake);
  }
  bool takeBatch() {
    std::vector<Item> dropped;  // freed after the lock is let go
    {
      std::unique_lock<std::mutex> lock(mutex_);
      for (Item& item : spent_)
        (readerDone_ ? dropped : item.preparedThere ? returned_ : recycled_).push_back(std::move(item));
      spent_.clear();
      if (ready_ == 0 && !final()) {
        if (preparerWaits_ && preparerDue())
          preparerCv_.notify_one();
        consumerWaits_ = true;
        consumerCv_.wait(lock, [&] { return ready_ >= kConsumerWake || final() || readyRun(); });
        consumerWaits_ = false;
      }
      if (ready_ == 0)
        return false;
      const size_t n = std::min(ready_, kConsumerBatch);
      std::move(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n), std::back_inserter(taken_));
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n));
      ready_ -= n;
      if (readerWaits_ && items_.size() <= kQueuedRecords / 2)
        readerCv_.notify_one();
      else if (preparerWaits_ && preparerDue())
        preparerCv_.notify_one();
    }
    return true;
  }
  // Nothing more will become ready.
  bool final() const { return prepFailed_ || (readerDone_ && ready_ == items_.size()); }
  // A ready item holds a run of known records as many as a batch: worth waking the consumer for.
  bool readyRun() const {
    for (size_t i = 0; i < ready_ && i < kConsumerWake; ++i)
      if (items_[i].run.size() >= kConsumerWake)
        return true;
    return false;
  }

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
      dropPrepared(record, dropStack);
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

namespace {

void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error || s->split || s->badEdge)
    return;
  if (s->wrapLeft > 0) {
    // A wrapper's start tag: the element is open already.
    s->current = s->chain[s->chain.size() - s->wrapLeft--];
    ++s->depth;
    return;
  }
  try {
    const std::string& recordTag = s->self->recordTag;
    std::string_view nameView(name);
    bool startsRecord = s->openRecords == 0 && recordTag == nameView;
    if (startsRecord && s->splitting && s->depth > 0 && s->fileOffset() >= s->splitFrom) {
      // The parts begin here. Records that are document elements are not cut apart (a second one is an
      // error only one pass sees), and a start tag that came from an entity cannot be written into a wrapper.
      bool wrappable = std::all_of(s->tags.begin(), s->tags.begin() + s->depth,
                                   [](const auto& t) { return t.second > 0; });
      if (wrappable) {
        s->split = true;
        s->splitAt = s->fileOffset();
        XML_StopParser(s->parser, XML_FALSE);
        return;
      }
    }
    if (++s->depth > TXmlStreamReader::kMaxDepth) {
      s->failHere(_("Elements are nested too deep"));
      return;
    }
    if (s->splitting) {
      if (s->tags.size() < static_cast<size_t>(s->depth))
        s->tags.resize(static_cast<size_t>(s->depth));
      s->tags[static_cast<size_t>(s->depth - 1)] = {s->fileOffset(), XML_GetCurrentByteCount(s->parser)};
    }
    if (startsRecord)
      s->recordStart = XML_GetCurrentByteIndex(s->parser);
    std::unique_ptr<TXmlNode> node = s->take(s->current, startsRecord);
    s->counted(node->name, [&] { node->SetName(nameView); });
    // A reused node keeps its attribute strings' storage.
    size_t k = 0;
    for (int i = 0; atts[i]; i += 2, ++k) {
      if (k < node->attrs.size()) {
        auto& [key, value] = node->attrs[k];
        s->counted(key, [&, &to = key] { to = atts[i]; });
        s->counted(value, [&, &to = value] { to = atts[i + 1]; });
      } else {
        node->attrs.emplace_back(atts[i], atts[i + 1]);
        const auto& [key, value] = node->attrs.back();
        s->recordBytes += sizeof(node->attrs.back()) + key.capacity() + value.capacity();
      }
    }
    node->attrs.resize(k);
    node->parent = s->current;
    s->current->hadChild = true;
    TXmlNode* raw = node.get();
    s->current->children.push_back(std::move(node));
    s->current = raw;
    if (s->self->onBegin)
      s->self->onBegin(*raw);
    if (!recordTag.empty() && raw->name == recordTag) {
      if (++s->openRecords == 1 && !startsRecord) {
        // The begin hook just named this record's tag: what the node holds is not counted yet, and one
        // reused with spares of its own is not kept.
        s->recordNodes = raw->spare.empty() ? 1 : TXmlStreamReader::State::kMaxRecordNodes + 1;
        s->recordBytes = TXmlStreamReader::State::bytesOf(*raw);
      }
    }
  } catch (...) {
    s->fail(std::current_exception());
  }
}

std::unique_ptr<TXmlNode> shallowCopy(const TXmlNode& n) {
  auto c = std::make_unique<TXmlNode>();  // rare: outside records, nested records
  c->name = n.name;
  c->nameKey = n.nameKey;
  c->attrs = n.attrs;
  c->text = n.text;
  c->hadChild = n.hadChild;
  return c;
}

// What onInnerEnd left in the nodes goes with the copy: the original is emptied after it.
std::unique_ptr<TXmlNode> deepCopy(TXmlNode& n) {
  auto c = shallowCopy(n);
  c->prepared = std::move(n.prepared);
  for (const auto& child : n.children) {
    auto cc = deepCopy(*child);
    cc->parent = c.get();
    c->children.push_back(std::move(cc));
  }
  return c;
}

// Name-only stand-ins for parent and its ancestors, innermost first: those of the last hand-over while the
// names are the same.
std::shared_ptr<const TXmlStreamReader::Queue::Ancestors> ancestorsOf(TXmlStreamReader::State* s,
                                                                      const TXmlNode* parent) {
  if (s->ancestors) {
    const TXmlNode* a = parent;
    size_t i = 0;
    for (; a && i < s->ancestors->size() && (*s->ancestors)[i]->name == a->name; a = a->parent)
      ++i;
    if (!a && i == s->ancestors->size())
      return s->ancestors;
  }
  auto chain = std::make_shared<TXmlStreamReader::Queue::Ancestors>();
  for (const TXmlNode* a = parent; a; a = a->parent) {
    auto standIn = std::make_unique<TXmlNode>();
    standIn->SetName(a->name);
    if (!chain->empty())
      chain->back()->parent = standIn.get();
    chain->push_back(std::move(standIn));
  }
  s->ancestors = std::move(chain);
  return s->ancestors;
}

// Threaded reading: hands a record, or an element ended outside any record, to the consumer. The tree keeps
// what the synchronous reader's consumer would leave in it: nothing, or an emptied record inside another.
void handOver(TXmlStreamReader::State* s, TXmlNode* node, TXmlNode* parent, bool isRecord) {
  TXmlStreamReader::Queue::Item item;
  item.position = s->fileOffset();
  item.record = isRecord;
  item.maker = s->maker;
  bool last = parent && !parent->children.empty() && parent->children.back().get() == node;
  if (isRecord && s->openRecords == 0 && s->out) {
    const int64_t end = XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
    s->lastRecordEnd = end;
    node->rawHash =
        s->chunkHash != 0 && s->recordStart == s->chunkStart && end == s->chunkEnd ? s->chunkHash : 0;
  }
  if (isRecord) {
    if (s->openRecords == 0 && last) {
      item.node = std::move(parent->children.back());
      parent->children.pop_back();
      item.reusable = true;
      item.treeNodes = s->recordNodes;
      item.treeBytes = s->recordBytes;
    } else {
      item.node = deepCopy(*node);
      node->clearContent();
    }
    if (s->self->onPrepare && !s->queue->hasPreparer() && !s->out)
      s->self->onPrepare(*item.node);
    // A part's records are prepared by the thread that parsed them before they are handed over.
    item.prepared = !s->queue->hasPreparer() || s->out;
  } else {
    item.prepared = true;
    item.node = shallowCopy(*node);
    if (last)
      parent->children.pop_back();
  }
  item.ancestors = ancestorsOf(s, parent);
  item.node->parent = item.ancestors->empty() ? nullptr : item.ancestors->front().get();
  if (s->out) {
    s->out->push_back(std::move(item));
    return;
  }
  if (!s->queue->push(std::move(item), s->spent))
    s->fail(std::make_exception_ptr(std::runtime_error("reading stopped")));
  s->recycle();
}

void XMLCALL endElement(void* user, const XML_Char*) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  // A stopped parser still reports the end of an empty element whose start it just reported.
  if (s->error || s->split || s->badEdge)
    return;
  if (s->depth <= s->wrapDepth) {
    // A wrapper element ends: right only in the closing tags added after the part.
    if (XML_GetCurrentByteIndex(s->parser) < s->wrapEnd) {
      s->badEdge = true;
      XML_StopParser(s->parser, XML_FALSE);
      return;
    }
    --s->depth;
    s->current = s->current->parent;
    return;
  }
  try {
    TXmlNode* node = s->current;
    TXmlNode* parent = node->parent;
    bool isRecord = !s->self->recordTag.empty() && node->name == s->self->recordTag;
    if (isRecord && s->openRecords > 0)
      --s->openRecords;
    if (s->queue) {
      --s->depth;
      s->current = parent;
      if (isRecord || s->openRecords == 0)
        handOver(s, node, parent, isRecord);
      else if (s->self->onInnerEnd)
        s->self->onInnerEnd(*node);  // last: it may free the node
      return;
    }
    if (s->self->onEnd)
      s->self->onEnd(*node, XML_GetCurrentByteIndex(s->parser), s->size);
    --s->depth;
    s->current = parent;
    bool last = parent && !parent->children.empty() && parent->children.back().get() == node;
    if (isRecord && s->openRecords == 0 && last) {
      s->keep(parent->children.back(), s->recordNodes, s->recordBytes);
      parent->children.pop_back();
      return;
    }
    if (isRecord)
      node->clearContent();
    // Outside a record nothing needs an element once it has ended.
    if (s->openRecords == 0 && last)
      parent->children.pop_back();
    else if (!isRecord && s->openRecords > 0 && s->self->onInnerEnd)
      s->self->onInnerEnd(*node);  // last: it may free the node
  } catch (...) {
    s->fail(std::current_exception());
  }
}

void XMLCALL characterData(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error || s->split || s->badEdge)
    return;
  try {
    TXmlNode* node = s->current;
    // Text between the records of a container is never read; keeping it would grow with the file.
    if (s->openRecords == 0 && node->hadChild)
      return;
    if (node->text.size() + static_cast<size_t>(len) > TXmlStreamReader::kMaxText) {
      s->failHere(_("A text of the file is too long"));
      return;
    }
    s->counted(node->text, [&] { node->text.append(data, static_cast<size_t>(len)); });
  } catch (...) {
    // No exception may cross expat's C frames (a failed allocation while appending).
    s->fail(std::current_exception());
  }
}

// Single-byte code pages that expat does not know (windows-1250 ...), through iconv. Multi-byte sets are
// refused: expat then reports the encoding as unknown.
int XMLCALL unknownEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  iconv_t cd = iconv_open("UTF-32LE", name);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* ip = &in;
    char* op = out;
    size_t il = 1, ol = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    if (r == static_cast<size_t>(-1) && errno == EINVAL) {
      iconv_close(cd);
      return XML_STATUS_ERROR;  // a lead byte of a multi-byte set
    }
    if (r == static_cast<size_t>(-1) || sizeof out - ol != 4) {
      info->map[b] = -1;
      continue;
    }
    auto u = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(out[i])); };
    info->map[b] = static_cast<int>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
  }
  iconv_close(cd);
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

using ParserPtr = std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)>;

ParserPtr newParser(TXmlStreamReader::State& s) {
  s.parser = XML_ParserCreate(nullptr);
  if (!s.parser)
    throw std::bad_alloc();
  return ParserPtr(s.parser, XML_ParserFree);
}

// expat draws its hash salt from the system's random source at the start of every document, and a file parsed
// in parts starts thousands of them: a salt drawn once per thread serves them all, as unknown to the file.
unsigned long threadHashSalt() {
  thread_local const unsigned long salt = [] {
    std::random_device source;
    unsigned long drawn = 0;
    while (drawn == 0)
      drawn = static_cast<unsigned long>(source()) << 32 ^ source();
    return drawn;
  }();
  return salt;
}

// No external entities or DTDs are ever fetched (expat's default); internal entity expansion stays bounded by
// expat's own amplification limit.
void attach(TXmlStreamReader::State& s) {
  XML_SetHashSalt(s.parser, threadHashSalt());
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, startElement, endElement);
  XML_SetCharacterDataHandler(s.parser, characterData);
  XML_SetUnknownEncodingHandler(s.parser, unknownEncoding, nullptr);
}

// Drops the partial tree from the leaves up: a deep chain must not recurse in the destructors.
void dropOpen(TXmlStreamReader::State& s) {
  for (TXmlNode* n = s.current; n && n != &s.root; n = n->parent)
    n->children.clear();
  s.current = &s.root;
}

}  // namespace

void TXmlStreamReader::run(const std::function<bool(State&)>& feed, int64_t size, Queue* queue) {
  State s;
  s.self = this;
  s.queue = queue;
  s.size = size;
  ParserPtr guard = newParser(s);
  attach(s);
  bool more = true;
  while (more) {
    more = feed(s);
    if (s.error)
      break;
  }
  if (s.error) {
    dropOpen(s);
    std::rethrow_exception(s.error);
  }
}

namespace {

void checkBom(std::string_view head) {
  auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  if (starts(std::string_view("\x00\x00\xFE\xFF", 4)) || starts(std::string_view("\xFF\xFE\x00\x00", 4)))
    throw EXmlError(_("The file is in UTF-32, which cannot be read"));
  if (starts("\xFE\xFF") || starts("\xFF\xFE"))
    throw EXmlError(_("The file is in UTF-16, which cannot be read"));
}

void parseFailed(TXmlStreamReader::State& s) {
  if (s.split || s.badEdge)
    return;  // stopped on purpose
  if (!s.error) {
    s.located = true;
    s.error = std::make_exception_ptr(
        EXmlError(std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + s.where()));
  }
}

void parseChunk(TXmlStreamReader::State& s, const char* data, size_t len, bool final) {
  if (XML_Parse(s.parser, data, static_cast<int>(len), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
    parseFailed(s);
}

// Reads len bytes at offset (or, with offset -1, from where the file stands) unless the file ends first.
size_t readAt(int fd, char* buf, size_t len, int64_t offset) {
  size_t got = 0;
  while (got < len) {
    ssize_t r = offset < 0 ? ::read(fd, buf + got, len - got)
                           : ::pread(fd, buf + got, len - got,
                                     static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      throw EXmlError(_("The file cannot be read"));
    if (r == 0)
      break;
    got += static_cast<size_t>(r);
  }
  return got;
}

constexpr int kBlock = 256 * 1024;

// Feeds the parser one block of the file, read straight into the parser's own buffer (XML_Parse would copy
// it); false once the file ended. offset advances (-1: the file is read from where it stands).
bool feedBlock(TXmlStreamReader::State& s, int fd, int64_t& offset, bool head) {
  auto* buf = static_cast<char*>(XML_GetBuffer(s.parser, kBlock));
  if (!buf)
    throw std::bad_alloc();
  size_t got = readAt(fd, buf, static_cast<size_t>(kBlock), offset);
  if (head)
    checkBom(std::string_view(buf, got));
  if (offset >= 0)
    offset += static_cast<int64_t>(got);
  bool final = got < static_cast<size_t>(kBlock);
  if (XML_ParseBuffer(s.parser, static_cast<int>(got), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
    parseFailed(s);
  return !final;
}

// A file fed to the parser in blocks.
struct FileFeed {
  int fd = -1;
  int64_t size = 0;
  bool regular = false;
  bool first = true;

  explicit FileFeed(const std::string& fileName) {
    fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      throw EXmlError(_("The file cannot be opened"));
    struct stat st {};
    regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
      size = static_cast<int64_t>(st.st_size);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  ~FileFeed() { ::close(fd); }
  FileFeed(const FileFeed&) = delete;
  FileFeed& operator=(const FileFeed&) = delete;

  bool operator()(TXmlStreamReader::State& s) {
    int64_t sequential = -1;
    bool more = feedBlock(s, fd, sequential, first);
    first = false;
    return more;
  }
};

// Bytes of the file from base on, read as far as a search needs them.
struct Window {
  int fd = -1;
  int64_t size = 0;
  int64_t base = 0;
  std::string bytes;

  int64_t end() const { return base + static_cast<int64_t>(bytes.size()); }
  // Reads on up to file offset to, or the file's end.
  void grow(int64_t to) {
    to = std::min(to, size);
    if (to <= end())
      return;
    size_t had = bytes.size();
    size_t want = static_cast<size_t>(to - base) - had;
    bytes.resize(had + want);
    size_t got = readAt(fd, bytes.data() + had, want, base + static_cast<int64_t>(had));
    bytes.resize(had + got);
    if (got < want)
      size = end();  // the file got shorter
  }
  // The first start tag of tag ("<wpt" and a blank, '/' or '>') at or after from and before limit; -1 if
  // none.
  int64_t find(std::string_view tag, int64_t from, int64_t limit) {
    const auto n = static_cast<int64_t>(tag.size());
    for (int64_t step = 64 << 10;; step *= 2) {
      // A start at q is known once q + n + 1 bytes are there.
      int64_t last = std::min(limit, end() - n);
      std::string_view view(bytes);
      for (int64_t q = from; q < last;) {
        size_t i = view.find(tag, static_cast<size_t>(q - base));
        if (i == std::string_view::npos || base + static_cast<int64_t>(i) >= last)
          break;
        char c = bytes[i + tag.size()];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>')
          return base + static_cast<int64_t>(i);
        q = base + static_cast<int64_t>(i) + 1;
      }
      if (last >= limit || end() >= size)
        return -1;
      from = std::max(from, last);
      grow(end() + step);
    }
  }
};

void XMLCALL xmlDecl(void* user, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  s->declEnd = XML_GetCurrentByteIndex(s->parser) + XML_GetCurrentByteCount(s->parser);
}

// A document type may declare entities and attribute defaults that a part read on its own would miss.
void XMLCALL startDoctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  s->doctype = true;
  s->splitting = false;
}

}  // namespace

// Threaded reading in parts: the reading thread parses the file up to the first record, the records from
// there on are parsed in parts on threads of their own, and the reading thread hands their items over in
// document order. A part begins at a record's start tag: the file from the first record on is cut into
// blocks, and each part runs from the first record start at or after its block's start to the first one at
// or after the next block's start. A part's parser reads the file's XML declaration, the start tags of the
// elements open at the first record (so that names, attributes and the encoding are as in one pass), the
// part, and the closing tags of those elements. A part that does not end exactly where its wrapper's
// elements are open again (a cut inside a comment, CDATA or an instruction, records at another depth), or
// any error in it, sends the reading thread back to one pass from that part's start; it parses in parts
// again from the first record after that part, or reports the error as one pass would.
class TXmlStreamReader::Parts {
 public:
  Parts(TXmlStreamReader& self, Queue& queue, int fd, int64_t size, unsigned threads)
      : self_(self),
        queue_(queue),
        fd_(fd),
        size_(size),
        threads_(threads),
        block_(self.parseBytes ? static_cast<int64_t>(self.parseBytes) : kDefaultBlock) {}

  void read() {
    State main;
    main.self = &self_;
    main.queue = &queue_;
    main.size = size_;
    main.splitting = true;
    // Parts are cut at bytes: a multi-byte character set (UTF-16 without a byte-order mark) is read in one
    // pass.
    if (readBytes(0, 4).find('\0') != std::string::npos)
      main.splitting = false;
    int64_t from = 0;
    std::string wrapper;
    int shortPhases = 0;
    while (segment(main, from, wrapper)) {
      wrapper = prefix(main);
      std::string closers;
      for (size_t i = 0; i < main.chain.size(); ++i) {
        std::string tag = readBytes(main.tags[i].first, main.tags[i].second);
        closers.insert(0, "</" + tag.substr(1, tag.find_first_of(" \t\r\n/>", 1) - 1) + ">");
        wrapper += tag;
      }
      Taken taken = parts(main, main.splitAt, wrapper, closers);
      from = taken.start;
      main.splitFrom = taken.end;
      // Cuts that keep failing (a record tag in the comments of every record): one pass is faster then.
      shortPhases = taken.parts < 4 ? shortPhases + 1 : 0;
      if (shortPhases > 8)
        main.splitting = false;
    }
  }

 private:
  // Parts of a few records: the records in flight (and so the memory) grow with the parts, the speed hardly.
  static constexpr int64_t kDefaultBlock = 16 << 10;
  // A part longer than this (one huge record) is read in one pass instead: memory stays bounded.
  static constexpr int64_t kMaxPart = 16 << 20;
  // While the parts hold only records known already (which cost a hash each), the blocks double up to this:
  // a part then costs the threads' hand-overs once for hundreds of records, not for three.
  static constexpr int64_t kMaxKnownBlock = 512 << 10;

  struct Part {
    int64_t index = -1;
    // The block it was given: it begins at the first record start in it.
    int64_t blockStart = 0, blockEnd = 0;
    int64_t known = 0;  // records left unparsed as known
    bool done = false;
    bool ok = false;
    bool empty = false;  // no record starts in its block
    bool last = false;   // it reaches the file's end: the rest is read in one pass
    int64_t start = -1, end = -1;
    std::vector<Queue::Item> items;
    // The parsing thread that made it, which also prepares its records once the part is known to be handed
    // over (so that no record is prepared that is then read again in one pass), and gets them back.
    int maker = -1;
    bool prepared = false;
    // An exception of onPrepare, and how many items came before the record that raised it.
    std::exception_ptr prepareError;
    size_t preparedCount = 0;

    // Handed over when the parts before it were and the last of them ended at at: else it failed, reaches the
    // file's end, or does not begin where that one ended, and one pass takes over from there.
    bool followsOn(int64_t at) const { return ok && !last && (empty || start == at); }
  };
  // Where one pass must take over after a phase (from start, cutting again at a record start at or after
  // end), and how many parts the phase handed over.
  struct Taken {
    int64_t start = 0, end = 0;
    int64_t parts = 0;
  };

  std::string readBytes(int64_t offset, int64_t len) {
    std::string b(static_cast<size_t>(len), '\0');
    b.resize(readAt(fd_, b.data(), b.size(), offset));
    return b;
  }
  // The file's byte-order mark and XML declaration: the parts' parsers then read the same encoding.
  std::string prefix(const State& main) {
    int64_t end = main.declEnd >= 0 ? main.declEnd : readBytes(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    return readBytes(0, end);
  }

  // One pass from file offset from (the wrapper's elements open, the tree's chain standing for them) until a
  // record starts at or after main.splitFrom (true) or the file ends (false).
  bool segment(State& s, int64_t from, const std::string& wrapper) {
    ParserPtr guard = newParser(s);
    attach(s);
    if (from == 0) {
      XML_SetXmlDeclHandler(s.parser, xmlDecl);
      XML_SetStartDoctypeDeclHandler(s.parser, startDoctype);
    }
    s.depth = 0;
    s.current = &s.root;
    s.openRecords = 0;
    s.wrapLeft = from == 0 ? 0 : s.chain.size();
    s.split = false;
    s.shift = from - static_cast<int64_t>(wrapper.size());
    if (!wrapper.empty() &&
        XML_Parse(s.parser, wrapper.data(), static_cast<int>(wrapper.size()), XML_FALSE) == XML_STATUS_ERROR)
      parseFailed(s);
    int64_t offset = from;
    bool more = true;
    while (more && !s.error && !s.split)
      more = feedBlock(s, fd_, offset, from == 0 && offset == 0);
    if (s.error) {
      dropOpen(s);
      if (s.located && from > 0)
        if (std::exception_ptr e = locate())
          std::rethrow_exception(e);
      std::rethrow_exception(s.error);
    }
    if (!s.split)
      return false;
    s.chain.clear();
    for (TXmlNode* n = s.current; n && n != &s.root; n = n->parent)
      s.chain.insert(s.chain.begin(), n);
    return true;
  }

  // The error as one pass over the whole file reports it (its line and column).
  std::exception_ptr locate() {
    TXmlStreamReader plain;
    plain.recordTag = self_.recordTag;
    try {
      int64_t offset = 0;
      plain.run([&](State& s) { return feedBlock(s, fd_, offset, offset == 0); }, size_);
    } catch (const EXmlError&) {
      return std::current_exception();
    } catch (...) {
      // Not to be located (memory, the file unreadable now): the error is reported as it was found.
    }
    return nullptr;
  }

  // Parses the parts from record start p on.
  Taken parts(State& main, int64_t p, const std::string& wrapper, const std::string& closers) {
    Phase phase(*this, main, p, wrapper, closers);
    std::vector<std::thread> workers;
    struct Joiner {
      Phase& phase;
      std::vector<std::thread>& workers;
      ~Joiner() {
        phase.stopAll();
        for (std::thread& t : workers)
          t.join();
      }
    } joiner{phase, workers};
    for (unsigned w = 0; w < threads_; ++w) {
      try {
        workers.emplace_back([&phase, w] {
          pthread_setname_np(pthread_self(), "hx-xmlpart");
          phase.work(static_cast<int>(w));
        });
      } catch (const std::system_error&) {
        break;  // as many as can be had
      }
    }
    if (workers.empty())
      return {p, size_, 0};
    return phase.deliver();
  }

  // The parts from one record start on: threads parse them, the reading thread hands them over in order.
  class Phase {
   public:
    Phase(Parts& parts, State& main, int64_t p, const std::string& wrapper, const std::string& closers)
        : parts_(parts),
          main_(main),
          p_(p),
          wrapper_(wrapper),
          closers_(closers),
          tag_("<" + parts.self_.recordTag),
          wrapperHash_(TXmlStreamReader::WrapperHash(wrapper)),
          wrapperShared_(std::make_shared<const std::string>(wrapper)),
          closersShared_(std::make_shared<const std::string>(closers)),
          slots_(2 * parts.threads_ + 2),
          returned_(parts.threads_),
          toPrepare_(parts.threads_),
          idle_(parts.threads_),
          nextBlock_(p),
          blockSize_(parts.block_),
          checkAt_(p) {}

    void stopAll() {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      workCv_.notify_all();
    }

    // A parsing thread: prepares the parts it made once they are known to be handed over, else parses parts
    // in turn while few enough wait to be handed over.
    void work(int w) {
      State s;
      s.self = &parts_.self_;
      s.queue = &parts_.queue_;
      s.maker = w;
      s.maxPooled = 8 * State::kMaxPooledRecords;
      s.wrapDepth = static_cast<int>(main_.chain.size());
      ParserPtr guard = newParser(s);
      std::string buffer;  // the file's bytes, kept for the next part
      const auto index = static_cast<size_t>(w);
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        auto due = [&] {
          return stop_ || !toPrepare_[index].empty() ||
                 (next_ < delivered_ + slotCount() && next_ <= lastIndex_);
        };
        if (!due()) {
          idle_[index] = true;
          workCv_.wait(lock, due);
          idle_[index] = false;
        }
        if (stop_)
          return;
        if (!toPrepare_[index].empty()) {
          // The slot stays where it is: the reading thread waits for prepared, other threads write only
          // slots of parts handed over.
          Part& part = slotOf(toPrepare_[index].front());
          toPrepare_[index].pop_front();
          lock.unlock();
          prepare(part);
          lock.lock();
          part.prepared = true;
          wakeDeliverer();
          continue;
        }
        Part part;
        part.index = next_++;
        part.maker = w;
        part.blockStart = nextBlock_;
        part.blockEnd = nextBlock_ + blockSize_;
        nextBlock_ = part.blockEnd;
        s.spent.swap(returned_[index]);  // this thread's records, to reuse and free
        lock.unlock();
        s.recycle();
        try {
          parse(s, part, buffer);
        } catch (...) {
          part.ok = false;  // one pass will meet it again
        }
        if (!part.ok) {
          dropOpen(s);
          part.items.clear();
        }
        lock.lock();
        if (part.last)
          lastIndex_ = std::min(lastIndex_, part.index);
        if (part.ok && !part.empty)
          sizeBlocks(part);
        part.done = true;
        slotOf(part.index) = std::move(part);
        check();
        wakeDeliverer();
      }
    }

    // The reading thread: the parts' items in order until a part must be read in one pass.
    Taken deliver() {
      std::vector<Queue::Item> spent;
      int64_t at = p_;  // where the next part must begin: the end of the last one handed over
      for (int64_t k = 0;; ++k) {
        Part part;
        {
          std::unique_lock<std::mutex> lock(mutex_);
          Part& slot = slotOf(k);
          auto ready = [&] {
            return slot.index == k && slot.done && (slot.prepared || (refused_ && checked_ == k));
          };
          if (!ready()) {
            delivererWaits_ = true;
            doneCv_.wait(lock, ready);
            delivererWaits_ = false;
          }
          part = std::move(slot);
          slot = Part();
        }
        if (!part.followsOn(at))
          return {at, part.last ? parts_.size_ : std::max(part.end, at + 1), k};
        if (!part.empty)
          at = part.end;
        if (!parts_.queue_.push(part.items.data(), part.prepareError ? part.preparedCount : part.items.size(),
                                spent))
          throw std::runtime_error("reading stopped");
        giveBack(spent);
        if (part.prepareError)
          std::rethrow_exception(part.prepareError);  // after the records before it
        part.items.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        delivered_ = k + 1;
        workCv_.notify_all();
      }
    }

   private:
    int64_t slotCount() const { return static_cast<int64_t>(slots_.size()); }
    Part& slotOf(int64_t k) { return slots_[static_cast<size_t>(k) % slots_.size()]; }

    // Under the lock, after a part was parsed: the next blocks grow while the records are all known, and
    // are of the usual size again once one was parsed.
    void sizeBlocks(const Part& part) {
      const bool parsed = std::any_of(part.items.begin(), part.items.end(),
                                      [](const Queue::Item& i) { return i.record && !i.raw; });
      blockSize_ = part.known > 0 && !parsed
                       ? std::min(blockSize_ * 2, std::max(kMaxKnownBlock, parts_.block_))
                       : parts_.block_;
    }

    void wakeDeliverer() {
      if (delivererWaits_)
        doneCv_.notify_one();
    }

    // Under the lock: decides, in order, which parsed parts are handed over, as the reading thread will (a
    // part is when every part before it is and it begins where the last one ended), and hands each such
    // part's records to the thread that made it for preparing.
    void check() {
      bool wake = false;
      for (; !refused_; ++checked_) {
        Part& part = slotOf(checked_);
        if (part.index != checked_ || !part.done)
          break;
        if (!part.followsOn(checkAt_)) {
          refused_ = true;
          break;
        }
        if (!part.empty)
          checkAt_ = part.end;
        bool records =
            std::any_of(part.items.begin(), part.items.end(), [](const auto& i) { return i.record; });
        if (!parts_.self_.onPrepare || !records) {
          part.prepared = true;
          continue;
        }
        const auto maker = static_cast<size_t>(part.maker);
        toPrepare_[maker].push_back(checked_);
        wake = wake || idle_[maker];
      }
      if (wake)
        workCv_.notify_all();
    }

    // Runs onPrepare on the part's records in order, up to the first that fails.
    void prepare(Part& part) {
      size_t i = 0;
      try {
        for (; i < part.items.size(); ++i)
          if (part.items[i].record && !part.items[i].raw)
            parts_.self_.onPrepare(*part.items[i].node);
      } catch (...) {
        part.prepareError = std::current_exception();
        part.preparedCount = i;
      }
    }

    // Spent records go back for reuse and freeing: those of the reading thread to it, the others to the
    // parsing thread that made and prepared them (they are bounded by the records in flight).
    void giveBack(std::vector<Queue::Item>& spent) {
      if (spent.empty())
        return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Queue::Item& item : spent)
          if (item.maker >= 0 && static_cast<size_t>(item.maker) < returned_.size())
            returned_[static_cast<size_t>(item.maker)].push_back(std::move(item));
      }
      for (Queue::Item& item : spent)
        if (item.node && item.maker < 0)
          main_.keep(item);
      spent.clear();
    }

    void parse(State& s, Part& part, std::string& buffer) {
      const int64_t size = parts_.size_;
      const int64_t blockStart = part.blockStart;
      const int64_t blockEnd = part.blockEnd;
      if (blockStart >= size) {
        part.last = true;
        return;
      }
      Window w;
      w.fd = parts_.fd_;
      w.size = size;
      w.base = blockStart;
      w.bytes.swap(buffer);
      w.bytes.clear();
      struct Keep {
        Window& w;
        std::string& buffer;
        ~Keep() { buffer.swap(w.bytes); }
      } keep{w, buffer};
      w.grow(blockEnd + 4096);
      part.start = part.index == 0 ? p_ : w.find(tag_, blockStart, blockEnd);
      if (part.start < 0) {
        part.empty = part.ok = true;
        return;
      }
      int64_t limit = std::min(w.size, blockEnd + kMaxPart);
      part.end = w.find(tag_, blockEnd, limit);
      if (part.end < 0) {
        part.last = limit >= w.size;  // else one huge record, read in one pass
        part.end = limit;
        return;
      }
      XML_ParserReset(s.parser, nullptr);
      attach(s);
      s.root.children.clear();
      s.chain.clear();
      TXmlNode* parent = &s.root;
      for (const TXmlNode* model : main_.chain) {
        auto n = std::make_unique<TXmlNode>();
        n->SetName(model->name);
        n->attrs = model->attrs;
        n->hadChild = true;  // text between records is never read
        n->parent = parent;
        s.chain.push_back(n.get());
        parent->children.push_back(std::move(n));
        parent = s.chain.back();
      }
      s.depth = 0;
      s.current = &s.root;
      s.openRecords = 0;
      s.error = nullptr;
      s.badEdge = false;
      s.located = false;
      s.wrapLeft = s.chain.size();
      const auto len = static_cast<size_t>(part.end - part.start);
      s.wrapEnd = static_cast<int64_t>(wrapper_.size() + len);
      s.shift = part.start - static_cast<int64_t>(wrapper_.size());
      s.out = &part.items;
      auto feed = [&](const char* data, size_t n, bool final) {
        return !s.error && !s.badEdge &&
               XML_Parse(s.parser, data, static_cast<int>(n), final ? XML_TRUE : XML_FALSE) !=
                   XML_STATUS_ERROR;
      };
      const char* bytes = w.bytes.data() + (part.start - w.base);
      bool fed = feed(wrapper_.data(), wrapper_.size(), false);
      fed = fed &&
            (parts_.self_.knownRecord ? feedRecords(s, part, bytes, len, feed) : feed(bytes, len, false));
      part.ok = fed && feed(closers_.data(), closers_.size(), true) && !s.error && !s.badEdge && s.depth == 0;
      s.chunkHash = 0;
    }

    static bool isXmlSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    // Where the next start tag of a record begins in p at or after from (len: none).
    size_t nextRecordStart(const char* p, size_t len, size_t from) const {
      const std::string_view all(p, len);
      for (size_t at = all.find(tag_, from); at != std::string_view::npos; at = all.find(tag_, at + 1)) {
        const size_t after = at + tag_.size();
        if (after >= len)
          return len;
        const char c = p[after];
        if (c == '>' || c == '/' || isXmlSpace(c))
          return at;
      }
      return len;
    }

    // Feeds the part's bytes a record at a time, cut where a start tag of the record's name begins. Where
    // the bytes before a cut ended with a record's end tag (and whitespace), the cut is a record's start for
    // sure; such a record whose bytes the consumer knows already is left out of the parser's input and a
    // stand-in goes over in its place. The part's own start is a record's start as far as any part's is:
    // the parts' checks refuse one that was not.
    template <typename Feed>
    bool feedRecords(State& s, Part& part, const char* p, size_t len, Feed& feed) {
      int64_t fed = static_cast<int64_t>(wrapper_.size());
      bool atRecord = true;
      size_t off = 0;
      while (off < len) {
        const size_t next = nextRecordStart(p, len, off + 1);
        size_t end = next;
        while (end > off && isXmlSpace(p[end - 1]))
          --end;
        const std::string_view bytes(p + off, end - off);
        s.chunkHash = atRecord ? TXmlStreamReader::RawHash(bytes, wrapperHash_) : 0;
        if (s.chunkHash != 0 && parts_.self_.knownRecord(s.chunkHash)) {
          standIn(s, part, part.start + static_cast<int64_t>(off), end - off,
                  part.start + static_cast<int64_t>(end));
          const auto skipped = static_cast<int64_t>(next - off);
          s.shift += skipped;
          s.wrapEnd -= skipped;
          off = next;
          continue;
        }
        s.chunkStart = fed;
        s.chunkEnd = fed + static_cast<int64_t>(end - off);
        s.lastRecordEnd = -1;
        if (!feed(p + off, next - off, false))
          return false;
        fed += static_cast<int64_t>(next - off);
        atRecord = s.depth == s.wrapDepth && s.openRecords == 0 && s.lastRecordEnd == s.chunkEnd;
        off = next;
      }
      return true;
    }

    // The item in place of a record left unparsed: one item for known records that follow each other.
    void standIn(State& s, Part& part, int64_t offset, size_t length, int64_t position) {
      ++part.known;
      std::shared_ptr<const Queue::Ancestors> ancestors = ancestorsOf(&s, s.current);
      if (!part.items.empty() && !part.items.back().run.empty() && part.items.back().ancestors == ancestors) {
        part.items.back().run.push_back({s.chunkHash, offset, position, length});
        return;
      }
      Queue::Item item;
      item.node = std::make_unique<TXmlNode>();
      item.node->SetName(parts_.self_.recordTag);
      item.node->rawHash = s.chunkHash;
      auto raw = std::make_unique<TXmlRawRecord>();
      raw->fd = parts_.fd_;
      raw->wrapper = wrapperShared_;
      raw->closers = closersShared_;
      item.node->prepared = std::move(raw);
      item.position = position;
      item.record = true;
      item.raw = true;
      item.prepared = true;
      item.maker = s.maker;
      item.ancestors = std::move(ancestors);
      item.node->parent = item.ancestors->empty() ? nullptr : item.ancestors->front().get();
      item.run.push_back({s.chunkHash, offset, position, length});
      part.items.push_back(std::move(item));
    }

    Parts& parts_;
    State& main_;
    const int64_t p_;
    const std::string& wrapper_;
    const std::string& closers_;
    const std::string tag_;
    const uint64_t wrapperHash_;
    const std::shared_ptr<const std::string> wrapperShared_, closersShared_;
    std::mutex mutex_;
    std::condition_variable workCv_, doneCv_;
    std::vector<Part> slots_;
    // By parsing thread: its spent records, the parts it is to prepare, whether it waits for work.
    std::vector<std::vector<Queue::Item>> returned_;
    std::vector<std::deque<int64_t>> toPrepare_;
    std::vector<char> idle_;
    int64_t next_ = 0, delivered_ = 0;
    // Where the next part's block begins, and its size.
    int64_t nextBlock_, blockSize_;
    int64_t lastIndex_ = INT64_MAX;
    // Parts before checked_ are handed over; refused_: part checked_ is not, nor any after it. checkAt_:
    // where part checked_ must begin.
    int64_t checked_ = 0, checkAt_;
    bool refused_ = false;
    bool delivererWaits_ = false;
    bool stop_ = false;
  };

  TXmlStreamReader& self_;
  Queue& queue_;
  int fd_;
  int64_t size_;
  unsigned threads_;
  int64_t block_;
};

void TXmlStreamReader::ReadFile(const std::string& fileName) {
  FileFeed feed(fileName);
  run(std::ref(feed), feed.size);
}

void TXmlStreamReader::ReadFileThreaded(const std::string& fileName) {
  FileFeed feed(fileName);
  Queue queue;
  std::thread preparer, reader;
  if (onPrepare) {
    // Said before the thread starts, so no record is ever prepared by both threads or by neither.
    queue.setPreparer(true);
    try {
      preparer = std::thread([&] {
        pthread_setname_np(pthread_self(), "hx-xmlprep");
        queue.prepareAll(onPrepare);
      });
    } catch (const std::system_error&) {
      queue.setPreparer(false);  // the reading thread prepares
    }
  }
  auto joinAll = [&] {
    if (reader.joinable())
      reader.join();
    if (preparer.joinable())
      preparer.join();
  };
  try {
    reader = std::thread([&] {
      pthread_setname_np(pthread_self(), "hx-xmlread");
      std::exception_ptr error;
      try {
        unsigned threads = partThreads();
        if (threads > 1 && feed.regular)
          Parts(*this, queue, feed.fd, feed.size, threads).read();
        else
          run(std::ref(feed), feed.size, &queue);
      } catch (...) {
        error = std::current_exception();
      }
      queue.finish(error);
    });
  } catch (const std::system_error&) {
    queue.stop();
    joinAll();
    run(std::ref(feed), feed.size);  // no thread to be had: read here
    return;
  }
  Queue::Item item;
  try {
    while (queue.pop(item)) {
      if (!onEnd)
        continue;
      if (item.run.empty()) {
        onEnd(*item.node, item.position, feed.size);
        continue;
      }
      auto* raw = static_cast<TXmlRawRecord*>(item.node->prepared.get());
      for (const Queue::Item::RawRef& r : item.run) {
        item.node->rawHash = raw->hash = r.hash;
        raw->offset = r.offset;
        raw->length = r.length;
        onEnd(*item.node, r.position, feed.size);
      }
    }
  } catch (...) {
    queue.stop();
    joinAll();
    throw;
  }
  joinAll();
  if (std::exception_ptr error = queue.error())
    std::rethrow_exception(error);
}

unsigned TXmlStreamReader::partThreads() const {
  return parseThreads > 0 ? static_cast<unsigned>(parseThreads) : DefaultParseThreads();
}

unsigned TXmlStreamReader::DefaultParseThreads() {
  // The consumer keeps a core busy; on two cores parts would only take turns with it. Four parse a pocket
  // query several times faster than the importer stores it; more only add memory and contend with the
  // importer's own threads.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 2 ? std::min(cores - 1, 4u) : 1;
}

namespace {

// MurmurHash64A: fast, well mixed; the stored hashes depend on every bit of it.
uint64_t murmur64(std::string_view bytes, uint64_t seed) {
  constexpr uint64_t m = 0xc6a4a7935bd1e995ULL;
  constexpr int r = 47;
  const size_t len = bytes.size();
  uint64_t h = seed ^ (len * m);
  const char* p = bytes.data();
  const char* end = p + (len & ~size_t{7});
  for (; p != end; p += 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  uint64_t tail = 0;
  for (size_t i = len & 7; i > 0; --i)
    tail = tail << 8 | static_cast<unsigned char>(p[i - 1]);
  if ((len & 7) != 0) {
    h ^= tail;
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

}  // namespace

uint64_t TXmlStreamReader::WrapperHash(std::string_view wrapper) {
  return murmur64(wrapper, 0x9e3779b97f4a7c15ULL);
}

uint64_t TXmlStreamReader::RawHash(std::string_view bytes, uint64_t wrapperHash) {
  const uint64_t h = murmur64(bytes, wrapperHash);
  return h != 0 ? h : 1;  // 0 stands for none
}

std::string TXmlRawRecord::bytes() const {
  std::string b(length, '\0');
  if (readAt(fd, b.data(), length, offset) != length)
    throw EXmlError(_("The file cannot be read"));
  if (hash != 0 && TXmlStreamReader::RawHash(b, TXmlStreamReader::WrapperHash(*wrapper)) != hash)
    throw EXmlError(_("The file changed while it was read"));
  return b;
}

void TXmlStreamReader::ReadRawRecord(const TXmlRawRecord& raw) {
  std::string all;
  all.reserve(raw.wrapper->size() + raw.length + raw.closers->size());
  all += *raw.wrapper;
  all += raw.bytes();
  all += *raw.closers;
  ReadBytes(all);
}

void TXmlStreamReader::ReadBytes(std::string_view bytes) {
  checkBom(bytes);
  run(
      [&](State& s) {
        parseChunk(s, bytes.data(), bytes.size(), true);
        return false;
      },
      static_cast<int64_t>(bytes.size()));
}

}  // namespace hx
