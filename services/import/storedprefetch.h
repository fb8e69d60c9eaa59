#pragma once

// A re-import's reads of the stored rows, done ahead: while the storing thread stores one cache, a reader
// thread with a read-only connection of its own reads the rows of the caches after it (their codes are known
// once their records are prepared). That connection sees the file as it was committed before the import, so
// the storing thread takes what was read only for tables (or rows) its own connection has not changed since;
// otherwise it reads on its own connection as always.

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/geo/geo.h"

namespace hx {

class TSQLiteDatabase;

// A URI that opens the connection's file with the connection's own VFS; null for a database without a file.
std::optional<std::string> SameFileUri(sqlite3* db);

// One geolog row of a cache as the storing thread's look-up of the cache's logs reads it.
struct TStoredLogRow {
  int64_t key = 0, hash = 0;
  int64_t first = 0;         // the lowest key of a row with the same service id
  std::string type, finder;  // the stored bytes (empty for null)
  bool idIsText = false;     // the service id is stored as a text: then id holds it
  std::string id;
};

// One geotag row of a cache: its dictionary keys, when stored as integers.
struct TStoredTagRow {
  std::optional<int64_t> category, value;
};

// The reads of a cache's rows that the reader and the storing thread both make, so that both read the same.
// Each geolog row of the code: its key, hash, stored type and finder bytes (empty for null), its service id
// when stored as a text (else null), and with withFirst the lowest key of that id's rows (else 0); the views
// last until the next row.
using TStoredLogVisitor =
    std::function<void(int64_t key, int64_t hash, std::string_view type, std::string_view finder,
                       const std::string_view* id, int64_t first)>;
void ReadStoredLogRows(TSQLiteDatabase& db, const std::string& code, bool withFirst,
                       const TStoredLogVisitor& visit);
// Each geotag row of the code.
void ReadStoredTagRows(TSQLiteDatabase& db, const std::string& code, std::vector<TStoredTagRow>& rows);

// A cache's stored rows as read ahead.
struct TStoredRows {
  explicit TStoredRows(std::string c) : code(std::move(c)) {}
  std::string code;
  bool found = false;  // a geocache row holds the code; the rest is read only then
  TGeoStoredRow geo;
  std::vector<TStoredLogRow> logs;
  bool logsHaveFirst = false;  // their first keys were read (else they are 0)
  std::vector<TStoredTagRow> tags;

  enum : int { kQueued, kReading, kDone, kFailed, kDropped };
  std::atomic<int> state{kQueued};
};

// While one lives (an import of a file, made inside its savepoint after the scopes that read on its
// connection), the records prepared for storing ask for their caches' rows to be read ahead. Reads ahead only
// where it can pay and be right: a threaded import, into a database file that holds caches, with a rollback
// journal, while the import's connection holds its read lock and has written nothing (so that the reader sees
// what that connection sees). Its reader ends its read transaction after each small batch, so that the
// storing connection's writes to the file never wait long; the reader is stopped when the scope ends, before
// the savepoint is released or rolled back. A failed read ends the reading ahead: the storing thread reads
// the rest, where a failure is reported.
class TStoredPrefetch {
 public:
  TStoredPrefetch(TSQLiteDatabase& db, bool threaded);
  ~TStoredPrefetch();
  TStoredPrefetch(const TStoredPrefetch&) = delete;
  TStoredPrefetch& operator=(const TStoredPrefetch&) = delete;

  // Whether rows are read ahead.
  bool reading() const { return thread_.joinable(); }

  // Any thread: asks for the rows of a cache code; null when they are not read ahead.
  static std::shared_ptr<TStoredRows> Request(const std::string& code);
  // The storing thread: the rows when read ahead and read by now, else null (and they are not read after).
  static TStoredRows* Take(const std::shared_ptr<TStoredRows>& rows);
  // The storing thread: whether what was read of these tables is what its connection reads now. The cache's
  // row by its key, with the cache's listing row.
  static bool CacheRowsValid(const TStoredRows& rows);
  static bool LogRowsValid();
  // The storing thread found that no log service id is stored twice (as TLogIdScope tells, for good): the
  // logs' first keys are no longer read.
  static void NoteLogIdsUnique();
  static bool TagRowsValid();

  // Of the last import that read ahead, for tests and benchmarks: records whose rows were read by the time
  // they were stored, those that were not, and those whose cache rows had changed since.
  struct TCounts {
    int64_t taken = 0, notReady = 0, stale = 0;
  };
  static TCounts& Counts();
  // Tests: the storing thread waits for each record's rows to be read instead of reading them itself.
  static bool& AwaitReads();
  // The update hook this sets on the import's connection, and whether arg is its argument (what
  // sqlite3_update_hook returns): whoever sets another hook while this lives passes every change on to it.
  static void OnChange(void* self, int op, const char* dbName, const char* table, sqlite3_int64 rowid) {
    onChange(self, op, dbName, table, rowid);
  }
  static bool IsHookArg(const void* arg);

 private:
  void run(const std::string& uri);
  void readOne(TSQLiteDatabase& reader, TStoredRows& rows);
  static void onChange(void* self, int op, const char* dbName, const char* table, sqlite3_int64 rowid);

  TSQLiteDatabase& db_;
  // Code range of the stored caches: a code outside it is never looked up.
  std::string low_, high_;

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<TStoredRows>> queue_;
  bool stop_ = false;
  sqlite3* readingDb_ = nullptr;  // to interrupt when stopped

  // What the storing connection changed since the scope began (read and written on the storing thread;
  // the atomics also tell the reader to skip reads that can no longer be used).
  std::unordered_set<int64_t> cachesUpdated_;
  std::atomic<bool> logIdsUnique_{false};
  std::atomic<bool> readerFailed_{false};
  std::atomic<bool> cachesAddedOrRemoved_{false}, listsChanged_{false}, logsChanged_{false},
      tagsChanged_{false};

  std::thread thread_;
};

}  // namespace hx
