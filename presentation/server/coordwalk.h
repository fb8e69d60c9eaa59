#pragma once

// The position tree's rows inside an area, read from the tree's stored nodes. SQLite's statement over the
// tree ("SELECT key, minX, minY FROM coord_index WHERE minX>=?1 AND maxX<=?3 AND minY>=?2 AND maxY<=?4")
// spends some 170 ns a row in its virtual-table machinery, which made the heat list of a million caches a
// sixth of a second; the nodes hold the same rows at a few nanoseconds each.

#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace hx {

class ICoordRows {
 public:
  virtual void Row(int64_t key, double x, double y) = 0;

 protected:
  ~ICoordRows() = default;
};

// The walk over coord_index's rows inside box (minX, minY, maxX, maxY), in the statement's order: the tree
// depth first, each node's cells in stored order, a branch entered when its box can hold a row of the area.
// It comes in parts whose rows, one part after the other, are the whole walk's: each part can be read on a
// connection of its own, while the walk keeps the read transaction of the connection it was made on (no
// write comes between the parts' reads).
class TCoordWalk {
 public:
  // Reads the top of the tree on db and cuts the walk into at most parts parts.
  TCoordWalk(sqlite3* db, const double box[4], size_t parts);
  ~TCoordWalk();
  TCoordWalk(const TCoordWalk&) = delete;
  TCoordWalk& operator=(const TCoordWalk&) = delete;

  // False when the stored tree is not one the walk reads (another kind of tree, a node missing, too short
  // or of a depth out of bounds, a node reached twice); then so is any part's reading, and the rows it gave
  // are to be dropped: the statement reads them.
  bool ok() const { return ok_; }
  size_t parts() const { return parts_.size(); }
  // Gives part i's rows to rows, reading the nodes on db (the walk's connection or another of the same file).
  // Parts may be read at once on several threads, each on its own connection.
  bool walkPart(size_t i, sqlite3* db, ICoordRows& rows);

 private:
  struct Subtree {
    int64_t node;
    int height;  // 0: a leaf
  };
  class Reader;
  bool split(size_t parts);
  bool walk(Reader& reader, int64_t node, int height, ICoordRows& rows);
  bool firstVisit(int64_t node);
  bool leafInside(const unsigned char* cell) const;
  bool branchReaches(const unsigned char* cell) const;

  sqlite3* db_;
  const double x0_, y0_, x1_, y1_;
  sqlite3_blob* top_ = nullptr;  // the root, open for the walk's life: its read transaction
  int depth_ = 0;
  size_t nodes_ = 0;                                      // node numbers 1 .. nodes_ - 1
  std::unique_ptr<uint64_t, decltype(&std::free)> seen_;  // a bit for each node number, set atomically
  std::vector<std::vector<Subtree>> parts_;
  bool ok_ = false;
};

// The whole walk at once, on db.
bool WalkCoordIndex(sqlite3* db, const double box[4], ICoordRows& rows);

}  // namespace hx
