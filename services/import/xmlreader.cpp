#include "services/import/xmlreader.h"

#include <expat.h>
#include <iconv.h>
#include <pthread.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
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
  text.clear();
}

// Threaded reading: what the reading thread hands to the consumer, bounded, in document order.
class TXmlStreamReader::Queue {
 public:
  struct Item {
    std::unique_ptr<TXmlNode> node;
    // Name-only stand-ins for the node's ancestors, innermost first.
    std::vector<std::unique_ptr<TXmlNode>> ancestors;
    int64_t position = 0;
  };

  // Reading thread; false once the consumer gave up. Items the consumer is done with come back in spent.
  bool push(Item&& item, std::vector<Item>& spent) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!stopped_ && items_.size() >= kQueuedRecords) {
      producerWaits_ = true;
      notFull_.wait(lock, [&] { return stopped_ || items_.size() <= kQueuedRecords / 2; });
      producerWaits_ = false;
    }
    if (stopped_)
      return false;
    items_.push_back(std::move(item));
    if (consumerWaits_)
      notEmpty_.notify_one();
    spent.swap(spent_);
    return true;
  }
  // Consumer: an item it is done with goes back to the reading thread, which reuses its nodes (freeing the
  // many small nodes on the thread whose heap they came from is already much cheaper than on this one).
  void recycle(Item&& item) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!done_)
      spent_.push_back(std::move(item));
  }
  // Reading thread, at its end: the reader's error, if any, follows the items read before it.
  void finish(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
    error_ = error;
    notEmpty_.notify_all();
  }
  // Consumer; false when the reading ended and everything was taken.
  bool pop(Item& out) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done_ && items_.empty()) {
      consumerWaits_ = true;
      notEmpty_.wait(lock, [&] { return done_ || !items_.empty(); });
      consumerWaits_ = false;
    }
    if (items_.empty())
      return false;
    out = std::move(items_.front());
    items_.pop_front();
    // The reading thread sleeps until half the queue is free: fewer wake-ups than one per record.
    if (producerWaits_ && items_.size() <= kQueuedRecords / 2)
      notFull_.notify_one();
    return true;
  }
  // Consumer gives up: the reading thread stops at its next hand-over.
  void stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    items_.clear();
    notFull_.notify_all();
  }
  std::exception_ptr error() {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable notFull_, notEmpty_;
  std::deque<Item> items_;
  std::vector<Item> spent_;
  bool done_ = false, stopped_ = false;
  bool producerWaits_ = false, consumerWaits_ = false;
  std::exception_ptr error_;
};

struct TXmlStreamReader::State {
  TXmlStreamReader* self = nullptr;
  Queue* queue = nullptr;
  XML_Parser parser = nullptr;
  TXmlNode root;  // a nameless holder above the document element
  TXmlNode* current = &root;
  int depth = 0;
  int openRecords = 0;
  int64_t size = 0;
  std::exception_ptr error;
  // Threaded reading: nodes handed back by the consumer, emptied for the next elements.
  std::vector<std::unique_ptr<TXmlNode>> pool;
  std::vector<Queue::Item> spent;

  std::unique_ptr<TXmlNode> newNode() {
    if (pool.empty())
      return std::make_unique<TXmlNode>();
    std::unique_ptr<TXmlNode> n = std::move(pool.back());
    pool.pop_back();
    return n;
  }
  // Takes the spent items' nodes apart into the pool (up to a bound, so memory stays bounded too).
  void recycle() {
    // Enough for the records in flight; a reused node keeps only a small text buffer, or over time every
    // pooled node would hold the largest text it ever carried.
    static constexpr size_t kMaxPooled = 1 << 14;
    static constexpr size_t kMaxKeptText = 256;
    std::vector<std::unique_ptr<TXmlNode>> work;
    for (Queue::Item& item : spent) {
      work.push_back(std::move(item.node));
      for (auto& a : item.ancestors)
        work.push_back(std::move(a));
    }
    spent.clear();
    while (!work.empty()) {
      std::unique_ptr<TXmlNode> n = std::move(work.back());
      work.pop_back();
      for (auto& c : n->children)
        work.push_back(std::move(c));
      if (pool.size() >= kMaxPooled)
        continue;  // freed here
      n->SetName({});
      n->text.clear();
      if (n->text.capacity() > kMaxKeptText)
        std::string().swap(n->text);
      n->children.clear();
      n->parent = nullptr;
      n->hadChild = false;
      n->prepared.reset();
      pool.push_back(std::move(n));
    }
  }

