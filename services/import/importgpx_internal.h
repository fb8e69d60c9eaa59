#pragma once

// What the two sides of the GPX import share: the records the reading threads prepare of a point (PrepareWpt,
// SpillLogs) for the storing thread, the few text helpers both sides call, and the storing of a cache's logs
// that storing the cache drives.

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/geo/geolog.h"
#include "core/util/clock.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/textutil.h"
#include "services/import/xmlreader.h"

namespace hx {

class TGeo;
class TLogIdScope;
struct TPackBatch;
struct TStoredRows;

// ----- text helpers of both sides

inline std::string decode(const std::string& text) {
  return HtmlEntityDecode(text);
}

inline bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// An impossible date or time of day reads as no date at all rather than today or failing the whole file.
inline TDateTime safeXmlDate(const std::string& text) {
  return xmldateOrZero(text);
}

// A text queued on a batch to be packed ahead on the packer's threads, and where its packed form is found.
struct TPackedAhead {
  TPackBatch* batch = nullptr;  // null: not packed ahead
  size_t at = 0;
  // Queues text on pack when there is one.
  void queue(TPackBatch* pack, const std::string& text);
  // The packed form, once the batch is done; null when not packed ahead.
  const std::string* packed() const;
};

// ----- one log's values
// Everything a log element says, read without the database: on the preparing thread for a pocket query.
struct TLogFields {
  std::string logid;  // the service log id, "GL" codes turned into their number
  TDateTime date = 0;
  std::string type, finder, finderid, text;
  int64_t hash = 0;    // over the stored UTF-8 bytes, exactly as the log record computes it when saving
  std::string dt;      // the date as stored
  TPackedAhead ahead;  // the text's packed form, when it was packed ahead
};

TLogFields readLog(const TXmlNode& log);

// ----- logs kept aside
// The logs of one cache taken out of its record while the file is read, in file order, in a temporary file,
// so that memory holds a batch of them whatever the cache holds. Written on the thread that parses the
// record; read back, a batch at a time, where the record is stored.
class TLogSpill : public TXmlPrepared {
 public:
  explicit TLogSpill(size_t batch);
  ~TLogSpill() override;
  TLogSpill(const TLogSpill&) = delete;
  TLogSpill& operator=(const TLogSpill&) = delete;

  void write(const TLogFields& f);
  // The next batch of logs, in the order written, into out; false when none is left.
  bool read(std::vector<TLogFields>& out);
  size_t batch() const { return batch_; }

 private:
  [[noreturn]] static void fail();
  void putRaw(const void* p, size_t n);
  void put(const std::string& s);
  void getRaw(void* p, size_t n);
  void get(std::string& s);

  size_t batch_;
  std::FILE* file_;
  size_t count_ = 0, read_ = 0;
  bool reading_ = false;
};

// A cache's logs as prepared: those kept aside while the file was read (they come first), then those left in
// its record.
struct TCacheLogs {
  TLogSpill* spill = nullptr;  // owned by the logs element
  std::vector<TLogFields> kept;
};

// ----- a point's own fields
// What ParseWpt reads of the point element itself before it looks at the database: on the preparing thread
// for a pocket query, so that the storing thread takes them as they are.
struct TPointFields {
  std::string cx, cy, id;
  bool coordsPossible = true;
  TDateTime dt = 0;
  std::string gpxdesc, gpxcmt, gpxtype, gpxctype, gpxwtype, gpxsym, gpxurl, gpxurlname;
};

// ----- the formats of a cache element
// A cache element's own fields (its texts, logs and attributes apart), read alike for each format.
struct TCacheFields {
  std::string type, size, difficulty, terrain, name, country, state, author, favorite, guid;
  int status = 0;
  // Of a GroundSpeak element only.
  std::string cacheid, memberonly, ownerid;
  bool customcoords = false;
};

// A field of a cache element: the child element whose text it is, and whether entities are decoded.
struct TCacheField {
  const char* element;
  std::string TCacheFields::*target;
  bool decoded;
};

// A listing text of a cache element: the child element, how the stored text is made of it, and whether it is
// packed ahead.
struct TListingField {
  const char* element;
  std::string (*make)(const TXmlNode*, int& flag);
  bool packed;
};

// The children and attributes of one format of cache element, looked up by name.
struct TCacheFormat {
  bool groundspeak;
  std::span<const TCacheField> fields;
  TListingField shortText, longText, hint;
  // Children that only some formats have (nullptr: none): the personal note, the images, the additional
  // waypoints, the attribute list and the logs.
  const char* note;
  const char* images;
  const char* waypoints;
  const char* attributes;
  const char* logs;
  // The element's own attributes.
  void (*readAttributes)(const TXmlNode& cache, TCacheFields& f);
};

// The elements of a point that the storing thread reads: its extensions and, in the point or in its
// extensions, this program's, GSAK's and the cache element (GroundSpeak's, else a plain "geocache").
struct TPointElements {
  const TXmlNode* ext = nullptr;
  const TXmlNode* hx = nullptr;
  const TXmlNode* gsak = nullptr;
  const TXmlNode* cache = nullptr;
};

// The children of a cache element that the storing thread reads (those its format has).
struct TCacheParts {
  const TXmlNode* note = nullptr;
  const TXmlNode* images = nullptr;
  const TXmlNode* cpWaypoints = nullptr;
  const TXmlNode* attributes = nullptr;
  const TXmlNode* logs = nullptr;
};

// ----- packing ahead

// One point's texts to pack; written by the one thread that packs them, read after wait(). Whoever comes
// first packs them: a packing thread, or the storing thread when it needs them before any packing thread took
// them (it would only sleep until they are done, and a sleep and a wake-up cost more than a small point's
// packing).
struct TPackBatch {
  std::vector<TPackedText> texts;
  std::exception_ptr error;
  enum : int { kQueued, kPacking, kDone };
  std::atomic<int> state{kQueued};

