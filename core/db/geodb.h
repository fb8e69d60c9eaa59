#pragma once

// geodb: the schema of a cache database and its upgrades from every older level to the current one.
// Each level step runs in one transaction that also raises user_version, so a failing step leaves the file
// at the last complete level and the next open repeats only what is still due.

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/db/sqlitewrap.h"

namespace hx {

inline constexpr int kCacheDbLevel = 3;
inline constexpr int64_t kCacheDbApplicationId = 1845946112;
// The exit code of the program when the database needs a newer program.
inline constexpr int kExitDatabaseTooNew = 2;

// An index dropped for a bulk write, to be made again from its stored definition.
struct TDroppedIndex {
  std::string name, create;
};
// Drops those of the named indexes that exist (inside the caller's savepoint, which a rollback undoes). A
// statement still reading their table locks it: the ones not dropped by then are kept as they are.
std::vector<TDroppedIndex> DropIndexes(TSQLiteDatabase& db, std::span<const char* const> names);
// Makes each dropped index again and empties the list; a failure is the caller's, whose savepoint is then
// rolled back.
void RemakeIndexes(TSQLiteDatabase& db, std::vector<TDroppedIndex>& dropped);

// For the length of a bulk import (inside its savepoint): the indexes that serve only reading (the list, the
// filters, the map server, the tag dialogs) and take an import's rows all over their pages, which no
// statement of an import searches by. Made when the import is expected to add at least as many caches as the
// table holds: they are dropped, and finish makes each again from its own stored definition, one sort of the
// table instead of an insert per row into each. A rollback of the savepoint brings them back with everything
// else.
class TReadIndexScope {
 public:
  TReadIndexScope(TSQLiteDatabase& db, int64_t expectedCaches);
  TReadIndexScope(const TReadIndexScope&) = delete;
  TReadIndexScope& operator=(const TReadIndexScope&) = delete;

  // Makes the dropped indexes again; before the savepoint is released. A failure is the import's (its
  // savepoint is then rolled back).
  void finish();
  bool dropped() const { return !dropped_.empty(); }

  // The caches a file of this size is expected to hold, for the constructor.
  static int64_t ExpectedCaches(int64_t fileBytes);
  // The fewest expected caches for which a bulk import drops anything (tests set it lower).
  static int64_t& LeastCaches();

 private:
  TSQLiteDatabase& db_;
  std::vector<TDroppedIndex> dropped_;
};

// The connection to the open cache database (GUI thread). The database opening sets it; CacheDBFree ends it.
extern std::unique_ptr<TSQLiteDatabase> CacheDB;
void CacheDBFree();

// The database's level is above what this program knows. The file is left untouched; the error box was
// shown already, and the program entry ends the program with kExitDatabaseTooNew.
class EDatabaseTooNew : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the file must be made with CreateTable before it is opened: it is missing, or it holds no schema
// at all (zero bytes, or no table and user_version 0: what a crash between creating the file and its first
// commit leaves). A file that is not an SQLite database throws ESQLiteException and is left as it is.
bool CacheDbNeedsCreate(const std::string& fileName);
// A new file: page settings, every level's schema, user_version 3.
void CreateTable(TSQLiteDatabase& database);
// Every open: refuses a newer file, adds the type indexes, upgrades an older file (after a .db3.bak copy),
// adds the filter index and marks the file with the application id.
void UpgradeTable(TSQLiteDatabase& database);

// Name/value pairs of the metadata table, UTF-8; on CacheDB, or on the given connection.
void MetadataWrite(const std::string& meta, const std::string& value);
std::string MetadataRead(const std::string& meta);
void MetadataWrite(TSQLiteDatabase& db, const std::string& meta, const std::string& value);
std::string MetadataRead(TSQLiteDatabase& db, const std::string& meta);

// True when the table has a column of exactly this name (letter case counts).
bool ColumnExists(TSQLiteDatabase& db, const std::string& table, const std::string& column);

// The schema steps.
void CreateTableLevel0(TSQLiteDatabase& db);
void CreateTableLevel1(TSQLiteDatabase& db);
// Creates the cache type and size indexes when missing (and compacts the file then, outside a transaction).
void CreateTableLevel1plus(TSQLiteDatabase& db);
void CreateTableLevel2(TSQLiteDatabase& db);
void UpgradeTableTo1(TSQLiteDatabase& db);
void UpgradeTableTo2(TSQLiteDatabase& db);
void UpgradeTableTo3(TSQLiteDatabase& db);

}  // namespace hx
