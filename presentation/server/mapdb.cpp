#include "presentation/server/mapdb.h"

#include <filesystem>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"

namespace hx {

namespace {

// The connections one answer reads its parts on; a connection more is opened when all are lent out.
constexpr size_t kMaxIdle = 4;
// A cache that holds the pages a box of 5000 caches reads of its part (the default 2 MB does not, and a page
// read again is a system call and a copy).
constexpr const char* kCacheSize = "PRAGMA cache_size=-16384";
// And the file mapped, for what the cache cannot hold: the position tree of a million caches (115 MB), read
// whole by every answer of a large area, was a system call and a copy per node. The mapped pages are the
// system's file cache, shared by every connection, not memory of the program's own.
constexpr const char* kMapSize = "PRAGMA mmap_size=1099511627776";

struct Pool {
  std::mutex lock;
  std::string file;         // the idle connections' file
  uint64_t generation = 1;  // a connection lent out under another comes back only to be closed
  std::vector<std::unique_ptr<TMapDb>> idle;
};

Pool& pool() {
  static Pool p;
  return p;
}

}  // namespace

std::string MapDatabaseFile() {
  const std::filesystem::path file =
      std::filesystem::path(DataDir()) / (CurrentDBNameCopy() + ".db3");  // on the server's threads
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec) ? file.string() : std::string();
}

std::unique_ptr<TMapDb> TMapDb::Open(const std::string& file) {
  SQLiteInitialize();  // the program's SQLite settings, should this be its first connection
  sqlite3* raw = nullptr;
  if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    sqlite3_close_v2(raw);
    return nullptr;
  }
  sqlite3_busy_timeout(raw, 10000);
  sqlite3_exec(raw, kCacheSize, nullptr, nullptr, nullptr);  // without it the default cache
  sqlite3_exec(raw, kMapSize, nullptr, nullptr, nullptr);    // without it every page is read
  return std::unique_ptr<TMapDb>(new TMapDb(raw));
}

TMapDb::~TMapDb() {
  for (auto& [sql, stmt] : statements_)
    sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

sqlite3_stmt* TMapDb::statement(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end())
    return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
      SQLITE_OK) {
    sqlite3_finalize(s);
    return nullptr;
  }
  statements_.emplace(sql, s);
  return s;
}

bool TMapDb::moved() const {
  int moved = 0;
  return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0;
}

TMapDbLease::TMapDbLease() {
  const std::string file = MapDatabaseFile();
  if (file.empty())
    return;
  Pool& p = pool();
  std::vector<std::unique_ptr<TMapDb>> stale;  // closed outside the lock
  {
    std::lock_guard g(p.lock);
    if (p.file != file) {
      stale.swap(p.idle);
      p.file = file;
      ++p.generation;
    } else if (!p.idle.empty()) {
      db_ = std::move(p.idle.back());
      p.idle.pop_back();
    }
    generation_ = p.generation;
  }
  // The program's database renamed, deleted or replaced by another file of its name: every connection kept
  // is of the old file.
  if (db_ && db_->moved()) {
    stale.push_back(std::move(db_));
    std::lock_guard g(p.lock);
    for (auto& d : p.idle)
      stale.push_back(std::move(d));
    p.idle.clear();
    if (p.generation == generation_)
      generation_ = ++p.generation;
  }
  if (!db_)
    db_ = TMapDb::Open(file);
}

TMapDbLease::~TMapDbLease() {
  if (!db_)
    return;
  Pool& p = pool();
  std::lock_guard g(p.lock);
  if (generation_ == p.generation && p.idle.size() < kMaxIdle)
    p.idle.push_back(std::move(db_));
  // Otherwise the connection closes here, when db_ goes.
}

void ReleaseMapConnections() {
  Pool& p = pool();
  std::vector<std::unique_ptr<TMapDb>> stale;
  std::lock_guard g(p.lock);
  stale.swap(p.idle);
  ++p.generation;
  p.file.clear();
}

}  // namespace hx
