#pragma once

// Records an import stored before, known again by the hash of their bytes before they are parsed. A pocket
// query imported again is mostly the same caches in the same bytes: such a record needs neither the parser
// nor the database beyond the update time and the counts that storing it again would give.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace hx {

class TSQLiteDatabase;
struct TImportContext;
struct TStoredOutcome;

// A first import's notes (made inside the file's savepoint, before any record is stored). While the table of
// known records is empty, its triggers could only forget records this import noted itself: for a file
// expected to hold many caches they are dropped for the length of the file and what they would do is done
// here, from the connection's pre-update hook, on the notes held in memory. finish writes the notes (in hash
// order) and makes the triggers again from their stored definitions, before the savepoint is released; a
// rollback brings the triggers back by itself. No other connection ever sees the file without them.
class TKnownRecordNotes {
 public:
  TKnownRecordNotes(TSQLiteDatabase& db, int64_t expectedCaches);
  ~TKnownRecordNotes();
  TKnownRecordNotes(const TKnownRecordNotes&) = delete;
  TKnownRecordNotes& operator=(const TKnownRecordNotes&) = delete;

  // Whether notes are held here (the triggers are dropped) rather than written at once.
  bool holding() const { return holding_; }
  // A row of the table, held until finish (replacing one of the same hash, as the table's key would).
  void note(uint64_t hash, const TStoredOutcome& outcome, int64_t context, int64_t query,
            const std::string& day);
  // Writes the notes held and makes the triggers again; a failure is the import's (its savepoint is rolled
  // back).
  void finish();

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
  static void onPreUpdate(void* self, sqlite3* db, int op, const char* dbName, const char* table,
                          sqlite3_int64 key1, sqlite3_int64 key2);
  void forgetRow(bool old, int table);
  void forget(bool cache, std::string_view code, std::string_view prefix);
  // Every cache's note (the triggers of the tag dictionary forget those of the caches that hold the entry).
  void forgetCaches();
  static uint64_t groupHash(bool cache, std::string_view code, std::string_view prefix);

  TSQLiteDatabase& db_;
  bool holding_ = false;
  bool hooked_ = false;
  std::vector<std::pair<std::string, std::string>> triggers_;  // name, CREATE statement
  // In the order noted; a note replaced or forgotten stays, not live.
  std::vector<TNote> notes_;
  std::string texts_;
  size_t live_ = 0;
  // The live note of each hash, and the notes by the hash of what forgets them (a cache's code, a waypoint's
  // code and prefix).
  std::unordered_map<uint64_t, uint32_t> byHash_;
  std::unordered_multimap<uint64_t, uint32_t> byGroup_;
  // Where the code and the prefix lie in each table's rows.
  int idColumn_[5] = {};
  int prefixColumn_ = -1;
};

// One file's import (made inside its savepoint). A record is known when a row of the import-hash table
// holds the hash of its bytes; the row says which cache or waypoint it stored, and the triggers of that table
// drop the row whenever anything changes the cache's rows (a waypoint's: that cache's waypoints). The
// settings an import reads, the file's name and the query's name are part of what a row was stored under: a
// row stored under others is not used (those of another file name or other settings are not even loaded, so
// that their records are parsed on the parsing threads).
//
// The rows are read once, when the import begins; the storing thread then learns of every row the
// triggers drop (or anything else deletes) through the connection's update hook, so that a record's look-up
// needs no statement.
class TKnownRecords {
 public:
  // notes: where the rows noted go while it holds them (a first import), else null.
  TKnownRecords(TSQLiteDatabase& db, const TImportContext& context, TKnownRecordNotes* notes = nullptr);
  ~TKnownRecords();
  TKnownRecords(const TKnownRecords&) = delete;
  TKnownRecords& operator=(const TKnownRecords&) = delete;

  // Whether the database can note records (it has the table).
  bool enabled() const { return enabled_; }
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
  static void onChange(void* self, int op, const char* dbName, const char* table, sqlite3_int64 rowid);

  TSQLiteDatabase& db_;
  TKnownRecordNotes* notes_ = nullptr;
  int64_t context_ = 0;
  bool enabled_ = false;
  // Read by the parsing threads while the file is read: never changed after the constructor.
  std::unordered_map<uint64_t, TRow> rows_;
  std::string texts_;
  // The storing thread's: rows dropped since they were read (by the update hook) and rows written since
  // (false: dropped).
  std::unordered_map<uint64_t, std::optional<TRow>> changed_;
  // The update hook in place before this one's, which gets every change too.
  void* previousHook_ = nullptr;
  bool hooked_ = false;
  std::string queryName_;
  int64_t queryHash_ = 0;
  bool queryKnown_ = false;
  double dayStart_ = 0, dayEnd_ = 0;
  std::string today_;
};

}  // namespace hx
