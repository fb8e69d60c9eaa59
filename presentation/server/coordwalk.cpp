#include "presentation/server/coordwalk.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace hx {

namespace {

// SQLite's R*Tree file format: a node is a 2-byte depth (the root's only), a 2-byte cell count and the
// cells; a cell is its 8-byte id (a row's key in a leaf, a child node's number above) and, for two
// dimensions, minX, maxX, minY, maxY as 4-byte floats, all big-endian. Node 1 is the root.
constexpr size_t kHeader = 4, kCell = 8 + 4 * 4;
constexpr int kMaxDepth = 40;  // SQLite's own bound on a tree's depth
// Node numbers beyond this are a damaged file (a billion caches take some 30 million nodes).
constexpr int64_t kMaxNode = int64_t(1) << 28;

uint32_t be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

int64_t be64(const unsigned char* p) {
  return int64_t(uint64_t(be32(p)) << 32 | be32(p + 4));
}

double coord(const unsigned char* p) {
  const uint32_t bits = be32(p);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The schema's tree is a plain rtree of two dimensions; any other kind stores other cells. Its declaration is
// compared without case, blanks and quotes, as SQLite reads it.
bool isTwoDimensionRtree(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  std::string sql;
  if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name='coord_index'", -1, &s, nullptr) ==
          SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    for (; p && *p; ++p)
      if (!std::strchr(" \t\r\n\"'`[]", *p))
        sql += char(std::tolower(static_cast<unsigned char>(*p)));
  }
  sqlite3_finalize(s);
  return sql == "createvirtualtablecoord_indexusingrtree(key,minx,maxx,miny,maxy)";
}

int64_t largestNode(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  int64_t n = -1;
  if (sqlite3_prepare_v2(db, "SELECT max(nodeno) FROM coord_index_node", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

class TWalk {
 public:
  TWalk(const double box[4], ICoordRows& rows)
      : x0_(box[0]), y0_(box[1]), x1_(box[2]), y1_(box[3]), rows_(rows) {}
  ~TWalk() { sqlite3_blob_close(blob_); }

  // The blob handle is opened first: its read transaction holds the schema and every node read after it.
  bool run(sqlite3* db) {
    if (sqlite3_blob_open(db, "main", "coord_index_node", "data", 1, 0, &blob_) != SQLITE_OK)
      return false;
    const int64_t largest = largestNode(db);
    unsigned char head[2];
    if (!isTwoDimensionRtree(db) || largest < 1 || largest > kMaxNode ||
        sqlite3_blob_bytes(blob_) < int(kHeader) || sqlite3_blob_read(blob_, head, 2, 0) != SQLITE_OK)
      return false;
    const int depth = head[0] << 8 | head[1];
    if (depth > kMaxDepth)
      return false;
    seen_.resize(size_t(largest) + 1);
    nodes_.resize(size_t(depth) + 1);
    return node(1, depth);
  }

 private:
  // Height 0 is a leaf. The same condition as SQLite's: a leaf cell's own box inside the area, a branch's box
  // reaching into each of the area's bounds.
  bool node(int64_t number, int height) {
    if (number < 1 || size_t(number) >= seen_.size() || seen_[size_t(number)])
      return false;
    seen_[size_t(number)] = true;
    if (number != 1 && sqlite3_blob_reopen(blob_, number) != SQLITE_OK)
      return false;
    std::vector<unsigned char>& data = nodes_[size_t(height)];
    data.resize(size_t(sqlite3_blob_bytes(blob_)));
    if (data.size() < kHeader || sqlite3_blob_read(blob_, data.data(), int(data.size()), 0) != SQLITE_OK)
      return false;
    const size_t cells = size_t(data[2]) << 8 | data[3];
    if (kHeader + cells * kCell > data.size())
      return false;
    for (const unsigned char* c = data.data() + kHeader; c != data.data() + kHeader + cells * kCell;
         c += kCell) {
      const double minX = coord(c + 8), maxX = coord(c + 12), minY = coord(c + 16), maxY = coord(c + 20);
      if (height == 0) {
        if (minX >= x0_ && maxX <= x1_ && minY >= y0_ && maxY <= y1_)
          rows_.Row(be64(c), minX, minY);
      } else if (maxX >= x0_ && minX <= x1_ && maxY >= y0_ && minY <= y1_) {
        if (!node(be64(c), height - 1))
          return false;
      }
    }
    return true;
  }

  const double x0_, y0_, x1_, y1_;
  ICoordRows& rows_;
  std::vector<bool> seen_;
  std::vector<std::vector<unsigned char>> nodes_;  // one buffer for each height: a node's cells stay read
  sqlite3_blob* blob_ = nullptr;                   // while its children are
};

}  // namespace

bool WalkCoordIndex(sqlite3* db, const double box[4], ICoordRows& rows) {
  return TWalk(box, rows).run(db);
}

}  // namespace hx
