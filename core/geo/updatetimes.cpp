#include "core/geo/updatetimes.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "core/db/sqlitewrap.h"
#include "core/util/dates.h"

namespace hx {

namespace {

thread_local TUpdateTimeScope* currentUpdateTimeScope = nullptr;
thread_local TRecordTimeScope* currentRecordTime = nullptr;
thread_local int writingTimes = 0;

// Runs a statement that sets the update time column and nothing else.
void execTimes(TSQLiteDatabase& db, const std::string& sql) {
  struct Mark {
    Mark() { ++writingTimes; }
    ~Mark() { --writingTimes; }
  } mark;
  db.ExecSQL(sql);
}

const char* tableName(TUpdateTimeTable table) {
  return table == TUpdateTimeTable::Cache ? "geocache" : "waypoint";
}

struct TBatchSql {
  std::string one, many, same;
  std::array<std::string, TUpdateTimeScope::kBatch> keys, times;
};

// One row: the statement a save of an unchanged row runs without a scope. More rows: each row's own time
// picked by its key; places left over hold NULL, which matches no key.
TBatchSql makeSql(TUpdateTimeTable table) {
  TBatchSql s;
  const std::string name = tableName(table);
  s.one = "UPDATE " + name + " SET dtupdate2=:dtupdate2 WHERE key=:key";
  std::string cases, in;
  for (size_t i = 0; i < TUpdateTimeScope::kBatch; ++i) {
    s.keys[i] = ":k" + std::to_string(i);
    s.times[i] = ":t" + std::to_string(i);
    cases += " WHEN " + s.keys[i] + " THEN " + s.times[i];
    in += (i ? "," : "") + s.keys[i];
  }
  s.many = "UPDATE " + name + " SET dtupdate2=CASE key" + cases + " END WHERE key IN (" + in + ")";
  // Rows saved within the clock's one millisecond have one time: no choice by key.
  s.same = "UPDATE " + name + " SET dtupdate2=:t WHERE key IN (" + in + ")";
  return s;
}

const TBatchSql& batchSql(TUpdateTimeTable table) {
  static const TBatchSql kCache = makeSql(TUpdateTimeTable::Cache);
  static const TBatchSql kWaypoint = makeSql(TUpdateTimeTable::Waypoint);
  return table == TUpdateTimeTable::Cache ? kCache : kWaypoint;
}

}  // namespace

TUpdateTimeScope::TUpdateTimeScope(TSQLiteDatabase& db) : db_(db), previous_(currentUpdateTimeScope) {
  if (TUpdateTimeScope* outer = active(db))
    outer->flush();
  currentUpdateTimeScope = this;
}

TUpdateTimeScope::~TUpdateTimeScope() {
  currentUpdateTimeScope = previous_;
}

TUpdateTimeScope* TUpdateTimeScope::active(const TSQLiteDatabase& db) {
  for (TUpdateTimeScope* s = currentUpdateTimeScope; s; s = s->previous_)
    if (&s->db_ == &db)
      return s;
  return nullptr;
}

void TUpdateTimeScope::flush() {
  write(TUpdateTimeTable::Cache);
  write(TUpdateTimeTable::Waypoint);
}

void TUpdateTimeScope::Write(TSQLiteDatabase& db, TUpdateTimeTable table, int64_t key, double time) {
  TUpdateTimeScope* s = active(db);
  if (!s) {
    writeOne(db, table, key, time);
    return;
  }
  std::vector<Row>& rows = s->pending_[static_cast<int>(table)];
  // A row saved twice keeps its later time, as the later statement would have left it.
  auto it = std::find_if(rows.begin(), rows.end(), [key](const Row& r) { return r.key == key; });
  if (it != rows.end())
    it->time = time;
  else
    rows.push_back({key, time});
  if (rows.size() >= kBatch)
    s->write(table);
}

void TUpdateTimeScope::writeOne(TSQLiteDatabase& db, TUpdateTimeTable table, int64_t key, double time) {
  db.AddParamFloat(":dtupdate2", time);
  db.AddParamInt(":key", key);
  execTimes(db, batchSql(table).one);
}

void TUpdateTimeScope::Flush(TSQLiteDatabase& db, TUpdateTimeTable table) {
  if (TUpdateTimeScope* s = active(db))
    s->write(table);
}

void TUpdateTimeScope::FlushFor(TSQLiteDatabase& db, TUpdateTimeTable table, int64_t key) {
  TUpdateTimeScope* s = active(db);
  if (!s)
    return;
  const std::vector<Row>& rows = s->pending_[static_cast<int>(table)];
  if (std::any_of(rows.begin(), rows.end(), [key](const Row& r) { return r.key == key; }))
    s->write(table);
}

bool TUpdateTimeScope::WritingTimes() {
  return writingTimes != 0;
}

const double* TUpdateTimeScope::Pending(TUpdateTimeTable table, int64_t key) {
  if (!currentUpdateTimeScope)
    return nullptr;
  for (const Row& r : currentUpdateTimeScope->pending_[static_cast<int>(table)])
    if (r.key == key)
      return &r.time;
  return nullptr;
}

void TUpdateTimeScope::write(TUpdateTimeTable table) {
  // Taken out first: after a failed statement nothing of this batch is left to write a second time.
  std::vector<Row> rows = std::move(pending_[static_cast<int>(table)]);
  pending_[static_cast<int>(table)].clear();
  if (rows.empty())
    return;
  const TBatchSql& sql = batchSql(table);
  if (rows.size() == 1) {
    writeOne(db_, table, rows[0].key, rows[0].time);
    return;
  }
  // In key order: the table's pages are visited once each, front to back.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  for (size_t from = 0; from < rows.size(); from += kBatch) {
    const size_t n = std::min(kBatch, rows.size() - from);
    const double first = rows[from].time;
    if (std::all_of(rows.begin() + static_cast<std::ptrdiff_t>(from),
                    rows.begin() + static_cast<std::ptrdiff_t>(from + n),
                    [first](const Row& r) { return r.time == first; })) {
      db_.AddParamFloat(":t", first);
      for (size_t i = 0; i < kBatch; ++i) {
        if (i < n)
          db_.AddParamInt(sql.keys[i], rows[from + i].key);
        else
          db_.AddParamNull(sql.keys[i]);
      }
      execTimes(db_, sql.same);
      continue;
    }
    for (size_t i = 0; i < kBatch; ++i) {
      if (i < n) {
        db_.AddParamInt(sql.keys[i], rows[from + i].key);
        db_.AddParamFloat(sql.times[i], rows[from + i].time);
      } else {
        db_.AddParamNull(sql.keys[i]);
        db_.AddParamNull(sql.times[i]);
      }
    }
    execTimes(db_, sql.many);
  }
}

TRecordTimeScope::TRecordTimeScope(double now) : now_(now), previous_(currentRecordTime) {
  currentRecordTime = this;
}

TRecordTimeScope::~TRecordTimeScope() {
  currentRecordTime = previous_;
}

double TRecordTimeScope::Now() {
  return currentRecordTime ? currentRecordTime->now_ : NowLocal();
}

}  // namespace hx
