#pragma once

// Records an import stored before, known again by the hash of their bytes before they are parsed. A pocket
// query imported again is mostly the same caches in the same bytes: such a record needs neither the parser
// nor the database beyond the update time and the counts that storing it again would give.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/db/importhash.h"

namespace hx {

class TSQLiteDatabase;
struct TImportContext;
struct TStoredOutcome;

class TKnownRecords;

// One file's notes (begun inside its savepoint, before any record is stored): the rows of the table of known
// records this import writes, held in memory and written when it ends, and what the import's writes forget
// of the table's rows meanwhile (told by the connection's keeper, core/db/importhash.h): a forgotten note
// goes at once, the table's forgotten rows are deleted when the import ends, before its notes are written.
// Without a keeper on the connection (a database without the table) it holds and writes nothing.
class TKnownRecordNotes : public IImportHashSink {
 public:
  explicit TKnownRecordNotes(TSQLiteDatabase& db) : db_(db) {}
  ~TKnownRecordNotes() override;
  TKnownRecordNotes(const TKnownRecordNotes&) = delete;
  TKnownRecordNotes& operator=(const TKnownRecordNotes&) = delete;

  // Takes over the connection's forgetting; the table's rows someone else's writes left untrue go now. A
  // failure (the file locked by another program) is the import's. expectedCaches (from the file's size)
  // sizes the notes at once: grown note by note, they were copied a dozen times.
  void begin(int64_t expectedCaches = 0);
  // Whether the import can note records (the connection keeps the table).
  bool enabled() const { return keeper_ != nullptr; }
  // A row of the table, held until finish (replacing one of the same hash, as the table's key would).
  void note(uint64_t hash, const TStoredOutcome& outcome, int64_t context, int64_t query,
            const std::string& day);
  // Deletes the rows forgotten and writes the notes held; before the savepoint is released. A failure is the
  // import's (its savepoint is then rolled back).
  void finish();

  // The import's reading of the known rows, told of every forgetting too.
  void listen(TKnownRecords* known) { known_ = known; }

  void forgetCache(std::string_view code) override;
  void forgetWaypoints(std::string_view code, std::string_view prefix) override;
  void forgetAllCaches() override;

 private:
  // A note as the table's row would hold it: the texts (code, family, prefix, day, each ended by a 0) in
  // texts_ from text on.
  struct TNote {
    uint64_t hash = 0;
    int64_t key = 0, context = 0, query = 0;
    uint32_t text = 0;
    int32_t logs = 0;
    bool cache = false, listing = false, live = true;
  };
  void forget(bool cache, std::string_view code, std::string_view prefix);

  TSQLiteDatabase& db_;
  TImportHashKeeper* keeper_ = nullptr;
  TKnownRecords* known_ = nullptr;
  // Whether the table held rows when the import began: only then are its rows forgotten one by one.
  bool tableRows_ = false;
  // In the order noted; a note forgotten stays, not live. A note a later one of its hash replaced stays as
  // well: finish writes the last of each hash.
  std::vector<TNote> notes_;
  std::string texts_;
  size_t live_ = 0;  // notes not forgotten, replaced ones included
  // The notes by the hash of what forgets them (a cache's code, a waypoint's code and prefix).
  std::unordered_multimap<uint64_t, uint32_t> byGroup_;
  // The table's rows forgotten (deleted by finish), the last one told apart from the rest: a cache's rows are
  // written one after another.
  std::unordered_set<std::string> forgottenCaches_;
  std::set<std::pair<std::string, std::string>> forgottenWaypoints_;
  bool forgottenAll_ = false;
  // What was forgotten last (a cache's code, or a waypoint's code and prefix), until a note is added.
  struct {
    bool valid = false;
    bool cache = false;
    std::string code, prefix;
  } last_;
};

// One file's import (made inside its savepoint, after its notes). A record is known when a row of the
// import-hash table holds the hash of its bytes; the row says which cache or waypoint it stored, and goes
// whenever anything changes the cache's rows (a waypoint's: that cache's waypoints of its prefix). The
// settings an import reads, the file's name and the query's name are part of what a row was stored under: a
// row stored under others is not used (those of another file name or other settings are not even loaded, so
// that their records are parsed on the parsing threads).
//
// The rows are read once, when the import begins; the storing thread then learns of every row forgotten from
// the notes (which the connection's keeper tells), so that a record's look-up needs no statement.
class TKnownRecords {
 public:
  TKnownRecords(TSQLiteDatabase& db, const TImportContext& context, TKnownRecordNotes& notes);
  ~TKnownRecords();
  TKnownRecords(const TKnownRecords&) = delete;
  TKnownRecords& operator=(const TKnownRecords&) = delete;

  // Whether the database can note records (it keeps the table).
  bool enabled() const { return notes_.enabled(); }
  // Any thread while the file is read: a record of these bytes was stored before (whether it still holds,
  // skip tells).
  bool known(uint64_t hash) const { return rows_.count(hash) != 0; }
  // The storing thread, for a record left unread: when its row still holds, does what storing the record
  // again would do (a new update time of the cache or waypoint, its counts in the result window, the code
  // family of the waypoints after a cache) and answers true; false: the record must be read and stored as
  // any other.
  bool skip(uint64_t hash, std::string& family);
  // The storing thread, after a record whose bytes had the hash was stored: notes it when storing it again
  // would change nothing else.
  void stored(uint64_t hash, const TStoredOutcome& outcome);

  // The notes' forgetting: the rows read of a cache's record (kind 0) or of its waypoints of a prefix, or of
  // every cache.
  void forget(bool cache, std::string_view code, std::string_view prefix);
  void forgetAllCaches();

  // What was left unread by the last import on this thread, for tests and benchmarks.
  static int64_t& Skipped();

 private:
  // A row as read: the texts (code, family, prefix, day, each ended by a 0) in texts_ from text on.
  struct TRow {
    int64_t key = 0;
    int64_t pqname = 0;
    uint32_t text = 0;
    int32_t logs = 0;
    bool cache = false;
    bool listing = false;
  };
  int64_t queryHash();
  void write(uint64_t hash, const TStoredOutcome& outcome, const std::string& day);

  TSQLiteDatabase& db_;
  TKnownRecordNotes& notes_;
  int64_t context_ = 0;
  // Read by the parsing threads while the file is read: never changed after the constructor.
  std::unordered_map<uint64_t, TRow> rows_;
  std::string texts_;
  // The rows read by the hash of what forgets them (the storing thread's).
  std::unordered_multimap<uint64_t, uint64_t> byGroup_;
  // The storing thread's: rows forgotten since they were read and rows noted since (empty: forgotten).
  std::unordered_map<uint64_t, std::optional<TRow>> changed_;
  std::string queryName_;
  int64_t queryHash_ = 0;
  bool queryKnown_ = false;
  double dayStart_ = 0, dayEnd_ = 0;
  std::string today_;
};

}  // namespace hx
