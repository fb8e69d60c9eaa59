#include "core/db/importhash.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <unordered_set>

// Debian's library is built with the pre-update hook; its header declares the hook only where the build
// defines the option.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
extern "C" {
void* sqlite3_preupdate_hook(sqlite3* db,
                             void (*callback)(void*, sqlite3*, int, const char*, const char*, sqlite3_int64,
                                              sqlite3_int64),
                             void* arg);
int sqlite3_preupdate_old(sqlite3* db, int column, sqlite3_value** value);
int sqlite3_preupdate_new(sqlite3* db, int column, sqlite3_value** value);
int sqlite3_preupdate_count(sqlite3* db);
}
#endif

namespace hx {

namespace {

// The tables whose rows storing a record writes, in the order of the keeper's column arrays, and the tag
// dictionary's two, whose entries the caches' tag rows point to.
constexpr const char* kWatched[] = {"geocache", "geolist", "geolog", "geotag", "waypoint"};
constexpr int kCacheTable = 0, kWaypointTable = 4, kWatchedCount = 5;
static_assert(static_cast<int>(TCacheRows::Cache) == kCacheTable && static_cast<int>(TCacheRows::Tag) == 3);
constexpr const char* kDictionary[] = {"geotagcategory", "geotagvalue"};
// The stamp: a row of the table itself (hash 0, which no record's hash is; kind -1), its key the epoch (a
// number drawn whenever every row went), its day the file's change counter after the write that noted it (0:
// none noted). Kept in the table, so that nothing of it lies outside what it describes.
constexpr const char* kStampWhere = " WHERE hash=0 AND kind=-1";

// The position of the column in the table's rows, or -1.
int columnIndex(TSQLiteDatabase& db, const char* table, const char* column) {
  auto t = db.GetTable(std::string("PRAGMA table_info(\"") + table + "\")");
  while (!t->Eof()) {
    if (t->FieldAsView(1) == column)
      return static_cast<int>(t->FieldAsInteger(0));
    t->Next();
  }
  return -1;
}

std::string_view valueText(sqlite3_value* v) {
  if (!v || sqlite3_value_type(v) == SQLITE_NULL)
    return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

// The bytes of a value as the database holds them, without the terminating 0 that asking for its text adds,
// a copy of every value the hook reads: a text's bytes in the database's encoding.
std::string_view storedBytes(sqlite3_value* v) {
  const auto* bytes = static_cast<const char*>(sqlite3_value_blob(v));
  return bytes ? std::string_view(bytes, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

bool sameValue(sqlite3_value* a, sqlite3_value* b) {
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b))
    return false;
  switch (type) {
    case SQLITE_NULL:
      return true;
    case SQLITE_INTEGER:
      return sqlite3_value_int64(a) == sqlite3_value_int64(b);
    case SQLITE_FLOAT: {
      const double x = sqlite3_value_double(a), y = sqlite3_value_double(b);
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case SQLITE_TEXT:
      return storedBytes(a) == storedBytes(b);  // two texts of one database: one encoding
    default: {
      const int n = sqlite3_value_bytes(a);
      return n == sqlite3_value_bytes(b) &&
             (n == 0 || std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b), size_t(n)) == 0);
    }
  }
}

// The file's change counter (bytes 24 to 27 of its header), read through the connection's own file, so that
// no descriptor of the file is opened or closed beside SQLite's (closing one drops the process's locks); -1
// for a database without a file. Read inside a transaction, before it wrote: the committed value.
int64_t changeCounter(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK || !file ||
      !file->pMethods)
    return -1;
  unsigned char b[4] = {};
  if (file->pMethods->xRead(file, b, 4, 24) != SQLITE_OK)
    return -1;
  return (int64_t{b[0]} << 24) | (int64_t{b[1]} << 16) | (int64_t{b[2]} << 8) | int64_t{b[3]};
}

struct TStamp {
  int64_t epoch = 0, counter = 0;
};

TStamp readHashStamp(TSQLiteDatabase& db) {
  TStamp s;
  auto t = db.GetTable(std::string("SELECT key, day FROM ") + kImportHashTable + kStampWhere);
  if (!t->Eof()) {
    s.epoch = t->FieldAsInteger(0);
    s.counter = t->FieldAsInteger(1);
  }
  return s;
}

void writeHashStamp(TSQLiteDatabase& db, const TStamp& s) {
  db.AddParamInt(":e", s.epoch);
  db.AddParamInt(":c", s.counter);
  db.ExecSQL(std::string("INSERT OR REPLACE INTO ") + kImportHashTable +
             " (hash, kind, key, day) VALUES (0, -1, :e, :c)");
}

int64_t newEpoch() {
  static std::mt19937_64 random{std::random_device{}()};
  int64_t e = 0;
  while (e == 0)
    e = static_cast<int64_t>(random() >> 2);
  return e;
}

bool isWal(TSQLiteDatabase& db) {
  return db.GetTableString("PRAGMA journal_mode") == "wal";
}

// The rows lie in the order written (the table's own row numbers), so that an import's rows go at its end;
// each hash once, by an index of hashes.
constexpr const char* kColumns =
    " (hash INTEGER, id TEXT, kind INTEGER, key INTEGER, ctx INTEGER, pqname INTEGER, family TEXT, "
    "prefix TEXT, logs INTEGER, listing INTEGER, day INTEGER)";

// name: the table's, or the one it is made under before it takes the table's own.
void createTable(TSQLiteDatabase& db, const std::string& name) {
  db.ExecSQL("CREATE TABLE " + name + kColumns);
  db.ExecSQL(std::string("CREATE UNIQUE INDEX ") + kImportHashTable + "key ON " + name + " (hash)");
}

// How the table keeps its hashes: -1 no such table (or column), 0 in a column of their own, 1 as the row
// number (an older version's table, its rows in hash order, with an index of codes).
int hashLayout(TSQLiteDatabase& db) {
  auto t = db.GetTable(std::string("PRAGMA table_info(\"") + kImportHashTable + "\")");
  while (!t->Eof()) {
    if (t->FieldAsView(1) == "hash")
      return t->FieldAsInteger(5) != 0 ? 1 : 0;
    t->Next();
  }
  return -1;
}

void dropTriggers(TSQLiteDatabase& db) {
  const std::string t = kImportHashTable;
  std::vector<std::string> triggers;
  db.AddParamText(":p", t + "\\_%");
  db.GetTableStrings("SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE :p ESCAPE '\\'",
                     triggers);
  if (triggers.empty())
    return;
  // The triggers kept the rows true for every writer until now: the stamp says so, with the counter the
  // file has after this transaction.
  const bool own = !db.InTransaction();
  std::optional<TTransactionGuard> transaction;
  if (own)
    transaction.emplace(db, "IMMEDIATE");
  const int64_t counter = own ? changeCounter(db.DB()) : -1;
  for (const std::string& name : triggers) {
    std::string quoted = "\"";
    for (char c : name)
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    db.ExecSQL("DROP TRIGGER " + quoted + "\"");
  }
  if (counter >= 0 && !isWal(db))
    writeHashStamp(db, {newEpoch(), (counter + 1) & 0xffffffff});
  if (transaction)
    transaction->commit();
}

// An older version's table goes over to this layout with its rows, in hash order, so that the index of
// hashes takes each at its end. After the triggers went: a renamed table's name is checked in them.
void relayout(TSQLiteDatabase& db) {
  const std::string t = kImportHashTable, moved = t + "_relayout";
  const bool own = !db.InTransaction();
  std::optional<TTransactionGuard> transaction;
  if (own)
    transaction.emplace(db, "IMMEDIATE");
  const int64_t counter = own ? changeCounter(db.DB()) : -1;
  const TStamp stamp = readHashStamp(db);
  createTable(db, moved);
  db.ExecSQL("INSERT INTO " + moved + " SELECT hash, id, kind, key, ctx, pqname, family, prefix, logs, " +
             "listing, day FROM " + t + " ORDER BY hash");
  db.ExecSQL("DROP TABLE " + t);  // its index of codes with it
  db.ExecSQL("ALTER TABLE " + moved + " RENAME TO " + t);
  // Rows true before are true after: the stamp follows the counter of this write.
  if (counter >= 0 && stamp.epoch != 0 && stamp.counter == counter && !isWal(db))
    writeHashStamp(db, {stamp.epoch, (counter + 1) & 0xffffffff});
  if (transaction)
    transaction->commit();
}

}  // namespace

