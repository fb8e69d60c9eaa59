#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "services/import/xmlreader_internal.h"

namespace hx {

using namespace xml_detail;

namespace {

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

namespace xml_detail {

void ReadInParts(TXmlStreamReader& reader, TXmlStreamReader::Queue& queue, int fd, int64_t size,
                 unsigned threads) {
  TXmlStreamReader::Parts(reader, queue, fd, size, threads).read();
}

}  // namespace xml_detail

}  // namespace hx
