#pragma once

// importhash: the hashes of records an import stored, by which a later import of the same file knows an
// unchanged record before it reads it (services/import/knownrecords.h uses them). A table beside the
// schema's levels, kept true without triggers, which every writer of the file would pay for:
// - the program's writes through the cache database's connection forget the rows of the caches they change
//   (the keeper's hook on that connection sees every row written) in one pass over the table, which has no
//   index of codes (an import into a large database paid more for its upkeep than for the rows): after the
//   statement in a small table, in a large one before the next import reads the rows, when the connection
//   closes, or once many wait. There a rolled-back write's forgetting stays: a row too few costs one record
//   stored in full;
// - the rows lie in the order written, each hash once (a unique index), so that an import's rows go at the
//   table's end;
// - a write by anyone else (another connection of this program, another program) is seen before the rows
//   are used: during a run by the connection's data_version, across runs by the file's change counter, which
//   the keeper notes in the table's stamp when the connection closes. Then every row goes.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db/sqlitewrap.h"

struct sqlite3;

namespace hx {

inline constexpr const char* kImportHashTable = "importhash";

// The number a record is told by when it is forgotten: a cache's by its code, a waypoint's by its cache's
// code and its prefix (a missing prefix is an empty one). Equal records, equal numbers; the texts decide the
// rest.
uint64_t ImportRecordNumber(bool cache, std::string_view code, std::string_view prefix);

// Creates the table and its index of hashes when missing, drops the triggers an older version of the
// program kept the table true with (the rows they kept are true), and brings a table of an older version
// (ordered by hash, with an index of codes) to this layout with its rows.
void EnsureImportHashes(TSQLiteDatabase& db);

// What a running import does with the records the connection's writes forget, instead of deleting their rows
// at once (it holds rows of its own that are written when it ends).
class IImportHashSink {
 public:
  virtual ~IImportHashSink() = default;
  // The record of the cache of this code (kind 0).
  virtual void forgetCache(std::string_view code) = 0;
  // The records of the cache's waypoints of this prefix (kind 1; a missing prefix is empty).
  virtual void forgetWaypoints(std::string_view code, std::string_view prefix) = 0;
  // Every cache's record (a tag dictionary entry changed: which caches hold it, the hook cannot ask).
  virtual void forgetAllCaches() = 0;
};

// The watched tables whose rows each belong to one cache (a waypoint's row belongs to its waypoint's record).
enum class TCacheRows { Cache, Listing, Log, Tag };

// Keeps the table true on the connection to the open cache database (CreateTable and UpgradeTable attach
// it; one per connection, ended with it).
class TImportHashKeeper : public TConnectionWatch {
 public:
  static void Attach(TSQLiteDatabase& db);
  // The connection's keeper, or null.
  static TImportHashKeeper* Of(const TSQLiteDatabase& db);

  ~TImportHashKeeper() override;
  TImportHashKeeper(const TImportHashKeeper&) = delete;
  TImportHashKeeper& operator=(const TImportHashKeeper&) = delete;

  // At the start of an import, inside its savepoint: when someone else wrote since the rows were last known
  // true, they are deleted now (inside that savepoint). From here until endImport the records the
  // connection's writes forget go to sink.
  void beginImport(IImportHashSink& sink);
  void endImport();
  // False once a change could not be noted since beginImport (no memory): the import then keeps no rows.
  bool complete() const { return !lost_; }
  // Deletes the rows of what the sink was told (the import's end, before its own rows are written): one
  // pass over the table.
  void deleteForgotten(const std::vector<std::string>& caches,
                       const std::vector<std::pair<std::string, std::string>>& waypoints, bool allCaches);

  // Before the connection closes: deletes the rows forgotten since the last import, and notes the file's
  // change counter in the stamp when the rows are still true, so that the next run can tell whether anyone
  // else wrote in between. Writes only when the file changed since the stamp; another connection writing at
  // that moment leaves it unwritten (the next run then forgets every row). A failure of the write is raised.
  void close();

  void afterStatement() override;

  // Up to how many rows a table is small enough for a pass after each statement that forgot some.
  static int64_t& ForgetAtOnceRows();

 private:
  explicit TImportHashKeeper(TSQLiteDatabase& db);
  static void onPreUpdate(void* self, sqlite3* db, int op, const char* dbName, const char* table,
                          long long key1, long long key2);
  void rowChanged(int op, int table);
  friend class TOwnInserts;
  void forgetCache(std::string_view code);
  void forgetWaypoints(std::string_view code, std::string_view prefix);
  void forgetAllCaches();
  // Whether the rows are true now: nobody else wrote since they were last known true, and the table's stamp
  // is the one this keeper knows (not brought back by a rollback, nor replaced by a copy of another file).
  bool trusted();
  void purge();
  // Deletes the rows the writes outside an import forgot so far.
  void deletePending();
  int64_t dataVersion();

  TSQLiteDatabase& db_;
  // Where the code and the prefix lie in each watched table's rows, and the update time beside them.
  int idColumn_[5] = {};
  int prefixColumn_ = -1;
  int timeColumn_[5] = {-1, -1, -1, -1, -1};
  int valueColumn_[2] = {};  // the dictionary tables' value
  bool utf8_ = false;        // the database's texts are UTF-8
  IImportHashSink* sink_ = nullptr;
  // Forgotten by writes outside an import, not deleted yet.
  std::vector<std::string> caches_;
  std::vector<std::pair<std::string, std::string>> waypoints_;
  bool allCaches_ = false;
  // Codes waiting, and how many make a pass over the table worth it before an import or the end.
  size_t pending_ = 0;
  static constexpr size_t kPendingForgets = 10000;
  // The table's largest row number when last asked (-1: not known since an import's rows came or went).
  int64_t rowsBound_ = -1;
  // The stamp's epoch the rows were last known true under (0: not known true), and the connection's
  // data_version then.
  int64_t epoch_ = 0;
  int64_t dataVersion_ = 0;
  // A change the hook could not note (no memory): the rows are not used again before every row went.
  bool lost_ = false;
  // The table whose inserted rows hold ownCode_ as their id, and for waypoints ownPrefix_ (TOwnInserts), or
  // -1.
  int ownTable_ = -1;
  std::string_view ownCode_, ownPrefix_;
};

// While it lives, every row the caller's statements insert into `table` holds `code` as its id (the
// statements bind it so): the keeper forgets that cache without reading each inserted row back. The same for
// waypoints of one cache and prefix. Any other change, and an insert into another table, is read as always.
class TOwnInserts {
 public:
  TOwnInserts(TSQLiteDatabase& db, TCacheRows table, std::string_view code);
  // Rows of the waypoint table, each with this cache code and prefix.
  TOwnInserts(TSQLiteDatabase& db, std::string_view code, std::string_view prefix);
  ~TOwnInserts();
  TOwnInserts(const TOwnInserts&) = delete;
  TOwnInserts& operator=(const TOwnInserts&) = delete;

 private:
  TOwnInserts(TSQLiteDatabase& db, int table, std::string_view code, std::string_view prefix);
  TImportHashKeeper* keeper_;
  // What the keeper held before this scope, given back at its end.
  int table_ = -1;
  std::string_view code_, prefix_;
};

}  // namespace hx