  // False when another thread took them.
  bool pack() noexcept {
    int expected = kQueued;
    if (!state.compare_exchange_strong(expected, kPacking, std::memory_order_acquire))
      return false;
    try {
      for (TPackedText& t : texts)
        t.packed = zCompress(t.text);
    } catch (...) {
      error = std::current_exception();  // raised where the point is stored
    }
    state.store(kDone, std::memory_order_release);
    state.notify_all();
    return true;
  }
  const std::vector<TPackedText>& wait() {
    if (!pack())
      for (int s; (s = state.load(std::memory_order_acquire)) != kDone;)
        state.wait(s, std::memory_order_acquire);
    if (error)
      std::rethrow_exception(error);
    return texts;
  }
};

inline void TPackedAhead::queue(TPackBatch* pack, const std::string& text) {
  if (!pack)
    return;
  batch = pack;
  at = pack->texts.size();
  pack->texts.push_back({text, {}});
}

inline const std::string* TPackedAhead::packed() const {
  return batch ? &batch->wait()[at].packed : nullptr;
}

// ----- a point as prepared
// A listing text as the format's function makes it, with that function's flag.
struct TPreparedText {
  std::string text;
  int flag = 0;
  // Its packed form when it is packed ahead (on the point's batch, which outlives the point's storing).
  TPackedAhead ahead;
};

// What a cache element says, read without the database.
struct TPreparedCache {
  const TCacheFormat* format = nullptr;
  TCacheFields fields;
  TCacheParts parts;
  std::optional<TPreparedText> shortText, longText, hint;
  std::optional<std::vector<std::string>> icons;  // of the attribute list, when there is one
  TCacheLogs logs;
};

// Everything PrepareWpt makes of a point: its own fields, its elements and its cache element's values, and a
// cache's texts packed as they will be stored when packing ahead was asked for. The storing thread borrows
// the point's fields for the record and gives them back; the rest it reads in place, so that it reads of the
// point's tree (built and last touched by other threads) only what it stores.
struct TPreparedPoint : TXmlPrepared {
  TPointFields fields;
  TPointElements elements;
  std::optional<TPreparedCache> cache;  // without a cache element: none
  std::shared_ptr<TPackBatch> packed;
  std::optional<int64_t> listingHash;  // of the cache's prepared texts, as they are stored
  // The cache's stored rows, when they are read ahead.
  std::shared_ptr<TStoredRows> storedRows;
};

void prepareLogs(const TXmlNode& logs, TPackBatch* pack, TCacheLogs& out);
void prepareCache(const TXmlNode& cache, TPackBatch* pack, TPreparedCache& c);
std::vector<std::string> findAttributeIcons(const TXmlNode& attributes);

inline const std::string& textOf(const std::optional<TPreparedText>& t) {
  static const std::string kNone;
  return t ? t->text : kNone;
}

// ----- storing a cache's logs

// The logs one import stored for a cache, as reading them back gives them. When they are all of the cache's
// rows, pruning works on them instead of reading back what was just written. Up to a bound: a cache with more
// is pruned from what it reads back, so that memory stays bounded whatever one cache holds.
class TWrittenLogs {
 public:
  static constexpr size_t kMaxListed = 4096;