uint64_t ImportRecordNumber(bool cache, std::string_view code, std::string_view prefix) {
  const uint64_t h = std::hash<std::string_view>{}(code);
  return cache ? h : h * 31 + std::hash<std::string_view>{}(prefix) + 1;
}

void EnsureImportHashes(TSQLiteDatabase& db) {
  const int layout = hashLayout(db);
  if (layout < 0)
    createTable(db, kImportHashTable);
  dropTriggers(db);
  if (layout == 1)
    relayout(db);
}

// ---------------------------------------------------------------------------------------------------------

TImportHashKeeper::TImportHashKeeper(TSQLiteDatabase& db) : db_(db) {}

TImportHashKeeper::~TImportHashKeeper() {
  if (db_.DB())
    sqlite3_preupdate_hook(db_.DB(), nullptr, nullptr);
}

TImportHashKeeper* TImportHashKeeper::Of(const TSQLiteDatabase& db) {
  return dynamic_cast<TImportHashKeeper*>(db.Watch());
}

void TImportHashKeeper::Attach(TSQLiteDatabase& db) {
  if (Of(db) || !db.DB())
    return;
  std::unique_ptr<TImportHashKeeper> keeper(new TImportHashKeeper(db));
  for (int i = 0; i < kWatchedCount; ++i) {
    keeper->idColumn_[i] = columnIndex(db, kWatched[i], "id");
    if (keeper->idColumn_[i] < 0)
      return;  // not a cache database: nothing to keep
  }
  keeper->prefixColumn_ = columnIndex(db, "waypoint", "prefixid");
  keeper->utf8_ = db.GetTableString("PRAGMA encoding") == "UTF-8";
  for (int d = 0; d < 2; ++d)
    if ((keeper->valueColumn_[d] = columnIndex(db, kDictionary[d], "value")) < 0)
      return;
  keeper->timeColumn_[kCacheTable] = columnIndex(db, "geocache", "dtupdate2");
  keeper->timeColumn_[kWaypointTable] = columnIndex(db, "waypoint", "dtupdate2");
  if (keeper->prefixColumn_ < 0 || columnIndex(db, kImportHashTable, "hash") < 0)
    return;
  // The stamp and the counter under one read lock: nothing can come between them.
  {
    const bool own = !db.InTransaction();
    std::optional<TTransactionGuard> transaction;
    if (own)
      transaction.emplace(db);
    const TStamp stamp = readHashStamp(db);
    const int64_t counter = changeCounter(db.DB());
    if (stamp.epoch != 0 && stamp.counter != 0 && counter == stamp.counter && own && !isWal(db))
      keeper->epoch_ = stamp.epoch;
    keeper->dataVersion_ = keeper->dataVersion();
    if (transaction)
      transaction->commit();
  }
  sqlite3_preupdate_hook(db.DB(), &TImportHashKeeper::onPreUpdate, keeper.get());
  db.SetWatch(std::move(keeper));
}

