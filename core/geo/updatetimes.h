#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hx {

class TSQLiteDatabase;

// The tables whose rows an import's save gives a new update time even when nothing else of them changed.
enum class TUpdateTimeTable { Cache, Waypoint };

// While an import stores a file: the update times of rows that are otherwise unchanged, written a batch of
// rows at a time (one statement for up to kBatch rows, in key order) instead of one statement per row. Each
// row ends with what a statement of its own would have left: a load of a row sees its pending time, and every
// other write, insert or removal of the table's rows through TGeo and TWpt writes what is pending first. Made
// before the file's savepoint and flushed before that savepoint's release; whatever is still pending when the
// scope ends (after a rollback, a failure) is dropped, never written.
class TUpdateTimeScope {
 public:
  static constexpr size_t kBatch = 32;

  // Writes what an enclosing scope of the same connection holds first, so that only one scope ever holds
  // rows.
  explicit TUpdateTimeScope(TSQLiteDatabase& db);
  ~TUpdateTimeScope();
  TUpdateTimeScope(const TUpdateTimeScope&) = delete;
  TUpdateTimeScope& operator=(const TUpdateTimeScope&) = delete;

  // Writes everything pending.
  void flush();

  // The update time of a row otherwise unchanged: queued in the scope in effect for db, else written at once.
  static void Write(TSQLiteDatabase& db, TUpdateTimeTable table, int64_t key, double time);
  // Writes what is pending for the table: before a write or removal of rows not known by key.
  static void Flush(TSQLiteDatabase& db, TUpdateTimeTable table);
  // Writes what is pending for the table when that row is among it: before another write of the row.
  static void FlushFor(TSQLiteDatabase& db, TUpdateTimeTable table, int64_t key);
  // The time pending for that row in the scope in effect on this thread (whose connection a load on this
  // thread reads), or null.
  static const double* Pending(TUpdateTimeTable table, int64_t key);
  // True on this thread while a statement of these writes runs: it sets the update time and nothing else.
  static bool WritingTimes();

 private:
  struct Row {
    int64_t key;
    double time;
  };
  static TUpdateTimeScope* active(const TSQLiteDatabase& db);
  void write(TUpdateTimeTable table);
  static void writeOne(TSQLiteDatabase& db, TUpdateTimeTable table, int64_t key, double time);

  TSQLiteDatabase& db_;
  TUpdateTimeScope* previous_;
  std::vector<Row> pending_[2];
};

// While one lives on this thread (one record of an import): the time its writes stamp their rows with, read
// once for the record instead of once by each write.
class TRecordTimeScope {
 public:
  explicit TRecordTimeScope(double now);
  ~TRecordTimeScope();
  TRecordTimeScope(const TRecordTimeScope&) = delete;
  TRecordTimeScope& operator=(const TRecordTimeScope&) = delete;

  // The time of the record being written on this thread; without one, the clock's local time now.
  static double Now();

 private:
  double now_;
  TRecordTimeScope* previous_;
};

}  // namespace hx