  // dt: the log's date as stored, when known.
  void stored(const TGeoLog& log, const std::string& logid, const std::string* dt = nullptr);
  // The same with the values of a row that is not used after this (a row of TNewLogRows) taken.
  void taken(TGeoLog& log, std::string& dt);
  // A log whose row this import did not write (an unchanged one): its row is not known here.
  void unknown() { complete_ = false; }
  // No log row named the cache before its logs were written: the rows written are all it has.
  void noneBefore() { noneBefore_ = true; }
  // Whether pruning can change nothing, known from the rows written when they are all the cache has: most new
  // caches then skip handing their logs over and the pruning's pass over them. A row written twice counts
  // twice here and each of its versions may be a find, which can only make the answer "no".
  bool pruningChangesNothing(int leaveCount) const {
    return complete_ && noneBefore_ && !ownFind_ &&
           PruningChangesNothing(static_cast<int>(std::min<int64_t>(count_, INT_MAX)), false, leaveCount);
  }
  // Hands the logs to geo when they are exactly its stored rows in the order LoadLogsLite reads them.
  void handTo(TGeo& geo);

 private:
  struct Written {
    std::string logid;            // as stored
    TGeoLog::TSavedFields saved;  // with the date as stored
  };
  // A row written: counted, and whether it is a find of the user's as the records handed over would tell
  // (trimmed, the finder trimmed only for a find). Past the bound the list is given up.
  void count(const TGeoLog& log);
  std::vector<Written> logs_;
  int64_t count_ = 0;
  bool ownFind_ = false;
  bool listed_ = true;  // logs_ holds every row written
  bool complete_ = true;
  bool noneBefore_ = false;
};

// The logs a cache stored before holds, read once: each service id whose first row (lowest key) is the
// cache's own, and what pruning needs. An unchanged re-import then looks up no log by its id and reads no
// log again for pruning. Ids are compared as the look-up by id compares them: stored texts, byte for byte.
class TStoredLogs {
 public:
  // ahead: the cache's rows read ahead, when they were and its connection has not changed them since.
  explicit TStoredLogs(const std::string& code, const TStoredRows* ahead = nullptr);
  // As TGeoLog::LoadIfModified.
  bool loadIfModified(TGeoLog& log, const std::string& id, int64_t hash);
  // A log row of the cache was written: what was read of that id, and for pruning, is past.
  void written(const std::string& id);
  bool pruningChangesNothing(int leaveCount) const {
    return !changed_ && PruningChangesNothing(rows_, ownFind_, leaveCount);
  }

 private:
  // Whether a look-up can ask for this id: it asks with a trimmed id, never for a log without one. Only such
  // ids are sure to stay stored once during the import.
  static bool lookedUp(std::string_view id);
  // One row of the cache: id is null unless a text is stored (only a text is looked up); first is the
  // lowest key of its id's rows, read only when ids may be stored twice.
  void addRow(int64_t key, int64_t hash, std::string_view type, std::string_view finder,
              const std::string_view* id, int64_t first, bool unique);
  void finish(TLogIdScope* scope, bool unique);
  // A handful a cache: a sorted vector, not a node per id.
  struct First {
    std::string id;
    TGeoLog::TStoredHash stored;
    bool past = false;  // written since: no longer as read
  };
  First* find(const std::string& id);
  std::vector<First> first_;
  int rows_ = 0;
  bool ownFind_ = false;
  bool changed_ = false;
};

// A new cache's row, written after its logs so that it goes in with their last find's date; or before a log
// that reads it.
class TNewCacheRow {
 public:
  explicit TNewCacheRow(TGeo& geo) : geo_(geo) {}
  bool written() const { return written_; }
  void write(int64_t logsFound);

 private:
  TGeo& geo_;
  bool written_ = false;
};

void parseLogs(TCacheLogs& logs, const std::string& code, TStoredLogs* stored, TWrittenLogs* written,
               TNewCacheRow* row = nullptr);

}  // namespace hx
