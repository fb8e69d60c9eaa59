#include "core/geo/coordindex.h"

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/db/sqlitewrap.h"

namespace hx {

namespace {

thread_local TCoordIndexScope* currentScope = nullptr;

const std::string& treeName(TCoordIndexTable table) {
  static const std::string kCache = "coord_index", kWaypoint = "wpt_coord_index";
  return table == TCoordIndexTable::Cache ? kCache : kWaypoint;
}

const std::string& insertSql(TCoordIndexTable table) {
  // One statement for the old entry, if any, and the new one.
  static const std::string kCache = "INSERT OR REPLACE INTO coord_index VALUES (:key, :x1, :x2, :y1, :y2)";
  static const std::string kWaypoint =
      "INSERT OR REPLACE INTO wpt_coord_index VALUES (:key, :x1, :x2, :y1, :y2)";
  return table == TCoordIndexTable::Cache ? kCache : kWaypoint;
}

const std::string& removeSql(TCoordIndexTable table) {
  static const std::string kCache = "DELETE FROM coord_index WHERE key=:key";
  static const std::string kWaypoint = "DELETE FROM wpt_coord_index WHERE key=:key";
  return table == TCoordIndexTable::Cache ? kCache : kWaypoint;
}

void insertRow(TSQLiteDatabase& db, TCoordIndexTable table, int64_t key, const std::array<double, 4>& box) {
  db.AddParamInt(":key", key);
  db.AddParamFloat(":x1", box[0]);
  db.AddParamFloat(":x2", box[1]);
  db.AddParamFloat(":y1", box[2]);
  db.AddParamFloat(":y2", box[3]);
  db.ExecSQL(insertSql(table));
}

void removeRow(TSQLiteDatabase& db, TCoordIndexTable table, int64_t key) {
  db.AddParamInt(":key", key);
  db.ExecSQL(removeSql(table));
}

// The rows an R-tree keeps of itself: one table per kind, each a key and one value.
struct TShadow {
  const char* suffix;
  const char* key;
  const char* value;
  bool blob;
};
constexpr std::array<TShadow, 3> kShadows{{
    {"_node", "nodeno", "data", true},
    {"_rowid", "rowid", "nodeno", false},
    {"_parent", "nodeno", "parentnode", false},
}};
constexpr std::array<TCoordIndexTable, 2> kTables{TCoordIndexTable::Cache, TCoordIndexTable::Waypoint};

std::string shadowName(TCoordIndexTable table, const TShadow& shadow) {
  return treeName(table) + shadow.suffix;
}

int64_t rowCount(TSQLiteDatabase& db, TCoordIndexTable table) {
  return db.GetTableValue("SELECT count(*) FROM " + treeName(table) + "_rowid");
}

}  // namespace

// The in-memory copy of both trees and the thread that writes it. The shadow rows written since the last
// flush are noted by an update hook, so a flush writes only those.
class TCoordIndexScope::TMirror {
 public:
  explicit TMirror(TSQLiteDatabase& db) : db_(db), mem_(":memory:") {
    // The node size of a new tree follows the page size: the same as the file's, checked below.
    mem_.ExecSQL("PRAGMA page_size=" + std::to_string(db_.GetTableValue("PRAGMA page_size")));
    mem_.ExecSQL("PRAGMA journal_mode=OFF");  // nothing to roll back: a failure ends the whole import
    size_t kind = 0;
    for (TCoordIndexTable table : kTables) {
      const std::string& name = treeName(table);
      mem_.ExecSQL("CREATE VIRTUAL TABLE " + name + " USING rtree(key, minX, maxX, minY, maxY)");
      const std::string nodeSize = "SELECT length(data) FROM " + name + "_node WHERE nodeno=1";
      if (mem_.GetTableValue(nodeSize) != db_.GetTableValue(nodeSize))
        return;  // a tree made with another page size: not mirrored
      for (const TShadow& shadow : kShadows) {
        const std::string shadowTable = shadowName(table, shadow);
        mem_.ExecSQL("DELETE FROM " + shadowTable);
        copyAll(db_, mem_, shadowTable, shadow);
        kinds_[kind++] = shadowTable;
      }
    }
    sqlite3_update_hook(mem_.DB(), &TMirror::noteChange, this);
    mem_.ExecSQL("BEGIN");
    usable_ = true;
    thread_ = std::thread([this] { run(); });
  }

