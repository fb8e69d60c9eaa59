#include "presentation/server/coordwalk.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

namespace hx {

namespace {

// SQLite's R*Tree file format: a node is a 2-byte depth (the root's only), a 2-byte cell count and the
// cells; a cell is its 8-byte id (a row's key in a leaf, a child node's number above) and, for two
// dimensions, minX, maxX, minY, maxY as 4-byte floats, all big-endian. Node 1 is the root.
constexpr size_t kHeader = 4, kCell = 8 + 4 * 4;
constexpr int kMaxDepth = 40;  // SQLite's own bound on a tree's depth
// Node numbers beyond this are a damaged file (a billion caches take some 30 million nodes).
constexpr int64_t kMaxNode = int64_t(1) << 28;
// The top of the tree is cut into this many subtrees for each part at least, so that the parts, runs of
// them, come out about even.
constexpr size_t kSubtreesPerPart = 4;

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

}  // namespace

// One connection's reading of nodes, a buffer for each height: a node's cells stay read while its children
// are.
class TCoordWalk::Reader {
 public:
  Reader(sqlite3* db, int depth) : db_(db), buffers_(size_t(depth) + 1) {}
  ~Reader() { sqlite3_blob_close(blob_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // The node's bytes, checked to hold the cells they count; nullptr when the node is not there or too short.
  const std::vector<unsigned char>* read(int64_t node, int height) {
    const int rc = blob_ ? sqlite3_blob_reopen(blob_, node)
                         : sqlite3_blob_open(db_, "main", "coord_index_node", "data", node, 0, &blob_);
    if (rc != SQLITE_OK)
      return nullptr;
    std::vector<unsigned char>& data = buffers_[size_t(height)];
    data.resize(size_t(sqlite3_blob_bytes(blob_)));
    if (data.size() < kHeader || sqlite3_blob_read(blob_, data.data(), int(data.size()), 0) != SQLITE_OK)
      return nullptr;
    return kHeader + cells(data) * kCell <= data.size() ? &data : nullptr;
  }
  static size_t cells(const std::vector<unsigned char>& data) { return size_t(data[2]) << 8 | data[3]; }

 private:
  sqlite3* db_;
  sqlite3_blob* blob_ = nullptr;
  std::vector<std::vector<unsigned char>> buffers_;
};

// The root's blob is opened first: its read transaction holds the schema and every node read after it.
TCoordWalk::TCoordWalk(sqlite3* db, const double box[4], size_t parts)
    : db_(db), x0_(box[0]), y0_(box[1]), x1_(box[2]), y1_(box[3]), seen_(nullptr, &std::free) {
  if (sqlite3_blob_open(db, "main", "coord_index_node", "data", 1, 0, &top_) != SQLITE_OK)
    return;
  const int64_t largest = largestNode(db);
  unsigned char head[2];
  if (!isTwoDimensionRtree(db) || largest < 1 || largest > kMaxNode ||
      sqlite3_blob_bytes(top_) < int(kHeader) || sqlite3_blob_read(top_, head, 2, 0) != SQLITE_OK)
    return;
  depth_ = head[0] << 8 | head[1];
  if (depth_ > kMaxDepth)
    return;
  nodes_ = size_t(largest) + 1;
  // calloc: the zeros of a large damaged file's count are not written, only reserved.
  seen_.reset(static_cast<uint64_t*>(std::calloc((nodes_ + 63) / 64, sizeof(uint64_t))));
  ok_ = seen_ && split(parts == 0 ? 1 : parts);
}

TCoordWalk::~TCoordWalk() {
  sqlite3_blob_close(top_);
}

// Subtrees a level at a time, each level's in the walk's order, until there are enough to cut; a part is a
// run of them.
bool TCoordWalk::split(size_t parts) {
  std::vector<Subtree> top{{1, depth_}};
  Reader reader(db_, depth_);
  while (parts > 1 && top.size() < parts * kSubtreesPerPart && top.front().height > 0) {
    std::vector<Subtree> next;
    for (const Subtree& t : top) {
      const std::vector<unsigned char>* data = firstVisit(t.node) ? reader.read(t.node, t.height) : nullptr;
      if (!data)
        return false;
      for (size_t c = 0; c < Reader::cells(*data); ++c) {
        const unsigned char* cell = data->data() + kHeader + c * kCell;
        if (branchReaches(cell))
          next.push_back({be64(cell), t.height - 1});
      }
    }
    top.swap(next);
    if (top.empty())
      break;
  }
  const size_t n = std::max<size_t>(1, std::min(parts, top.size()));
  for (size_t i = 0; i < n; ++i)
    parts_.emplace_back(top.begin() + ptrdiff_t(top.size() * i / n),
                        top.begin() + ptrdiff_t(top.size() * (i + 1) / n));
  return true;
}

bool TCoordWalk::firstVisit(int64_t node) {
  if (node < 1 || size_t(node) >= nodes_)
    return false;
  const uint64_t bit = uint64_t(1) << (node % 64);
  return (std::atomic_ref<uint64_t>(seen_.get()[node / 64]).fetch_or(bit, std::memory_order_relaxed) & bit) ==
         0;
}

// The same conditions as SQLite's: a leaf cell's own box inside the area, a branch's box reaching into each
// of the area's bounds.
bool TCoordWalk::leafInside(const unsigned char* cell) const {
  return coord(cell + 8) >= x0_ && coord(cell + 12) <= x1_ && coord(cell + 16) >= y0_ &&
         coord(cell + 20) <= y1_;
}

bool TCoordWalk::branchReaches(const unsigned char* cell) const {
  return coord(cell + 12) >= x0_ && coord(cell + 8) <= x1_ && coord(cell + 20) >= y0_ &&
         coord(cell + 16) <= y1_;
}

bool TCoordWalk::walkPart(size_t i, sqlite3* db, ICoordRows& rows) {
  if (!ok_ || i >= parts_.size())
    return false;
  Reader reader(db, depth_);
  for (const Subtree& t : parts_[i])
    if (!walk(reader, t.node, t.height, rows))
      return false;
  return true;
}

bool TCoordWalk::walk(Reader& reader, int64_t node, int height, ICoordRows& rows) {
  const std::vector<unsigned char>* data = firstVisit(node) ? reader.read(node, height) : nullptr;
  if (!data)
    return false;
  const unsigned char* const end = data->data() + kHeader + Reader::cells(*data) * kCell;
  for (const unsigned char* cell = data->data() + kHeader; cell != end; cell += kCell) {
    if (height == 0) {
      if (leafInside(cell))
        rows.Row(be64(cell), coord(cell + 8), coord(cell + 16));
    } else if (branchReaches(cell) && !walk(reader, be64(cell), height - 1, rows)) {
      return false;
    }
  }
  return true;
}

bool WalkCoordIndex(sqlite3* db, const double box[4], ICoordRows& rows) {
  TCoordWalk walk(db, box, 1);
  return walk.ok() && walk.walkPart(0, db, rows);
}

}  // namespace hx
