#pragma once

// The position tree's rows inside an area, read from the tree's stored nodes. SQLite's statement over the
// tree ("SELECT key, minX, minY FROM coord_index WHERE minX>=?1 AND maxX<=?3 AND minY>=?2 AND maxY<=?4")
// spends some 170 ns a row in its virtual-table machinery, which made the heat list of a million caches a
// sixth of a second; the nodes hold the same rows at a few nanoseconds each.

#include <sqlite3.h>

#include <cstdint>

namespace hx {

class ICoordRows {
 public:
  virtual void Row(int64_t key, double x, double y) = 0;

 protected:
  ~ICoordRows() = default;
};

// Gives the rows of coord_index inside box (minX, minY, maxX, maxY) to rows, in the statement's order: the
// tree depth first, each node's cells in stored order, a branch entered when its box can hold a row of the
// area. One read transaction for the whole walk. False when the stored tree is not one the walk reads
// (another kind of tree, a node missing, too short or of a depth out of bounds, a node reached twice): the
// rows given so far are then to be dropped, and the statement reads them.
bool WalkCoordIndex(sqlite3* db, const double box[4], ICoordRows& rows);

}  // namespace hx