  void fail(std::exception_ptr e) {
    if (!error)
      error = e;
    XML_StopParser(parser, XML_FALSE);
  }
  std::string where() const {
    return " (" + std::string(_("line")) + " " + std::to_string(XML_GetCurrentLineNumber(parser)) + ", " +
           _("column") + " " + std::to_string(XML_GetCurrentColumnNumber(parser)) + ")";
  }
};

namespace {

void XMLCALL startElement(void* user, const XML_Char* name, const XML_Char** atts) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error)
    return;
  try {
    if (++s->depth > TXmlStreamReader::kMaxDepth)
      throw EXmlError(_("Elements are nested too deep") + s->where());
    std::unique_ptr<TXmlNode> node = s->newNode();
    node->SetName(name);
    // A reused node keeps its attribute strings' storage.
    size_t k = 0;
    for (int i = 0; atts[i]; i += 2, ++k) {
      if (k < node->attrs.size()) {
        node->attrs[k].first = atts[i];
        node->attrs[k].second = atts[i + 1];
      } else {
        node->attrs.emplace_back(atts[i], atts[i + 1]);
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
    if (!s->self->recordTag.empty() && raw->name == s->self->recordTag)
      ++s->openRecords;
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

std::unique_ptr<TXmlNode> deepCopy(const TXmlNode& n) {
  auto c = shallowCopy(n);
  for (const auto& child : n.children) {
    auto cc = deepCopy(*child);
    cc->parent = c.get();
    c->children.push_back(std::move(cc));
  }
  return c;
}

// Threaded reading: hands a record, or an element ended outside any record, to the consumer. The tree keeps
// what the synchronous reader's consumer would leave in it: nothing, or an emptied record inside another.
void handOver(TXmlStreamReader::State* s, TXmlNode* node, TXmlNode* parent, bool isRecord) {
  TXmlStreamReader::Queue::Item item;
  item.position = XML_GetCurrentByteIndex(s->parser);
  bool last = parent && !parent->children.empty() && parent->children.back().get() == node;
  if (isRecord) {
    if (s->openRecords == 0 && last) {
      item.node = std::move(parent->children.back());
      parent->children.pop_back();
    } else {
      item.node = deepCopy(*node);
      node->clearContent();
    }
    if (s->self->onPrepare)
      s->self->onPrepare(*item.node);
  } else {
    item.node = shallowCopy(*node);
    if (last)
      parent->children.pop_back();
  }
  TXmlNode* child = item.node.get();
  for (const TXmlNode* a = parent; a; a = a->parent) {
    auto standIn = std::make_unique<TXmlNode>();
    standIn->SetName(a->name);
    child->parent = standIn.get();
    child = standIn.get();
    item.ancestors.push_back(std::move(standIn));
  }
  if (!s->queue->push(std::move(item), s->spent))
    s->fail(std::make_exception_ptr(std::runtime_error("reading stopped")));
  s->recycle();
}

void XMLCALL endElement(void* user, const XML_Char*) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error)
    return;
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
      return;
    }
    if (s->self->onEnd)
      s->self->onEnd(*node, XML_GetCurrentByteIndex(s->parser), s->size);
    --s->depth;
    s->current = parent;
    if (isRecord)
      node->clearContent();
    // Outside a record nothing needs an element once it has ended.
    if (s->openRecords == 0 && parent && !parent->children.empty() && parent->children.back().get() == node)
      parent->children.pop_back();
  } catch (...) {
    s->fail(std::current_exception());
  }
}

