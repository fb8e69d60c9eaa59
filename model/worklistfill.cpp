// Filling the working list by the active filter set, and the list-wide actions.

#include <sqlite3.h>

// __GLIBC__ comes only with a C library header, which sqlite3.h does not include: the platform decides here.
#ifdef __linux__
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/busy.h"
#include "core/db/sqlitewrap.h"
#include "core/db/squdf.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "core/util/assert.h"
#include "core/util/i18n.h"
#include "core/util/textutil.h"
#include "model/worklist.h"
#include "model/worklistfillmap.h"

namespace hx {

namespace {

void ShowLoadingBusy(const std::string& name) {
  IBusy& busy = Busy();
  busy.BusyCaption(std::string(_("Loading list...")) + " " + name);
  busy.BusyKind(_("Wait a moment, please!"));
  busy.BusyValue("");
}

// Ends a fill the same way after a cancel or an exception.
class FillEnd {
 public:
  explicit FillEnd(TWorkList& list) : list_(list) {}
  ~FillEnd() {
    list_.Index().memStop();
    try {
      list_.ResortList();
    } catch (...) {
      // Sorting compares fields only; nothing to report on the way out.
    }
  }
  FillEnd(const FillEnd&) = delete;
  FillEnd& operator=(const FillEnd&) = delete;