int64_t TImportHashKeeper::dataVersion() {
  return db_.GetTableValue("PRAGMA data_version");
}

bool TImportHashKeeper::trusted() {
  const int64_t version = dataVersion();
  if (version != dataVersion_) {
    dataVersion_ = version;
    epoch_ = 0;
  }
  return epoch_ != 0 && readHashStamp(db_).epoch == epoch_;
}

void TImportHashKeeper::purge() {
  rowsBound_ = -1;
  db_.ExecSQL(std::string("DELETE FROM ") + kImportHashTable);
  epoch_ = newEpoch();
  writeHashStamp(db_, {epoch_, 0});
}

void TImportHashKeeper::beginImport(IImportHashSink& sink) {
  if (lost_ || !trusted()) {
    caches_.clear();
    waypoints_.clear();
    allCaches_ = false;
    pending_ = 0;
    purge();
  } else {
    deletePending();
  }
  lost_ = false;
  sink_ = &sink;
}

void TImportHashKeeper::endImport() {
  sink_ = nullptr;
  rowsBound_ = -1;  // the import's rows come
}

namespace {

// Numbers looked up by a pass over the whole table, most of whose rows belong to none of them: a bitmap of
// their low bits answers most look-ups from one read of memory that stays in the processor's cache, the
// sorted numbers the rest.
class TNumberSet {
 public:
  explicit TNumberSet(std::vector<uint64_t> numbers) : numbers_(std::move(numbers)) {
    std::sort(numbers_.begin(), numbers_.end());
    size_t bits = 1024;
    while (bits < numbers_.size() * 16)
      bits *= 2;
    mask_ = bits - 1;
    bitmap_.assign(bits / 64, 0);
    for (const uint64_t n : numbers_)
      bitmap_[(n & mask_) / 64] |= uint64_t{1} << (n % 64);
  }
  bool contains(uint64_t n) const {
    return (bitmap_[(n & mask_) / 64] >> (n % 64) & 1) != 0 &&
           std::binary_search(numbers_.begin(), numbers_.end(), n);
  }