  ~TMirror() {
    if (!thread_.joinable())
      return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      queue_.clear();  // dropped with the mirror: nothing of it reaches the file any more
    }
    wake_.notify_all();
    thread_.join();
  }
  TMirror(const TMirror&) = delete;
  TMirror& operator=(const TMirror&) = delete;

  bool usable() const { return usable_; }
  int64_t bytes() const { return bytes_.load(std::memory_order_relaxed); }

  void write(TCoordIndexTable table, int64_t key, const std::array<double, 4>& box) {
    add({table, false, key, box});
  }
  void remove(TCoordIndexTable table, int64_t key) { add({table, true, key, {}}); }

  // Waits for every write handed over, then writes the shadow rows they changed into the file.
  void flush() {
    handOver();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      done_.wait(lock, [this] { return queue_.empty() && !busy_; });
      if (error_)
        std::rethrow_exception(error_);
    }
    size_t kind = 0;
    for (TCoordIndexTable table : kTables)
      for (const TShadow& shadow : kShadows) {
        std::vector<int64_t>& keys = changed_[kind++];
        sortUnique(keys);
        copyChanged(mem_, db_, shadowName(table, shadow), shadow, keys);
        keys.clear();
      }
  }

 private:
  struct Op {
    TCoordIndexTable table;
    bool remove;
    int64_t key;
    std::array<double, 4> box;
  };
  // Wake-ups cost more than the writes themselves: they go over in batches.
  static constexpr size_t kBatch = 256;
  // Rows of one statement when copying.
  static constexpr size_t kRowsPerInsert = 32;
  // What the thread, its heap and the connection take besides the pages (measured: a fresh import's peak
  // with and without the mirror).
  static constexpr int64_t kOverheadBytes = int64_t{3} << 19;

  // SQLite's update hook on the mirror (its thread): the shadow rows the R-tree code wrote, by their rowid,
  // which is each shadow table's key.
  static void noteChange(void* self, int /*op*/, const char* /*database*/, const char* table,
                         sqlite3_int64 row) {
    auto* mirror = static_cast<TMirror*>(self);
    for (size_t i = 0; i < mirror->kinds_.size(); ++i)
      if (mirror->kinds_[i] == table) {
        std::vector<int64_t>& keys = mirror->changed_[i];
        // A node is written again and again: the keys are made unique whenever they doubled since.
        if (keys.size() == keys.capacity() && keys.size() >= 1024) {
          sortUnique(keys);
          if (keys.size() * 2 > keys.capacity())
            keys.reserve(keys.capacity() * 2);
        }
        keys.push_back(row);
        return;
      }
  }

  static void sortUnique(std::vector<int64_t>& keys) {
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  }

  void add(const Op& op) {
    batch_.push_back(op);
    if (batch_.size() >= kBatch)
      handOver();
  }

  void handOver() {
    if (batch_.empty())
      return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty())
        queue_.swap(batch_);
      else
        queue_.insert(queue_.end(), batch_.begin(), batch_.end());
    }
    batch_.clear();
    wake_.notify_one();
  }

  void run() {
    pthread_setname_np(pthread_self(), "hx-coordidx");
    std::vector<Op> ops;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
      if (queue_.empty())
        return;  // stopped
      ops.clear();
      ops.swap(queue_);
      busy_ = true;
      lock.unlock();
      if (!failed_) {
        try {
          for (const Op& op : ops)
            if (op.remove)
              removeRow(mem_, op.table, op.key);
            else
              insertRow(mem_, op.table, op.key, op.box);
        } catch (...) {
          failed_ = true;
          std::lock_guard<std::mutex> errorLock(mutex_);
          error_ = std::current_exception();
        }
      }
      countBytes();
      lock.lock();
      busy_ = false;
      done_.notify_all();
    }
  }

  // On the mirror's thread, after a batch.
  void countBytes() {
    int used = 0, highest = 0;
    sqlite3_db_status(mem_.DB(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    size_t notes = 0;
    for (const std::vector<int64_t>& keys : changed_)
      notes += keys.capacity() * sizeof(int64_t);
    bytes_.store(kOverheadBytes + used + static_cast<int64_t>(notes), std::memory_order_relaxed);
  }

  // Writes rows of one shadow table into a connection: inserted or replaced several to a statement, removed
  // one by one.
  class TShadowWriter {
   public:
    TShadowWriter(TSQLiteDatabase& to, const std::string& shadowTable, const TShadow& shadow)
        : to_(to), shadow_(shadow), remove_("DELETE FROM " + shadowTable + " WHERE " + shadow.key + "=:key") {
      const std::string head =
          "INSERT OR REPLACE INTO " + shadowTable + " (" + shadow.key + ", " + shadow.value + ") VALUES ";
      one_ = sqlFor(head, 1);
      many_ = sqlFor(head, kRowsPerInsert);
    }
    // The value of a kept row: column 0 of the table's current row.
    void put(int64_t key, const TSQLiteTable& row) {
      Row r{key, 0, {}};
      if (shadow_.blob) {
        int size = 0;
        const void* data = row.FieldAsBlobPtr(0, size);
        r.blob.assign(static_cast<const char*>(data), static_cast<size_t>(data ? size : 0));
      } else {
        r.value = row.FieldAsInteger(0);
      }
      rows_.push_back(std::move(r));
      if (rows_.size() == kRowsPerInsert) {
        write(0, kRowsPerInsert);
        rows_.clear();
      }
    }
    void remove(int64_t key) {
      to_.AddParamInt(":key", key);
      to_.ExecSQL(remove_);
    }
    // The rest one by one: a statement of each length would be prepared for a single run.
    void finish() {
      for (size_t i = 0; i < rows_.size(); ++i)
        write(i, 1);
      rows_.clear();
    }

   private:
    struct Row {
      int64_t key;
      int64_t value;
      std::string blob;
    };
    static std::string sqlFor(const std::string& head, size_t rows) {
      std::string sql = head;
      for (size_t i = 0; i < rows; ++i)
        sql += (i ? ",(:k" : "(:k") + std::to_string(i) + ", :v" + std::to_string(i) + ")";
      return sql;
    }
    void write(size_t first, size_t count) {
      static const auto names = [] {
        std::array<std::pair<std::string, std::string>, kRowsPerInsert> n;
        for (size_t i = 0; i < kRowsPerInsert; ++i)
          n[i] = {":k" + std::to_string(i), ":v" + std::to_string(i)};
        return n;
      }();
      for (size_t i = 0; i < count; ++i) {
        const Row& row = rows_[first + i];
        to_.AddParamInt(names[i].first, row.key);
        if (shadow_.blob)
          to_.AddParamBlobPtr(names[i].second, row.blob.data(), static_cast<int>(row.blob.size()));
        else
          to_.AddParamInt(names[i].second, row.value);
      }
      to_.ExecSQL(count == kRowsPerInsert ? many_ : one_);
    }

    TSQLiteDatabase& to_;
    const TShadow& shadow_;
    std::string remove_, one_, many_;
    std::vector<Row> rows_;
  };

  // Every row of the shadow table of one connection into the other's.
  static void copyAll(TSQLiteDatabase& from, TSQLiteDatabase& to, const std::string& shadowTable,
                      const TShadow& shadow) {
    TShadowWriter writer(to, shadowTable, shadow);
    auto tab =
        from.GetTable("SELECT " + std::string(shadow.value) + ", " + shadow.key + " FROM " + shadowTable);
    for (; !tab->Eof(); tab->Next())
      writer.put(tab->FieldAsInteger(1), *tab);
    writer.finish();
  }

  // The rows of the keys (sorted) as one connection holds them into the other's: written, or removed where
  // the first has none.
  static void copyChanged(TSQLiteDatabase& from, TSQLiteDatabase& to, const std::string& shadowTable,
                          const TShadow& shadow, const std::vector<int64_t>& keys) {
    TShadowWriter writer(to, shadowTable, shadow);
    const std::string query =
        "SELECT " + std::string(shadow.value) + " FROM " + shadowTable + " WHERE " + shadow.key + "=:key";
    for (int64_t key : keys) {
      from.AddParamInt(":key", key);
      auto tab = from.GetTable(query);
      if (tab->Eof())
        writer.remove(key);
      else
        writer.put(key, *tab);
    }
    writer.finish();
  }

  TSQLiteDatabase& db_;
  TSQLiteDatabase mem_;
  bool usable_ = false;
  // Per kind of shadow table (tree by tree, in kShadows' order): its name, the keys written since the last
  // flush.
  std::array<std::string, kTables.size() * kShadows.size()> kinds_;
  std::array<std::vector<int64_t>, kTables.size() * kShadows.size()> changed_;
  std::vector<Op> batch_;  // the storing thread's writes not yet handed over
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<Op> queue_;
  bool busy_ = false;
  bool stop_ = false;
  bool failed_ = false;  // the thread's own: no write after a failed one
  std::exception_ptr error_;
  std::atomic<int64_t> bytes_{0};
  std::thread thread_;  // last: it starts once the members it uses are made
};

TCoordIndexScope::TCoordIndexScope(TSQLiteDatabase& db, size_t mirrorAfter)
    : db_(db), previous_(currentScope), mirrorAfter_(mirrorAfter), nextCheck_(mirrorAfter) {
  if (TCoordIndexScope* outer = active(db)) {
    outer->flush();
    outer->stopMirror();
  }
  currentScope = this;
}

TCoordIndexScope::~TCoordIndexScope() {
  stopMirror();
  currentScope = previous_;
}

TCoordIndexScope* TCoordIndexScope::active(const TSQLiteDatabase& db) {
  for (TCoordIndexScope* s = currentScope; s; s = s->previous_)
    if (&s->db_ == &db)
      return s;
  return nullptr;
}

int64_t TCoordIndexScope::MirrorBytes(const TSQLiteDatabase& db) {
  TCoordIndexScope* s = active(db);
  return s && s->mirror_ ? s->mirror_->bytes() : 0;
}

bool TCoordIndexScope::mirroring() const {
  return mirror_ != nullptr;
}

void TCoordIndexScope::flush() {
  if (!mirror_)
    return;
  flushing_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{flushing_};
  mirror_->flush();
}

void TCoordIndexScope::finish() {
  flush();
  stopMirror();
}

void TCoordIndexScope::stopMirror() {
  if (!mirror_)
    return;
  db_.ClearStatementGuard();
  mirror_.reset();
  writes_ = 0;
  nextCheck_ = mirrorAfter_;
}

void TCoordIndexScope::countWrite() {
  if (++writes_ < nextCheck_)
    return;
  // Looked at again each time the writes double: a large tree pays only for a large file.
  nextCheck_ = writes_ * 2;
  int64_t rows = 0;
  for (TCoordIndexTable table : kTables)
    rows += rowCount(db_, table);
  if (std::max(static_cast<int64_t>(writes_), expected_) * kShareDivisor < rows)
    return;
  auto mirror = std::make_unique<TMirror>(db_);
  if (!mirror->usable()) {
    nextCheck_ = SIZE_MAX;
    return;
  }
  mirror_ = std::move(mirror);
  db_.SetStatementGuard("coord_index", [this] {
    if (!flushing_)
      flush();
  });
}

void TCoordIndexScope::Write(TSQLiteDatabase& db, TCoordIndexTable table, int64_t key, double x1, double x2,
                             double y1, double y2) {
  TCoordIndexScope* s = active(db);
  if (s && s->mirror_) {
    s->mirror_->write(table, key, {x1, x2, y1, y2});
    return;
  }
  insertRow(db, table, key, {x1, x2, y1, y2});
  if (s)
    s->countWrite();
}

void TCoordIndexScope::Remove(TSQLiteDatabase& db, TCoordIndexTable table, int64_t key) {
  TCoordIndexScope* s = active(db);
  if (s && s->mirror_)
    s->mirror_->remove(table, key);
  else
    removeRow(db, table, key);
}

void TCoordIndexScope::RemoveWaypointsOf(TSQLiteDatabase& db, const std::string& cacheCode) {
  TCoordIndexScope* s = active(db);
  if (!s || !s->mirror_) {
    db.AddParamText(":id", cacheCode);
    db.ExecSQL("DELETE FROM wpt_coord_index WHERE key IN (SELECT key FROM waypoint WHERE id=:id)");
    return;
  }
  std::vector<int64_t> keys;
  db.AddParamText(":id", cacheCode);
  for (auto tab = db.GetTable("SELECT key FROM waypoint WHERE id=:id"); !tab->Eof(); tab->Next())
    keys.push_back(tab->FieldAsInteger(0));
  for (int64_t key : keys)
    s->mirror_->remove(TCoordIndexTable::Waypoint, key);
}

}  // namespace hx