 private:
  TWorkList& list_;
};

// Items read ahead on a thread of their own and handed over in batches: a few batches in flight, each filled
// again once its taker is done with its items. Without the thread (start not called) the taker's own thread
// reads each item when it asks for it.
template <class Item>
class TReadAhead {
 public:
  // Reads the next item into the one given (reusing what it holds); false after the last.
  using Read = std::function<bool(Item&)>;
  explicit TReadAhead(Read read) : read_(std::move(read)) {}
  ~TReadAhead() { stop(); }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  void start() {
    batches_.resize(kBatches);
    for (auto& b : batches_) {
      b = std::make_unique<TBatch>();
      free_.push_back(b.get());
    }
    threaded_ = true;
    thread_ = std::thread([this] { run(); });
  }
  // Ends the reading early; a taker waiting for items then finds none.
  void stop() {
    if (!thread_.joinable())
      return;
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
      ended_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  // The next item, left in place; nullptr after the last. A failure of the reading is raised here, after the
  // items read before it.
  Item* peek() {
    for (;;) {
      if (current_ && pos_ < current_->count)
        return current_->items[pos_].get();
      if (!threaded_) {
        // One item at a time: a failure comes right after the items before it.
        if (batches_.empty())
          batches_.push_back(std::make_unique<TBatch>());
        current_ = batches_.front().get();
        pos_ = 0;
        fill(*current_, 1);
        if (current_->count == 0)
          return nullptr;
        continue;
      }
      std::unique_lock lock(mutex_);
      if (current_) {
        free_.push_back(std::exchange(current_, nullptr));
        // A reader ahead waits for room for several batches: woken once for them, not for each.
        if (free_.size() == kRefill)
          changed_.notify_all();
      }
      changed_.wait(lock, [this] { return !full_.empty() || ended_; });
      if (full_.empty()) {
        if (error_)
          std::rethrow_exception(std::exchange(error_, nullptr));
        return nullptr;
      }
      current_ = full_.front();
      full_.pop_front();
      pos_ = 0;
    }
  }
  Item* next() {
    Item* item = peek();
    if (item)
      ++pos_;
    return item;
  }

 private:
  struct TBatch {
    std::vector<std::unique_ptr<Item>> items;
    size_t count = 0;  // items read whole
  };
  // Four batches of 128 ahead ride out the pauses of a loaded machine as well as 256 did; each item holds a
  // whole record, and the larger batches held some 4 MB more at the peak of a long fill.
  static constexpr size_t kBatchItems = 128;
  static constexpr size_t kBatches = 4;
  static constexpr size_t kRefill = 2;

  void fill(TBatch& batch, size_t most) {
    batch.count = 0;
    while (batch.count < most && !stop_.load(std::memory_order_relaxed)) {
      if (batch.items.size() == batch.count)
        batch.items.push_back(std::make_unique<Item>());
      if (!read_(*batch.items[batch.count]))
        break;
      ++batch.count;
    }
  }

  void run() {
    TBatch* batch = nullptr;
    try {
      for (;;) {
        {
          std::unique_lock lock(mutex_);
          if (free_.empty())
            changed_.wait(lock, [this] { return stop_ || free_.size() >= kRefill; });
          if (stop_)
            return;
          batch = free_.back();
          free_.pop_back();
        }
        fill(*batch, kBatchItems);
        const bool last = batch->count < kBatchItems;
        {
          std::lock_guard lock(mutex_);
          full_.push_back(std::exchange(batch, nullptr));
          ended_ = ended_ || last;
        }
        changed_.notify_all();
        if (last)
          return;
      }
    } catch (...) {
      // The items read before the failure go first; the failure is the taker's to report.
      {
        std::lock_guard lock(mutex_);
        if (batch)
          full_.push_back(batch);
        error_ = std::current_exception();
        ended_ = true;
      }
      changed_.notify_all();
    }
  }

  Read read_;
  std::vector<std::unique_ptr<TBatch>> batches_;
  TBatch* current_ = nullptr;  // the taker's
  size_t pos_ = 0;
  bool threaded_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TBatch*> free_;
  std::deque<TBatch*> full_;
  bool ended_ = false;
  std::exception_ptr error_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A waypoint row of a fill and the key of its cache.
struct TFillWpt {
  int64_t gkey = 0;
  std::unique_ptr<TWpt> wpt;
  bool noPrefix = false;  // the stored prefix is NULL
  TLineText lineName;     // the name its line shows, made by the reader
};

// A stored value as SQLite orders it (NULL, then numbers, then texts and blobs by their bytes), so that rows
// read in slices can be put back in their statement's order.
struct TOrderView {
  int kind = 0;  // 0 NULL, 1 integer, 2 real, 3 text, 4 blob
  int64_t integer = 0;
  double real = 0;
  std::string_view bytes;

  // <0, 0, >0 as a sorts before, with or after b in ascending order.
  friend int Compare(const TOrderView& a, const TOrderView& b) {
    // Classes: NULL, number, text, blob.
    const int ca = a.kind <= 1 ? a.kind : a.kind - 1;
    const int cb = b.kind <= 1 ? b.kind : b.kind - 1;
    if (ca != cb)
      return ca < cb ? -1 : 1;
    if (ca == 0)
      return 0;
    if (ca == 1) {
      if (a.kind == 1 && b.kind == 1)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
      // A long double holds every 64-bit integer and every double exactly, as SQLite compares them.
      const long double x = a.kind == 1 ? static_cast<long double>(a.integer) : a.real;
      const long double y = b.kind == 1 ? static_cast<long double>(b.integer) : b.real;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    const int c = a.bytes.compare(b.bytes);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
  }
};
struct TOrderValue {
  int kind = 0;  // as TOrderView's
  int64_t integer = 0;
  double real = 0;
  std::string bytes;

  TOrderView view() const { return {kind, integer, real, bytes}; }
};

// The root lines of a fill whose rows came by key, put in the fill's order (dthidden DESC, key DESC) at its
// end: a line's place as its row's hidden date and key. A text or blob date, which the program never stores,
// lies in a list of its own, so that a place takes 32 bytes.
class TFillPlaces {
 public:
  void add(TListNode* node, int64_t key, const TOrderValue& hidden) {
    TPlace p{node, key, hidden.integer, 0, static_cast<uint8_t>(hidden.kind)};
    integers_ = integers_ && hidden.kind == 1;
    if (hidden.kind == 2)
      std::memcpy(&p.number, &hidden.real, sizeof p.number);
    else if (hidden.kind >= 3) {
      p.text = static_cast<uint32_t>(texts_.size());
      texts_.push_back(hidden.bytes);
    }
    places_.push_back(p);
  }
  void reserve(int64_t lines) { places_.reserve(static_cast<size_t>(std::max<int64_t>(lines, 0))); }
  bool empty() const { return places_.empty(); }
  void sort() {
    if (integers_) {
      // Every date an integer, as the program stores them: compared as such.
      std::sort(places_.begin(), places_.end(), [](const TPlace& a, const TPlace& b) {
        return a.number > b.number || (a.number == b.number && a.key > b.key);
      });
      return;
    }
    std::sort(places_.begin(), places_.end(), [this](const TPlace& a, const TPlace& b) {
      const int c = Compare(view(a), view(b));
      return c > 0 || (c == 0 && a.key > b.key);
    });
  }
  // Writes the sorted lines over lines, which holds the same lines (those added and no other).
  void writeTo(std::span<TListNode*> lines) {
    if (HX_ASSERT(lines.size() == places_.size()))
      for (size_t i = 0; i < lines.size(); ++i)
        lines[i] = places_[i].node;
    places_ = {};
    texts_ = {};
    integers_ = true;
  }

 private:
  struct TPlace {
    TListNode* node;
    int64_t key;
    int64_t number;  // the integer, or the bits of the real
    uint32_t text;   // where a text or blob lies in texts_
    uint8_t kind;
  };
  TOrderView view(const TPlace& p) const {
    TOrderView v{p.kind, p.number, 0, {}};
    if (p.kind == 2)
      std::memcpy(&v.real, &p.number, sizeof v.real);
    else if (p.kind >= 3)
      v.bytes = texts_[p.text];
    return v;
  }
  std::vector<TPlace> places_;
  std::vector<std::string> texts_;
  bool integers_ = true;  // every place's date is an integer
};

// One cache row of a fill as its reader prepared it: the record and its waypoints in the loader's order.
struct TFillRow {
  bool passedOver = false;  // the filter's key test refused it: nothing but the key was read
  int64_t skipped = 0;      // rows the statement itself passed over just before this one
  int64_t key = 0;
  TOrderValue hidden;  // the stored hidden date, when the rows are read in slices
  TGeo geo;
  std::vector<TFillWpt> wpts;  // the first nw are this row's, the rest kept for later rows
  size_t nw = 0;
  bool havefinal = false;
  bool listing = false;
  // The name and author the cache's line shows, made by the reader.
  TLineText name;
  TLineText author;
};

// The codes that have a listing row, read in one pass over the listing index: a look-up here per cache
// replaces one search of that index per row in the cache statement (a third of its reading). Codes are kept
// as the stored texts, one after another, each behind its length; other stored kinds never equal a text
// code. A slot is 8 bytes (a 32-bit hash and where its code lies), and the table is sized to a third more
// than the codes, not to a power of two: it stands beside the list's lines while they are made.
class TListingCodes {
 public:
  void read(TSQLiteDatabase& db) {
    // Sized once for every row's code: counting them passes over the index's pages, not its cells;
    // growing with the codes (rehashing, copying the texts) took most of the read on a large file.
    reserve(db.GetTableValue("SELECT count(*) FROM geolist"));
    auto tab = db.GetTable("SELECT id FROM geolist WHERE typeof(id)='text'");
    for (; !tab->Eof(); tab->Next())
      add(tab->FieldAsView(0));
  }
  bool contains(std::string_view code) const {
    if (count_ == 0)
      return false;
    const uint32_t h = hashOf(code);
    for (size_t i = home(h);; i = next(i)) {
      const Slot& s = slots_[i];
      if (s.at == kFree)
        return false;
      if (s.hash == h && codeAt(s.at) == code)
        return true;
    }
  }

 private:
  struct Slot {
    uint32_t hash = 0;
    uint32_t at = kFree;  // where the code's length lies in chars_
  };
  static constexpr uint32_t kFree = UINT32_MAX;

  static uint32_t hashOf(std::string_view code) {
    const uint64_t h = std::hash<std::string_view>()(code);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  size_t home(uint32_t h) const { return static_cast<size_t>((uint64_t{h} * slots_.size()) >> 32); }
  size_t next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  std::string_view codeAt(uint32_t at) const {
    uint32_t length;
    std::memcpy(&length, chars_.data() + at, sizeof length);
    return std::string_view(chars_.data() + at + sizeof length, length);
  }
  void add(std::string_view code) {
    if (chars_.size() + sizeof(uint32_t) + code.size() >= kFree)
      throw std::length_error("listing codes too long");
    if ((count_ + 1) * 4 > slots_.size() * 3)
      grow();
    const uint32_t h = hashOf(code);
    size_t i = home(h);
    for (; slots_[i].at != kFree; i = next(i))
      if (slots_[i].hash == h && codeAt(slots_[i].at) == code)
        return;
    slots_[i] = {h, static_cast<uint32_t>(chars_.size())};
    const auto length = static_cast<uint32_t>(code.size());
    chars_.append(reinterpret_cast<const char*>(&length), sizeof length);
    chars_.append(code);
    ++count_;
  }
  void reserve(int64_t codes) {
    if (codes <= 0 || count_ != 0)
      return;
    const auto n = static_cast<size_t>(codes);
    // A code of the GC family is some seven characters; longer ones grow the texts as before.
    chars_.reserve(n * (sizeof(uint32_t) + 8));
    slots_.assign(std::max<size_t>(1024, n / 3 * 4 + 4), Slot{});
  }
  void grow() {
    std::vector<Slot> old(std::max<size_t>(1024, slots_.size() + slots_.size() / 3 * 2));
    old.swap(slots_);
    for (const Slot& s : old) {
      if (s.at == kFree)
        continue;
      size_t i = home(s.hash);
      while (slots_[i].at != kFree)
        i = next(i);
      slots_[i] = s;
    }
  }

  std::string chars_;
  std::vector<Slot> slots_;
  size_t count_ = 0;
};

// The rows of a fill: the cache statement and the statement of their waypoints, read in step. On a database
// file with no transaction open, they are read in two slices (the caches split by their key), each slice's
// caches and its waypoints on a thread and read-only connection of their own, ahead of the caller, who merges
// the slices in the statements' order and makes the lines meanwhile. A fill into an empty list reads each
// slice's rows by key instead, in the order their pages lie in the file, and puts its lines in order at the
// end: seeking every row from the hidden-date index costs more per row the larger the file (a tenfold file,
// three to six times as much), reading the table in order does not. Every statement starts while a read lock
// taken before the first is held, so that no change can come between them: all see the same rows (with a
// write-ahead log each connection would see its own moment, so there one connection reads them all, in one
// slice, on one thread). Otherwise (an in-memory database, a transaction whose changes only the caller's
// connection sees, a statement hook that must see the reads) the caller's connection reads each row when it
// is asked for.
class TFillRows {
 public:
  // Takes the read lock under which every statement of the fill starts, and on a file without a write-ahead
  // log reads the listing codes on a thread of its own meanwhile: beside the caller's filter pass, which
  // comes before the statements.
  explicit TFillRows(TSQLiteDatabase& db) : db_(db) {
    const char* file = sqlite3_db_filename(db.DB(), "main");
    if (!file || !*file || db.InTransaction() || db.OnQuery())
      return;
    try {
      file_ = file;
      wal_ = db.GetTableString("PRAGMA journal_mode") == "wal";
      // One pass in index order needs few pages at a time; the file's pages stay in the system's cache.
      cacheSize_ = std::min<int64_t>(db.GetTableValue("PRAGMA cache_size"), kReaderPages);
      // Without a write-ahead log it reads only the listing index, once from end to end: read into its few
      // cache pages, not mapped. A mapped page costs a fault at its first touch, and the index's pages lie
      // apart in the file (a 1 000 000-cache file: 0.14 s to count them mapped, 0.02 s read).
      own_ = openReader(file, cacheSize_, wal_);
      if (wal_)
        return;
      // Held until every statement has started.
      hold_ = own_->GetTable("SELECT key FROM geocache");
      // Made under the lock: the file keeps the length it is mapped with.
      map_ = std::make_unique<TSharedFileMap>(file_);
      listingsRead_ = std::thread([this] {
        try {
          listings_.read(*own_);
        } catch (...) {
          listingsError_ = std::current_exception();
        }
      });
    } catch (const std::exception&) {
      // The caller's connection reads the same rows; a fault there is reported from there.
      endOwn();
    }
  }
  // Starts the statements. wptNames: the names of the waypoints' lines are made beside the reading (a fill
  // that keeps the waypoints makes no line for them). anyOrder: the caller puts the rows in the fill's order
  // itself (byKey()), so that the readers may take them in the order they lie in the file.
  void open(const std::string& clause, const TFilterQuery& query, bool wptNames, bool anyOrder) {
    query_ = &query;
    wptNames_ = wptNames;
    if (own_) {
      try {
        if (!wal_) {
          // In the file's order each slice reads a range of keys, and so only its own pages; in the fill's
          // order each reads every cache's place in the hidden-date index and takes a hash of the keys.
          for (int i = 0; i < kSlices; ++i) {
            addWptSlice().conn = openSharing(cacheSize_);
            addCacheSlice(*wpts_.back()).conn = openSharing(cacheSize_);
          }
          // On a reader's connection: the listing codes are read on own_ meanwhile.
          std::vector<std::string> ranges;
          if (anyOrder)
            ranges = keyRanges(*caches_[0]->conn);
          byKey_ = !ranges.empty();
          for (int i = 0; i < kSlices; ++i) {
            TWptSlice& wpts = *wpts_[static_cast<size_t>(i)];
            TCacheSlice& rows = *caches_[static_cast<size_t>(i)];
            if (byKey_) {
              wpts.range = rows.range = ranges[static_cast<size_t>(i)];
            } else {
              wpts.keep.slice = rows.keep.slice = i;
            }
            openWpts(wpts, *wpts.conn, clause, true);
            openCaches(rows, *rows.conn, clause, true);
          }
          joinListings();
          hold_.reset();
        } else {
          openWpts(addWptSlice(), *own_, clause, true);
          openCaches(addCacheSlice(*wpts_.back()), *own_, clause, true);
          // While the statements are open: the same moment of the file.
          listings_.read(*own_);
        }
      } catch (const std::exception&) {
        endOwn();
      }
    }
    if (!own_) {
      openWpts(addWptSlice(), db_, clause, false);
      openCaches(addCacheSlice(*wpts_.back()), db_, clause, false);
      listings_.read(db_);
      return;
    }
    // From here on the statements' own key tests run on the readers' threads only.
    for (auto& slice : wpts_) {
      slice->keep.armed = true;
      if (slice->conn)
        slice->ahead.start();
    }
    for (auto& slice : caches_) {
      slice->keep.armed = true;
      slice->ahead.start();
    }
  }
  ~TFillRows() {
    if (listingsRead_.joinable())
      listingsRead_.join();
    // The waypoints first: the rows' readers may wait for them.
    for (auto& slice : wpts_)
      slice->ahead.stop();
    for (auto& slice : caches_)
      slice->ahead.stop();
  }
  TFillRows(const TFillRows&) = delete;
  TFillRows& operator=(const TFillRows&) = delete;

  // The rows come by their keys, slice by slice, instead of in the fill's order (dthidden DESC, key DESC):
  // the caller orders them by their `hidden` and `key`.
  bool byKey() const { return byKey_; }

  // The next row in the fill's order (byKey(): of some slice), or nullptr after the last; a failure of the
  // reading is raised here, after the rows read before it.
  TFillRow* next() {
    if (caches_.size() == 1)
      return caches_[0]->ahead.next();
    if (byKey_) {
      // The slices in turn, so that both readers keep going.
      for (size_t tried = 0; tried < caches_.size(); ++tried) {
        turn_ = (turn_ + 1) % caches_.size();
        if (TFillRow* row = caches_[turn_]->ahead.next())
          return row;
      }
      return nullptr;
    }
    // ORDER BY dthidden DESC, key DESC over the slices.
    TCacheSlice* first = nullptr;
    TFillRow* best = nullptr;
    for (auto& slice : caches_) {
      TFillRow* row = slice->ahead.peek();
      if (!row)
        continue;
      if (best) {
        const int c = Compare(row->hidden.view(), best->hidden.view());
        if (c < 0 || (c == 0 && row->key < best->key))
          continue;
      }
      first = slice.get();
      best = row;
    }
    return first ? first->ahead.next() : nullptr;
  }

 private:
  static constexpr int64_t kReaderPages = 32;
  static constexpr int64_t kReaderMapBytes = int64_t{1} << 40;
  static constexpr int kSlices = 2;

  // Rows of several slices are put in order by their stored hidden date: each row's is read. Every slice is
  // added before its statements start.
  bool sliced() const { return caches_.size() > 1; }

  // The conditions on the key of kSlices slices of about equal ranges of keys; none for a table without rows.
  static std::vector<std::string> keyRanges(TSQLiteDatabase& db) {
    // Each alone: SQLite finds a lone min() or max() at an end of the table, but walks an index for both.
    auto tab = db.GetTable("SELECT (SELECT min(key) FROM geocache), (SELECT max(key) FROM geocache)");
    if (tab->Eof() || tab->FieldIsNull(0))
      return {};
    static_assert(kSlices == 2, "one split");
    const int64_t low = tab->FieldAsInteger(0);
    const int64_t high = tab->FieldAsInteger(1);
    // Halved apart so that the difference cannot overflow.
    const int64_t split = low / 2 + high / 2 + (low % 2 + high % 2) / 2;
    const std::string at = std::to_string(split);
    return {"geocache.key<=" + at, "geocache.key>" + at};
  }

  // The filter's key test inside a reader's statement: SQLite then neither builds a refused cache's row (its
  // columns, its listing flag) nor looks up its waypoints. Until armed (the first step, on the caller's
  // thread) it leaves the key test to the reader, which tests what it was handed as well.
  struct TKeep {
    const std::function<bool(int64_t)>* test = nullptr;
    bool armed = false;
    int slice = -1;       // a slice of the rows: only the caches of that slice
    int64_t refused = 0;  // rows the key test refused so far
  };
  static int sliceOf(int64_t key) {
    static_assert(kSlices == 2, "the top bit of the key's hash picks one of two slices");
    return static_cast<int>((static_cast<uint64_t>(key) * 0x9E3779B97F4A7C15ULL) >> 63);
  }
  static void keepRow(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto* keep = static_cast<TKeep*>(sqlite3_user_data(ctx));
    const int64_t key = sqlite3_value_int64(argv[0]);
    bool pass = keep->slice < 0 || sliceOf(key) == keep->slice;
    if (pass && keep->armed && keep->test) {
      try {
        pass = (*keep->test)(key);
      } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
        return;
      }
      keep->refused += pass ? 0 : 1;
    }
    sqlite3_result_int(ctx, pass ? 1 : 0);
  }
  // " WHERE ..." of the rows of geocache a statement reads: the pre-selection, and on a reader's own
  // connection its key test and slice.
  // range: a condition on the key of a slice read in the file's order, or empty.
  std::string keptClause(TSQLiteDatabase& db, const std::string& clause, bool own, TKeep& keep,
                         const std::string& fn, const std::string& range) {
    if (query_->keyTest)
      keep.test = &query_->keyTest;
    std::string terms = range;
    if (own && (keep.test || keep.slice >= 0)) {
      if (sqlite3_create_function(db.DB(), fn.c_str(), 1, SQLITE_UTF8, &keep, keepRow, nullptr, nullptr) !=
          SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.DB()));
      terms += (terms.empty() ? "" : " AND ") + fn + "(geocache.key)";
    }
    if (terms.empty())
      return clause;
    // The pre-selection in brackets: an OR in it must not take the terms as its last.
    return clause.empty() ? " WHERE " + terms : " WHERE (" + clause.substr(7) + ") AND " + terms;
  }

  static std::unique_ptr<TSQLiteDatabase> openReader(const char* file, int64_t cacheSize,
                                                     bool mapped = true) {
    return readerSettings(std::make_unique<TSQLiteDatabase>(file, SQLITE_OPEN_READONLY), cacheSize, mapped);
  }
  // A reader beside others over the same pages: one mapping of the file for all of them.
  std::unique_ptr<TSQLiteDatabase> openSharing(int64_t cacheSize) {
    return map_->mapped() ? readerSettings(map_->open(), cacheSize) : openReader(file_.c_str(), cacheSize);
  }
  static std::unique_ptr<TSQLiteDatabase> readerSettings(std::unique_ptr<TSQLiteDatabase> conn,
                                                         int64_t cacheSize, bool mapped = true) {
    RegisterUdf(conn->DB());
    conn->ExecSQL("PRAGMA cache_size=" + std::to_string(cacheSize));
    // The file mapped: a page is read where it lies instead of being copied into the cache (SQLite lowers
    // the size to the largest mapping it allows).
    if (mapped)
      conn->ExecSQL("PRAGMA mmap_size=" + std::to_string(kReaderMapBytes));
    return conn;
  }

  // The waypoints of one slice of the caches.
  struct TWptSlice {
    TKeep keep;         // named by the connection: goes after it
    std::string range;  // the slice's keys when read in the file's order
    std::unique_ptr<TSQLiteDatabase> conn;
    std::unique_ptr<TSQLiteTable> tab;
    std::optional<TWptColumns> cols;
    unsigned gkeyCol = 0;
    TReadAhead<TFillWpt> ahead;
    explicit TWptSlice(TFillRows& rows)
        : ahead([this, &rows](TFillWpt& w) { return rows.readWpt(*this, w); }) {}
  };
  // The caches of one slice, each with its waypoints from its waypoint slice.
  struct TCacheSlice {
    TKeep keep;         // named by the connection: goes after it
    std::string range;  // the slice's keys when read in the file's order
    std::unique_ptr<TSQLiteDatabase> conn;
    std::unique_ptr<TSQLiteTable> tab;
    std::optional<TGeoColumns> cols;
    unsigned listCol = 0;
    unsigned gcCol = 0;
    unsigned hiddenCol = 0;
    unsigned hiddenKindCol = 0;
    int64_t refusedBefore = 0;
    TWptSlice& wpts;
    TReadAhead<TFillRow> ahead;
    TCacheSlice(TFillRows& rows, TWptSlice& wptSlice)
        : wpts(wptSlice), ahead([this, &rows](TFillRow& r) { return rows.readRow(*this, r); }) {}
  };
  TWptSlice& addWptSlice() {
    wpts_.push_back(std::make_unique<TWptSlice>(*this));
    return *wpts_.back();
  }
  TCacheSlice& addCacheSlice(TWptSlice& wpts) {
    caches_.push_back(std::make_unique<TCacheSlice>(*this, wpts));
    return *caches_.back();
  }
  static std::string sliceName(const char* fn, const TKeep& keep) {
    // Each statement of a connection names a function of its own.
    return fn + std::to_string(std::max(keep.slice, 0));
  }

  void openCaches(TCacheSlice& slice, TSQLiteDatabase& db, const std::string& clause, bool own) {
    // The key breaks ties of the hidden date, so that the waypoint stream below runs in the same order.
    const std::string where =
        keptClause(db, clause, own, slice.keep, sliceName("hx_keepgeo", slice.keep), slice.range);
    query_->Bind(db);
    // The listing flag: for a code of the GC family, whether the cache has a listing row (looked up in
    // listings_); for other codes the flag itself (reading it walks past the listing texts of the row), NULL
    // without a listing row. The kind of the stored hidden date orders the slices' rows as SQLite orders
    // them.
    slice.tab = db.GetTable(
        "SELECT *, substr(geocache.id,1,2)='GC' AS hx_gc, CASE WHEN substr(geocache.id,1,2)='GC' THEN NULL "
        "ELSE (SELECT coalesce(longdescflag, 0) FROM geolist WHERE geolist.id=geocache.id LIMIT 1) END AS "
        "hx_listflag" +
        std::string(sliced() ? ", CASE typeof(dthidden) WHEN 'null' THEN 0 WHEN 'integer' THEN 1 WHEN "
                               "'real' THEN 2 WHEN 'text' THEN 3 ELSE 4 END AS hx_hiddenkind"
                             : "") +
        " FROM geocache" + where + (byKey_ ? " ORDER BY key" : " ORDER BY dthidden DESC, key DESC"));
    // Fields found by name once for the whole read, not per row.
    if (!slice.tab->Eof())
      slice.cols.emplace(*slice.tab);
    slice.listCol = static_cast<unsigned>(slice.tab->FieldIndex("hx_listflag"));
    slice.gcCol = static_cast<unsigned>(slice.tab->FieldIndex("hx_gc"));
    if (sliced()) {
      slice.hiddenCol = static_cast<unsigned>(slice.tab->FieldIndex("dthidden"));
      slice.hiddenKindCol = static_cast<unsigned>(slice.tab->FieldIndex("hx_hiddenkind"));
    }
  }

  void openWpts(TWptSlice& slice, TSQLiteDatabase& db, const std::string& clause, bool own) {
    // The waypoints of all these caches in one read, grouped by cache in the order of the caches: one
    // statement instead of one per cache.
    const std::string where =
        keptClause(db, clause, own, slice.keep, sliceName("hx_keepwpt", slice.keep), slice.range);
    query_->Bind(db);
    // Each cache's waypoints come in the order of the index on the code and are put in the loader's order
    // below: ordering them by prefix in the statement made SQLite build a temporary tree per cache.
    // Read by key, the caches come in the order their pages lie in: SQLite walks the table instead of
    // seeking each row from the hidden-date index, which costs ever more per row as the file grows.
    slice.tab = db.GetTable(
        "SELECT w.*, g.key AS hx_gkey FROM waypoint w JOIN (SELECT id, key, dthidden FROM geocache" + where +
        ") g ON w.id=" + RecordCodeSql("g.id") +
        (byKey_ ? " ORDER BY g.key" : " ORDER BY g.dthidden DESC, g.key DESC"));
    if (!slice.tab->Eof())
      slice.cols.emplace(*slice.tab);
    slice.gkeyCol = static_cast<unsigned>(slice.tab->FieldIndex("hx_gkey"));
  }

  bool readWpt(TWptSlice& slice, TFillWpt& item) {
    TSQLiteTable& tab = *slice.tab;
    for (; !tab.Eof(); tab.Next()) {
      item.gkey = tab.FieldAsInteger(slice.gkeyCol);
      // The waypoints of a cache the key test refuses are passed over unread, as the cache is.
      if (query_->keyTest && !query_->keyTest(item.gkey))
        continue;
      if (!item.wpt)
        item.wpt = std::make_unique<TWpt>();
      item.wpt->clear();
      item.wpt->LoadCurrent(tab, *slice.cols);
      item.noPrefix = tab.FieldIsNull(slice.cols->prefixid);
      tab.Next();
      return true;
    }
    return false;
  }

  static void readHidden(const TSQLiteTable& tab, const TCacheSlice& slice, TOrderValue& out) {
    out.kind = static_cast<int>(tab.FieldAsInteger(slice.hiddenKindCol));
    if (out.kind == 1)
      out.integer = tab.FieldAsInteger(slice.hiddenCol);
    else if (out.kind == 2)
      out.real = tab.FieldAsDouble(slice.hiddenCol);
    else if (out.kind >= 3)
      out.bytes = out.kind == 3 ? tab.FieldAsString(slice.hiddenCol) : tab.FieldAsBlob(slice.hiddenCol);
  }

  bool readRow(TCacheSlice& slice, TFillRow& row) {
    TSQLiteTable& tab = *slice.tab;
    if (tab.Eof())
      return false;
    const int64_t key = tab.FieldAsInteger(slice.cols->key);
    row.key = key;
    if (sliced())
      readHidden(tab, slice, row.hidden);
    row.skipped = slice.keep.refused - slice.refusedBefore;
    slice.refusedBefore = slice.keep.refused;
    row.passedOver = query_->keyTest && !query_->keyTest(key);
    row.nw = 0;
    if (row.passedOver) {
      tab.Next();
      return true;
    }
    TGeo& geo = row.geo;
    geo.LoadCurrent(tab, *slice.cols);
    // The cache's waypoints as its own loader would give them: by prefix, unnamed ones lettered by position.
    auto& pool = row.wpts;
    size_t& nw = row.nw;
    TReadAhead<TFillWpt>& wpts = slice.wpts.ahead;
    for (TFillWpt* w = wpts.peek(); w && w->gkey == key; w = wpts.peek()) {
      if (nw == pool.size())
        pool.emplace_back();
      // The waypoint moves to the row; the row's spare record goes back to be read into.
      TFillWpt& mine = pool[nw++];
      std::swap(mine, *w);
      mine.wpt->AttachParent(&geo, key);
      wpts.next();
    }
    // SQLite's "ORDER BY prefixid": NULL first, then the bytes; rows of one prefix by key.
    std::sort(pool.begin(), pool.begin() + static_cast<ptrdiff_t>(nw),
              [](const TFillWpt& a, const TFillWpt& b) {
                return StoredPrefixBefore(a.noPrefix, *a.wpt, b.noPrefix, *b.wpt);
              });
    row.havefinal = false;
    for (size_t i = 0; i < nw; ++i) {
      TWpt& w = *pool[i].wpt;
      if (w.PrefixID().empty())
        w.SetPrefixID(UnnamedWaypointPrefix(static_cast<int>(i)));
      row.havefinal = row.havefinal || w.IsFinal();
      // Made here, beside the reading, so that the caller only takes them.
      if (wptNames_)
        AssignLineTrimmed(pool[i].lineName, w.FullName());
    }
    AssignLineTrimmed(row.name, geo.Name());
    AssignLineTrimmed(row.author, geo.Author());
    if (tab.FieldAsInteger(slice.gcCol) == 1)
      row.listing = listings_.contains(tab.FieldAsView(slice.cols->id));  // the stored code, not trimmed
    else
      row.listing =
          !tab.FieldIsNull(slice.listCol) && (geo.Family() != "WM" || tab.FieldAsInteger(slice.listCol) == 1);
    tab.Next();
    return true;
  }

  // The listing read's failure sends the fill to the caller's connection, which reads the listings again.
  void joinListings() {
    if (listingsRead_.joinable())
      listingsRead_.join();
    if (listingsError_)
      std::rethrow_exception(std::exchange(listingsError_, nullptr));
  }
  void endOwn() {
    byKey_ = false;
    if (listingsRead_.joinable())
      listingsRead_.join();
    listingsError_ = nullptr;
    listings_ = TListingCodes();
    caches_.clear();
    wpts_.clear();
    hold_.reset();
    own_.reset();
    map_.reset();
  }

  TSQLiteDatabase& db_;
  std::string file_;
  bool wal_ = false;
  bool byKey_ = false;
  size_t turn_ = 0;  // the slice the last row came from, when read by key
  int64_t cacheSize_ = 0;
  const TFilterQuery* query_ = nullptr;
  bool wptNames_ = true;
  TListingCodes listings_;
  std::thread listingsRead_;
  std::exception_ptr listingsError_;
  // Declared before the connections, which go first.
  std::unique_ptr<TSharedFileMap> map_;
  // Declared before the statements, which go first.
  std::unique_ptr<TSQLiteDatabase> own_;
  std::unique_ptr<TSQLiteTable> hold_;  // a statement of own_: goes before it
  std::vector<std::unique_ptr<TWptSlice>> wpts_;
  // Last: stopped before anything they read goes.
  std::vector<std::unique_ptr<TCacheSlice>> caches_;
};

}  // namespace

void TWorkList::FillListExecute() {
  // One bracket: the view sees a reload as one reset.
  TListUpdate update(*this);
  DeleteListExecute();
  // In the outermost bracket nothing else can hold a line of the old list (the view is in its reset until the
  // bracket ends): its lines serve the new one instead of fresh memory.
  if (updateDepth_ == 1)
    releaseGraveyard();
  FillListAddExecute();
}

void TWorkList::FillListAddExecute() {
  ShowLoadingBusy(FilterName());
  BusyScope busyScope;
  TListUpdate update(*this);
  FillEnd end(*this);
  index_.memStart();
  IBusy& busy = Busy();

  // The pre-selection's values travel as parameters, never inside the statement text.
  TSQLiteDatabase& db = GeoDB();
  // Outlives the reading, whose threads test keys by it.
  TFilterQuery query;
  // Ended with the reading, before the lines are entered in the index: its connections, read buffers and
  // listing codes would otherwise stand beside the whole list and its index at the fill's peak. Made before
  // the filter's pass, which it reads the listing codes beside.
  std::optional<TFillRows> rows(std::in_place, db);
  if (filter_.SelectByFilter) {
    // The filter's pass reads its index once, in order.
    TScanCacheScope scan(db);
    query = filter_.SelectByFilter(db);
  }
  const std::string clause = UtfToAnsi(query.where);
  if (!clause.empty() && clause.rfind(" WHERE ", 0) != 0)
    throw std::invalid_argument("filter pre-selection must be empty or begin with \" WHERE \"");
  int64_t total = query.rows;
  if (total < 0) {
    query.Bind(db);
    total = db.GetTableValue("SELECT count(*) FROM geocache" + clause);
  }
  const int handling = WaypointHandling();
  // Into a list without lines, not even removed ones that a bracket keeps until its end: those would be
  // entered in the index again with the fill's lines. Taken as late as this: the busy tests before may have
  // let a line in.
  const bool intoEmpty = root_.kids_.empty();
  // Into an empty list: a root line per row at most. The index is sized at the end, when the lines are
  // counted. A list that holds lines already grows its index as needed (its rows are mostly listed already).
  if (intoEmpty) {
    root_.kids_.reserve(static_cast<size_t>(std::max<int64_t>(total, 0)));
    bulk_ = true;
  }
  // Destroyed before `end`: the order needs the distances. On a failure the lines so far are entered all the
  // same; a second failure there cannot be reported beside the first, which goes on.
  struct BulkEnd {
    TWorkList& list;
    ~BulkEnd() {
      try {
        list.finishBulkLines();
        list.doCodesDuringFill();
      } catch (...) {
        list.bulk_ = false;
        list.codesDuringFill_.clear();
      }
    }
  } bulkEnd{*this};
  // Such a fill keeps the waypoints that pass as keys; their lines are made when first asked for.
  const bool keepWpts = intoEmpty && handling == 0;
  // Into an empty list the lines are put in the fill's order at the end, so the rows may come by key. Before
  // the lines are entered in the index (a code listed twice keeps the line the order puts first), also after
  // a failure; destroyed before `bulkEnd`.
  TFillPlaces places;
  auto placeLines = [&] {
    if (places.empty())
      return;
    places.sort();
    std::unique_lock lock(index_.Lock());
    places.writeTo(std::span<TListNode*>(root_.kids_.begin(), root_.kids_.end()));
    root_.kids_.setValidRows(0);
  };
  struct PlacesEnd {
    decltype(placeLines)& place;
    ~PlacesEnd() {
      try {
        place();
      } catch (...) {
        // Only the lines' order is lost; the first failure goes on.
      }
    }
  } placesEnd{placeLines};
  rows->open(clause, query, !keepWpts, intoEmpty);
  const bool byKey = rows->byKey();
  if (byKey)
    places.reserve(total);
  std::error_code ec;
  const bool noAttachments = !std::filesystem::is_directory(GetAttachDir(""), ec);
  std::vector<int64_t> keptKeys;
  std::vector<std::string_view> keptPrefixes;
  TTagMemo tags;
  int count = 0;
  bool stopped = false;
  // A list that holds lines already reads their waypoints here, a statement per cache.
  TReadBatch reads(db);
  while (TFillRow* row = rows->next()) {
    count += static_cast<int>(row->skipped) + 1;
    busy.BusyProgress(count, static_cast<int>(total));
    if (TestBusyOutside(reads)) {
      stopped = true;
      break;
    }
    if (row->passedOver)
      continue;
    TGeo& geo = row->geo;
    const size_t nw = row->nw;
    TGeoFacts facts;
    facts.name = &row->name;
    facts.author = &row->author;
    facts.noAttachments = noAttachments;
    facts.tags = &tags;
    facts.havefinal = row->havefinal;
    facts.havewaypoint = nw > 0;
    facts.listing = row->listing;
    // An empty list at the start cannot hold the cache yet.
    TListNode* node = intoEmpty ? nullptr : memNodeById(geo.ID());
    if (!(query.rowTest ? query.rowTest(geo) : filtercache(geo)))
      continue;
    // A new root line, in its place when the rows come by key.
    auto newRoot = [&] {
      TListNode* made = NewGeoNode();
      if (byKey)
        places.add(made, row->key, row->hidden);
      return made;
    };
    if (handling != 1) {
      if (!node)
        node = newRoot();
      fillGeoLine(node, geo, &facts);
    }
    if (handling >= 2)
      continue;
    keptKeys.clear();
    keptPrefixes.clear();
    for (size_t i = 0; i < nw; ++i) {
      TWpt& w = *row->wpts[i].wpt;
      if (!filterwaypoint(w))
        continue;
      if (!node) {
        node = newRoot();
        UpdateDummyline(node, w);
      }
      if (keepWpts) {
        keptKeys.push_back(w.Key());
        keptPrefixes.push_back(w.PrefixID());
        continue;
      }
      TListNode* wn = intoEmpty ? nullptr : FindWptNode(geo.ID(), w.Key());
      if (!wn) {
        // One allocation for the line's waypoints instead of one per doubling. Under the lock: the server's
        // threads read a line's child block (its kept waypoints).
        if (node->kids_.empty()) {
          auto lock = lockForFields();
          node->kids_.reserve(nw - i);
        }
        wn = NewWptNode(node);
      }
      fillWptLine(wn, w, &row->wpts[i].lineName);
    }
    if (!keptKeys.empty()) {
      std::sort(keptKeys.begin(), keptKeys.end());
      // Waypoints of one prefix have one code, so their lines share one entry of the index.
      std::sort(keptPrefixes.begin(), keptPrefixes.end());
      const auto codes = std::unique(keptPrefixes.begin(), keptPrefixes.end()) - keptPrefixes.begin();
      index_.keepKeys(node, keptKeys, static_cast<uint32_t>(codes));
      ++keptLines_;
    }
  }
  reads.pause();
  // Rows the key test refused after the last one handed over are counted only here.
  if (!stopped && count < total)
    busy.BusyProgress(static_cast<int>(total), static_cast<int>(total));
  rows.reset();
#ifdef __GLIBC__
  malloc_trim(0);
#endif
  placeLines();
  finishBulkLines();
  doCodesDuringFill();
}

void TWorkList::FillListSubExecute() {
  ShowLoadingBusy(FilterName());
  TGeo geo;
  TWpt wpt;
  BusyScope busyScope;
  TListUpdate update(*this);
  IBusy& busy = Busy();
  const int handling = WaypointHandling();
  const int total = RootCount();
  int p = 0;
  TReadBatch reads(GeoDB());
  for (TListNode* node = GetFirst(); node; ++p) {
    // Taken first: the line and its children may go below.
    TListNode* next = NextSibling(node);
    if (p % 10 == 1) {
      busy.BusyProgress(p + 1, total);
      if (TestBusyOutside(reads))
        break;
    }
    if (!node->rec.iswaypoint) {
      geo.LoadByKeyGC(node->rec.key, node->rec.id);
      if (filtercache(geo)) {
        if (handling != 2) {
          for (size_t i = 0; i < node->kids_.size(); ++i) {
            TListNode* child = node->kids_[i];
            if (child->dead_)
              continue;
            wpt.LoadByKey(child->rec.key);
            if (filterwaypoint(wpt))
              DeleteNode(child);
          }
        }
        if (!node->rec.dummy && handling != 1) {
          if (TListNode* first = FirstChild(node)) {
            node->rec.geo.reset();
            node->rec.geoDeferred = false;
            wpt.LoadByKey(first->rec.key);
            UpdateDummyline(node, wpt);
          } else {
            DeleteNode(node);
          }
        }
      }
    }
    node = next;
  }
  reads.pause();
}

void TWorkList::DeleteListExecute() {
  TListUpdate update(*this);
  index_.memHashClear();
  Clear();
}

void TWorkList::DeleteLineExecute() {
  TListNode* last = nullptr;
  std::vector<TListNode*> selected;
  // Only made lines can be selected.
  forEachMade([&](TListNode* n) {
    if (n->selected_) {
      selected.push_back(n);
      last = n;
    }
  });
  if (!last)
    return;
  TListNode* successor = nextSkipChildren(last);
  if (successor && !visible(successor))
    successor = nextVisible(successor);
  {
    TListUpdate update(*this);
    for (TListNode* n : selected)
      DeleteNode(n);
    // A successor inside a removed subtree does not count; take the next line that stays.
    while (successor && (successor->dead_ || !visible(successor)))
      successor = nextVisible(successor);
    if (successor && RootCount() > 0) {
      SetSelected(successor, true);
      FocusNode(successor);
    }
  }
}

void TWorkList::DeleteAllNextExecute() {
  TListUpdate update(*this);
  if (!focused_)
    return;
  // A collapsed line keeps its hidden children, wherever it stands.
  TListNode* stop = focused_->expanded_ ? focused_ : lastDescendant(focused_);
  std::vector<TListNode*> after;
  // Kept waypoints go with their cache line, unmade.
  for (TListNode* n = nextMade(stop); n; n = nextMade(n))
    after.push_back(n);
  for (auto it = after.rbegin(); it != after.rend(); ++it)
    DeleteNode(*it);
}

void TWorkList::InvertActionExecute() {
  TListUpdate update(*this);
  for (TListNode* r : root_.kids_) {
    if (r->dead_)
      continue;
    r->selected_ = !r->selected_;
    if (r->expanded_) {
      materialise(r);
      for (TListNode* c : r->kids_)
        if (!c->dead_)
          c->selected_ = !c->selected_;
    }
  }
  stateChanged();
}

void TWorkList::NextSelectActionExecute() {
  if (!focused_)
    return;
  // Kept waypoints are never selected: no need to make them on the way.
  TListNode* n = nextMade(focused_);
  while (n && !n->selected_)
    n = nextMade(n);
  if (n)
    FocusNode(n);
  else
    SetFocused(nullptr);
}

void TWorkList::PrevSelectActionExecute() {
  if (!focused_)
    return;
  // The line before in list order: the previous sibling's last child, else the parent.
  auto prev = [&](TListNode* n) -> TListNode* {
    if (TListNode* s = PrevSibling(n))
      return lastMadeDescendant(s);
    return n->parent_ == &root_ ? nullptr : n->parent_;
  };
  TListNode* n = prev(focused_);
  while (n && !n->selected_)
    n = prev(n);
  if (n)
    FocusNode(n);
  else
    SetFocused(nullptr);
}

void TWorkList::RefreshListActionExecute() {
  IBusy& busy = Busy();
  busy.BusyCaption(_("Refreshing list..."));
  busy.BusyKind(_("Wait a moment, please!"));
  busy.BusyValue("");
  BusyScope busyScope;
  TListUpdate update(*this);
  // Kept waypoints are read from the database when their lines are made: only made lines need reading again.
  const int total = TotalCount() - static_cast<int>(index_.keptTotal());
  int count = 0;
  TReadBatch reads(GeoDB());
  for (TListNode* n = GetFirstMade(); n; n = GetNextMade(n)) {
    UpdateGeoNode(n);
    busy.BusyProgress(++count, total);
    if (TestBusyOutside(reads))
      break;
  }
  reads.pause();
}

void TLineCompare::Sort(std::span<TListNode*> lines) const {
  if (lines.size() < 2 || !less_)
    return;
  if (sorter_)
    sorter_(lines);
  else
    std::stable_sort(lines.begin(), lines.end(),
                     [this](TListNode* a, TListNode* b) { return less_(a->rec, b->rec); });
}

void TWorkList::ResortList() {
  if (compare_ && keptLines_ > 0) {
    if (keptSorts_.size() < kMaxKeptSorts)
      keptSorts_.push_back(compare_);
    else
      materialiseAll();
  }
  if (compare_) {
    if (observer_)
      observer_->ListBeforeLayout();
    {
      std::unique_lock lock(index_.Lock());
      compare_.Sort(root_.kids_);
      root_.kids_.setValidRows(0);
      for (TListNode* r : root_.kids_) {
        if (r->kids_.size() > 1) {
          compare_.Sort(r->kids_);
          r->kids_.setValidRows(0);
        }
      }
    }
    if (observer_)
      observer_->ListAfterLayout();
  }
  if (focused_ && observer_)
    observer_->ListFocusRequested(focused_);
}

void TWorkList::MoveUpActionExecute() {
  if (focused_)
    swapFocusedWith(PrevSibling(focused_));
}

void TWorkList::MoveDownActionExecute() {
  if (focused_)
    swapFocusedWith(NextSibling(focused_));
}

void TWorkList::swapFocusedWith(TListNode* other) {
  if (!other)
    return;
  if (observer_)
    observer_->ListBeforeLayout();
  {
    std::unique_lock lock(index_.Lock());
    auto& kids = focused_->parent_->kids_;
    std::swap(kids[static_cast<size_t>(focused_->row_)], kids[static_cast<size_t>(other->row_)]);
    std::swap(focused_->row_, other->row_);
  }
  if (observer_)
    observer_->ListAfterLayout();
}

}  // namespace hx