 private:
  std::vector<uint64_t> numbers_;
  std::vector<uint64_t> bitmap_;
  uint64_t mask_ = 0;
};

}  // namespace

void TImportHashKeeper::deleteForgotten(const std::vector<std::string>& caches,
                                        const std::vector<std::pair<std::string, std::string>>& waypoints,
                                        bool allCaches) {
  const std::string t = kImportHashTable;
  if (allCaches)
    db_.ExecSQL("DELETE FROM " + t + " WHERE kind=0");  // the pass below meets no cache's row then
  // The texts are compared only where the records' numbers meet, since most forgotten records have no row
  // (an import's new caches).
  std::vector<uint64_t> forgottenNumbers;
  forgottenNumbers.reserve((allCaches ? 0 : caches.size()) + waypoints.size());
  if (!allCaches)
    for (const std::string& code : caches)
      forgottenNumbers.push_back(ImportRecordNumber(true, code, {}));
  for (const auto& [code, prefix] : waypoints)
    forgottenNumbers.push_back(ImportRecordNumber(false, code, prefix));
  if (forgottenNumbers.empty())
    return;
  const TNumberSet numbers(std::move(forgottenNumbers));
  std::optional<std::unordered_set<std::string_view>> cacheCodes;
  std::optional<std::set<std::pair<std::string_view, std::string_view>>> waypointKeys;
  const auto forgotten = [&](bool cache, std::string_view code, std::string_view prefix) {
    if (!numbers.contains(ImportRecordNumber(cache, code, prefix)))
      return false;
    if (cache) {
      if (!cacheCodes)
        cacheCodes.emplace(caches.begin(), caches.end());
      return cacheCodes->count(code) != 0;
    }
    if (!waypointKeys) {
      waypointKeys.emplace();
      for (const auto& [c, p] : waypoints)
        waypointKeys->emplace(c, p);
    }
    return waypointKeys->count({code, prefix}) != 0;
  };
  // One pass over the table, which has no index of codes: the rows' numbers first, deleted after. A missing
  // prefix is an empty one.
  std::vector<int64_t> rows;
  {
    auto r = db_.GetTable("SELECT rowid, kind, id, prefix FROM " + t + " WHERE kind IN (0, 1)");
    while (!r->Eof()) {
      const bool cache = r->FieldAsInteger(1) == 0;
      if (forgotten(cache, r->FieldAsView(2), cache ? std::string_view() : r->FieldAsView(3)))
        rows.push_back(r->FieldAsInteger(0));
      r->Next();
    }
  }
  for (const int64_t row : rows) {
    db_.AddParamInt(":r", row);
    db_.ExecSQL("DELETE FROM " + t + " WHERE rowid=:r");
  }
}

void TImportHashKeeper::deletePending() {
  if (caches_.empty() && waypoints_.empty() && !allCaches_)
    return;
  std::vector<std::string> caches;
  std::vector<std::pair<std::string, std::string>> waypoints;
  caches.swap(caches_);
  waypoints.swap(waypoints_);
  const bool all = allCaches_;
  allCaches_ = false;
  pending_ = 0;
  try {
    // One transaction for the pass and its deletes, also outside any.
    std::optional<TSavepointGuard> sp;
    if (!db_.InTransaction())
      sp.emplace(db_, "importhashforget");
    deleteForgotten(caches, waypoints, all);
    if (sp)
      sp->release();
  } catch (...) {
    // Rows that may be wrong now: none is used again before every row went.
    epoch_ = 0;
    throw;
  }
}

