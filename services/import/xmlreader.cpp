#include "services/import/xmlreader.h"

#include <expat.h>
#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <random>
#include <system_error>
#include <thread>

#include "core/util/i18n.h"
#include "services/import/xmlreader_internal.h"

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

namespace xml_detail {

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

}  // namespace xml_detail

using xml_detail::ParserPtr;
using namespace xml_detail;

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

}  // namespace

namespace xml_detail {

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

}  // namespace xml_detail

namespace {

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

void checkBom(std::string_view head) {
  auto starts = [&](std::string_view p) { return head.substr(0, p.size()) == p; };
  if (starts(std::string_view("\x00\x00\xFE\xFF", 4)) || starts(std::string_view("\xFF\xFE\x00\x00", 4)))
    throw EXmlError(_("The file is in UTF-32, which cannot be read"));
  if (starts("\xFE\xFF") || starts("\xFF\xFE"))
    throw EXmlError(_("The file is in UTF-16, which cannot be read"));
}

}  // namespace

namespace xml_detail {

ParserPtr newParser(TXmlStreamReader::State& s) {
  s.parser = XML_ParserCreate(nullptr);
  if (!s.parser)
    throw std::bad_alloc();
  return ParserPtr(s.parser, XML_ParserFree);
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

void parseFailed(TXmlStreamReader::State& s) {
  if (s.split || s.badEdge)
    return;  // stopped on purpose
  if (!s.error) {
    s.located = true;
    s.error = std::make_exception_ptr(
        EXmlError(std::string(XML_ErrorString(XML_GetErrorCode(s.parser))) + s.where()));
  }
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

}  // namespace xml_detail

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

void parseChunk(TXmlStreamReader::State& s, const char* data, size_t len, bool final) {
  if (XML_Parse(s.parser, data, static_cast<int>(len), final ? XML_TRUE : XML_FALSE) == XML_STATUS_ERROR)
    parseFailed(s);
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

}  // namespace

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
          ReadInParts(*this, queue, feed.fd, feed.size, threads);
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