void XMLCALL characterData(void* user, const XML_Char* data, int len) {
  auto* s = static_cast<TXmlStreamReader::State*>(user);
  if (s->error)
    return;
  TXmlNode* node = s->current;
  // Text between the records of a container is never read; keeping it would grow with the file.
  if (s->openRecords == 0 && node->hadChild)
    return;
  if (node->text.size() + static_cast<size_t>(len) > TXmlStreamReader::kMaxText) {
    s->fail(std::make_exception_ptr(EXmlError(_("A text of the file is too long") + s->where())));
    return;
  }
  node->text.append(data, static_cast<size_t>(len));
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

}  // namespace

void TXmlStreamReader::run(const std::function<bool(State&)>& feed, int64_t size, Queue* queue) {
  State s;
  s.self = this;
  s.queue = queue;
  s.size = size;
  s.parser = XML_ParserCreate(nullptr);
  if (!s.parser)
    throw std::bad_alloc();
  std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> guard(s.parser, XML_ParserFree);
  XML_SetUserData(s.parser, &s);
  XML_SetElementHandler(s.parser, startElement, endElement);
  XML_SetCharacterDataHandler(s.parser, characterData);
  XML_SetUnknownEncodingHandler(s.parser, unknownEncoding, nullptr);
  // No external entities or DTDs are ever fetched (expat's default); internal entity expansion stays
  // bounded by expat's own amplification limit.
  bool more = true;
  while (more) {
    more = feed(s);
    if (s.error)
      break;
  }
  if (s.error) {
    // Drop the partial tree from the leaves up: a deep chain must not recurse in the destructors.
    for (TXmlNode* n = s.current; n && n != &s.root; n = n->parent)
      n->children.clear();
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

void parseChunk(TXmlStreamReader::State& s, const char* data, size_t len, bool final) {
  if (XML_Parse(s.parser, data, static_cast<int>(len), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR) {
    if (s.error)
      return;
    s.error = std::make_exception_ptr(
        EXmlError(std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + s.where()));
  }
}

// A file fed to the parser in blocks.
struct FileFeed {
  std::ifstream in;
  int64_t size = 0;
  std::string buf = std::string(256 * 1024, '\0');
  bool first = true;

  explicit FileFeed(const std::string& fileName) : in(std::filesystem::path(fileName), std::ios::binary) {
    if (!in)
      throw EXmlError(_("The file cannot be opened"));
    std::error_code ec;
    size = static_cast<int64_t>(std::filesystem::file_size(fileName, ec));
    if (ec)
      size = 0;
  }
  bool operator()(TXmlStreamReader::State& s) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    size_t got = static_cast<size_t>(in.gcount());
    if (first) {
      checkBom(std::string_view(buf.data(), got));
      first = false;
    }
    bool final = got < buf.size();
    parseChunk(s, buf.data(), got, final);
    return !final;
  }
};

}  // namespace

void TXmlStreamReader::ReadFile(const std::string& fileName) {
  FileFeed feed(fileName);
  run(std::ref(feed), feed.size);
}

void TXmlStreamReader::ReadFileThreaded(const std::string& fileName) {
  FileFeed feed(fileName);
  Queue queue;
  std::thread reader;
  try {
    reader = std::thread([&] {
      pthread_setname_np(pthread_self(), "hx-xmlread");
      std::exception_ptr error;
      try {
        run(std::ref(feed), feed.size, &queue);
      } catch (...) {
        error = std::current_exception();
      }
      queue.finish(error);
    });
  } catch (const std::system_error&) {
    run(std::ref(feed), feed.size);  // no thread to be had: read here
    return;
  }
  Queue::Item item;
  try {
    while (queue.pop(item)) {
      if (onEnd)
        onEnd(*item.node, item.position, feed.size);
      queue.recycle(std::move(item));
      item = {};
    }
  } catch (...) {
    queue.stop();
    reader.join();
    throw;
  }
  reader.join();
  if (std::exception_ptr error = queue.error())
    std::rethrow_exception(error);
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