void TImportHashKeeper::afterStatement() {
  if (caches_.empty() && waypoints_.empty() && !allCaches_)
    return;
  // Each pass reads the whole table: in a large one the rows wait for an import, the connection's end, or
  // many of them. Its rows are numbered in the order written: the largest number bounds how many it holds.
  // Asked again until it is large: rows that anyone writes may make it so.
  if (rowsBound_ <= ForgetAtOnceRows())
    rowsBound_ = db_.GetTableValue(std::string("SELECT ifnull(max(rowid), 0) FROM ") + kImportHashTable);
  if (pending_ < kPendingForgets && rowsBound_ > ForgetAtOnceRows())
    return;
  deletePending();
}

int64_t& TImportHashKeeper::ForgetAtOnceRows() {
  static int64_t rows = 4096;
  return rows;
}

void TImportHashKeeper::close() {
  deletePending();
  if (epoch_ == 0 || !db_.DB() || db_.InTransaction() || isWal(db_))
    return;
  // Another connection writing now: the stamp is left (the next run forgets every row); never waited for.
  db_.SetTimeout(0);
  struct Back {
    TSQLiteDatabase& db;
    ~Back() { db.SetTimeout(kBusyTimeoutMs); }
  } back{db_};
  try {
    db_.ExecSQL("BEGIN IMMEDIATE");
  } catch (const ESQLiteException& e) {
    if ((e.code() & 0xff) == SQLITE_BUSY || (e.code() & 0xff) == SQLITE_READONLY)
      return;
    throw;
  }
  try {
    const int64_t counter = changeCounter(db_.DB());
    const TStamp stamp = readHashStamp(db_);
    if (trusted() && counter >= 0 && stamp.counter != counter)
      writeHashStamp(db_, {epoch_, (counter + 1) & 0xffffffff});
    db_.ExecSQL("COMMIT");
  } catch (...) {
    if (db_.InTransaction())
      db_.ExecSQL("ROLLBACK");
    throw;
  }
}

// ---------------------------------------------------------------------------------------------------------
// What a row's change forgets

void TImportHashKeeper::forgetCache(std::string_view code) {
  if (sink_) {
    sink_->forgetCache(code);
    return;
  }
  if (allCaches_ || (!caches_.empty() && caches_.back() == code))
    return;
  caches_.emplace_back(code);
  ++pending_;
  db_.NoteWatchDue();
}

void TImportHashKeeper::forgetWaypoints(std::string_view code, std::string_view prefix) {
  if (sink_) {
    sink_->forgetWaypoints(code, prefix);
    return;
  }
  if (!waypoints_.empty() && waypoints_.back().first == code && waypoints_.back().second == prefix)
    return;
  waypoints_.emplace_back(code, prefix);
  ++pending_;
  db_.NoteWatchDue();
}

void TImportHashKeeper::forgetAllCaches() {
  if (sink_) {
    sink_->forgetAllCaches();
    return;
  }
  allCaches_ = true;
  caches_.clear();
  db_.NoteWatchDue();
}

