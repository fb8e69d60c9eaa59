#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hx {

class TSQLiteDatabase;

// The two R-trees of positions: caches (coord_index) and waypoints (wpt_coord_index).
enum class TCoordIndexTable { Cache, Waypoint };

// Every write of an R-tree row of a cache or waypoint goes through here. Without a scope it is one statement
// on the connection, as always.
//
// While an import stores a file, an R-tree insert costs the storing thread more than any row of the cache
// itself (each one rewrites a node and the path above it). Once the file has written enough R-tree rows for
// it to pay, the scope copies both trees' rows into an in-memory database of its own, and a thread of its own
// applies the writes there in the same order, with the same R-tree code: the trees' rows come out exactly as
// the same writes on the file would leave them. flush() writes the rows that changed into the file. Made
// inside the file's savepoint and flushed before its release; dropped without a flush after a rollback.
// Any other statement on the connection that names one of the trees (a query, a write of someone else) first
// flushes what the scope holds, so that it reads and writes the trees as they would be without the scope.
class TCoordIndexScope {
 public:
  // Writes after which mirroring may start, and the share of the trees' rows the writes must reach (rows /
  // kShareDivisor): copying a row in costs a small part of what a write into the file's tree saves (on a
  // 200 000-row tree about 0.4 us against 20 us a write; less on a small tree whose pages stay cached).
  static constexpr size_t kMirrorAfter = 256;
  static constexpr int64_t kShareDivisor = 16;

  // An enclosing scope of the same connection writes what it holds first and stops mirroring.
  explicit TCoordIndexScope(TSQLiteDatabase& db, size_t mirrorAfter = kMirrorAfter);
  ~TCoordIndexScope();
  TCoordIndexScope(const TCoordIndexScope&) = delete;
  TCoordIndexScope& operator=(const TCoordIndexScope&) = delete;

  // Writes what the mirror holds into the connection's trees; a failure of the mirror's thread is thrown
  // here. The scope goes on mirroring afterwards.
  void flush();
  // Flushes, then gives up the mirror and its memory before the file's commit needs it.
  void finish();
  // The writes the caller expects in all (e.g. from the size of the file it imports): judged by them from
  // the first look on, the mirror of a large tree starts before most of the writes went to the file.
  void expectWrites(int64_t writes) { expected_ = writes; }
  // Whether writes go to the mirror now.
  bool mirroring() const;

  // The memory the mirror of the connection's scope holds (about: its pages, the keys it noted, its thread
  // and connection); 0 without one.
  static int64_t MirrorBytes(const TSQLiteDatabase& db);

  // INSERT OR REPLACE of the row of key, a box of the given corners.
  static void Write(TSQLiteDatabase& db, TCoordIndexTable table, int64_t key, double x1, double x2, double y1,
                    double y2);
  static void Remove(TSQLiteDatabase& db, TCoordIndexTable table, int64_t key);
  // The waypoint tree's rows of every waypoint of the cache code.
  static void RemoveWaypointsOf(TSQLiteDatabase& db, const std::string& cacheCode);

 private:
  class TMirror;
  static TCoordIndexScope* active(const TSQLiteDatabase& db);
  // Counts a direct write; starts mirroring once it pays.
  void countWrite();
  void stopMirror();

  TSQLiteDatabase& db_;
  TCoordIndexScope* previous_;
  size_t mirrorAfter_;
  size_t writes_ = 0;  // written directly
  size_t nextCheck_;   // writes at which the trees' size is looked at next
  int64_t expected_ = 0;
  bool flushing_ = false;  // the scope's own statements on the trees pass the connection's guard
  std::unique_ptr<TMirror> mirror_;
};

}  // namespace hx
