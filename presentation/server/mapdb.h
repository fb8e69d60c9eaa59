#pragma once

// The map handlers' read-only connections to the open database, kept between requests with their prepared
// statements and page caches. A new connection per answer read the schema again and started with an empty
// cache, which cost more than a small answer itself. A connection serves one answer's part (one thread) at a
// time; the pool lends it out and takes it back.

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace hx {

// The open database's file; empty when it does not exist (the handlers then answer nothing).
std::string MapDatabaseFile();

class TMapDb {
 public:
  // A read-only connection to file; nullptr when it does not open.
  static std::unique_ptr<TMapDb> Open(const std::string& file);
  ~TMapDb();
  TMapDb(const TMapDb&) = delete;
  TMapDb& operator=(const TMapDb&) = delete;

  sqlite3* handle() const { return db_; }
  // The statement of this text, prepared on its first use; nullptr when it does not prepare.
  sqlite3_stmt* statement(const std::string& sql);
  // True when the file was deleted, renamed or replaced since the connection opened it.
  bool moved() const;

 private:
  explicit TMapDb(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

// A connection of the open database (MapDatabaseFile) lent for one answer, given back when the lease ends;
// empty when there is no database file or it does not open.
class TMapDbLease {
 public:
  TMapDbLease();
  ~TMapDbLease();
  TMapDbLease(const TMapDbLease&) = delete;
  TMapDbLease& operator=(const TMapDbLease&) = delete;

  explicit operator bool() const { return db_ != nullptr; }
  TMapDb& operator*() const { return *db_; }
  TMapDb* operator->() const { return db_.get(); }

 private:
  std::unique_ptr<TMapDb> db_;
  uint64_t generation_ = 0;
};

// A kept statement for one use: reset when the query goes, so that no read transaction outlives the answer
// (it would hold the program's writes back) and the next use starts anew.
class TMapQuery {
 public:
  TMapQuery(TMapDb& db, const std::string& sql) : stmt_(db.statement(sql)) {}
  ~TMapQuery() {
    if (stmt_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
  }
  TMapQuery(const TMapQuery&) = delete;
  TMapQuery& operator=(const TMapQuery&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// Closes the idle connections; those lent out close when they come back. For when the program closes its
// database, and at its end.
void ReleaseMapConnections();

}  // namespace hx