void TImportHashKeeper::rowChanged(int op, int table) {
  sqlite3* db = db_.DB();
  auto value = [db](bool old, int column) {
    sqlite3_value* v = nullptr;
    if ((old ? sqlite3_preupdate_old(db, column, &v) : sqlite3_preupdate_new(db, column, &v)) != SQLITE_OK)
      v = nullptr;
    return v;
  };
  if (op == SQLITE_UPDATE) {
    // A row written as it was, or with a new update time alone, changes no record.
    const int columns = sqlite3_preupdate_count(db);
    bool changed = false;
    for (int c = 0; c < columns && !changed; ++c) {
      if (c == timeColumn_[table])
        continue;
      sqlite3_value* before = value(true, c);
      sqlite3_value* after = value(false, c);
      changed = !before || !after || !sameValue(before, after);
    }
    if (!changed)
      return;
  }
  // The record the row belonged to and the one it belongs to now (once when they are the same).
  std::string forgotten[2];
  bool told[2] = {};
  for (bool old : {true, false}) {
    if ((old && op == SQLITE_INSERT) || (!old && op == SQLITE_DELETE))
      continue;
    sqlite3_value* id = value(old, idColumn_[table]);
    if (!id || sqlite3_value_type(id) == SQLITE_NULL)
      continue;  // matches no record's code
    std::string& key = forgotten[old ? 0 : 1];
    // Read before the prefix: a value is good until the next one of the same row is asked for.
    // The codes are compared as UTF-8: in such a database the stored bytes are the text, without a copy.
    auto text = [this](sqlite3_value* v) { return utf8_ && v ? storedBytes(v) : valueText(v); };
    key.assign(text(id));
    const size_t codeSize = key.size();
    if (table == kWaypointTable) {
      key.push_back('\0');
      key.append(text(value(old, prefixColumn_)));
    }
    told[old ? 0 : 1] = true;
    if (!old && told[0] && forgotten[0] == key)
      break;
    const std::string_view code(key.data(), codeSize);
    if (table == kWaypointTable)
      forgetWaypoints(code, std::string_view(key).substr(codeSize + 1));
    else
      forgetCache(code);
  }
}

void TImportHashKeeper::onPreUpdate(void* p, sqlite3* db, int op, const char* dbName, const char* table,
                                    long long, long long) {
  auto* self = static_cast<TImportHashKeeper*>(p);
  if (std::strcmp(dbName, "main") != 0 || (table[0] != 'g' && table[0] != 'w'))
    return;
  try {
    if (op == SQLITE_INSERT && self->ownTable_ >= 0 && std::strcmp(table, kWatched[self->ownTable_]) == 0) {
      if (self->ownTable_ == kWaypointTable)
        self->forgetWaypoints(self->ownCode_, self->ownPrefix_);
      else
        self->forgetCache(self->ownCode_);
      return;
    }
    for (int t = 0; t < kWatchedCount; ++t)
      if (std::strcmp(table, kWatched[t]) == 0) {
        self->rowChanged(op, t);
        return;
      }
    for (int d = 0; d < 2; ++d) {
      if (std::strcmp(table, kDictionary[d]) != 0)
        continue;
      // A renamed or removed entry changes the tags of every cache that holds it.
      sqlite3_value *before = nullptr, *after = nullptr;
      if (op == SQLITE_DELETE ||
          (op == SQLITE_UPDATE && (sqlite3_preupdate_old(db, self->valueColumn_[d], &before) != SQLITE_OK ||
                                   sqlite3_preupdate_new(db, self->valueColumn_[d], &after) != SQLITE_OK ||
                                   !sameValue(before, after))))
        self->forgetAllCaches();
      return;
    }
  } catch (...) {
    // No exception crosses SQLite: rows that may be wrong now are never used (every row goes at the next
    // import, whose own notes are not written).
    self->epoch_ = 0;
    self->lost_ = true;
  }
}

// ---------------------------------------------------------------------------------------------------------

TOwnInserts::TOwnInserts(TSQLiteDatabase& db, TCacheRows table, std::string_view code)
    : TOwnInserts(db, static_cast<int>(table), code, {}) {}

TOwnInserts::TOwnInserts(TSQLiteDatabase& db, std::string_view code, std::string_view prefix)
    : TOwnInserts(db, kWaypointTable, code, prefix) {}

TOwnInserts::TOwnInserts(TSQLiteDatabase& db, int table, std::string_view code, std::string_view prefix)
    : keeper_(TImportHashKeeper::Of(db)) {
  if (!keeper_)
    return;
  table_ = std::exchange(keeper_->ownTable_, table);
  code_ = std::exchange(keeper_->ownCode_, code);
  prefix_ = std::exchange(keeper_->ownPrefix_, prefix);
}

TOwnInserts::~TOwnInserts() {
  if (!keeper_)
    return;
  keeper_->ownTable_ = table_;
  keeper_->ownCode_ = code_;
  keeper_->ownPrefix_ = prefix_;
}

}  // namespace hx
