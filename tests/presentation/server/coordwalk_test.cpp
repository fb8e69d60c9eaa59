#include "presentation/server/coordwalk.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core/db/sqlitewrap.h"

namespace hx {
namespace {

using Row = std::tuple<int64_t, double, double>;

struct Rows : ICoordRows {
  void Row(int64_t key, double x, double y) override { got.emplace_back(key, x, y); }
  std::vector<hx::Row> got;
};

class CoordWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A file of each test's own: the tests run side by side, each in a process of its own.
    file_ = (std::filesystem::path(::testing::TempDir()) /
             ("coordwalk_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
              "_" + std::to_string(getpid()) + ".db3"))
                .string();
    std::filesystem::remove(file_);
    db_ = std::make_unique<TSQLiteDatabase>(file_);
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove(file_);
  }

  // n positions in 40..60 N, 0..30 E, a tenth of them on whole and half degrees (on a box's edge), some at
  // 50 N 15 E; stored in the order given, as imports store them.
  void fill(int n, const char* declaration = "rtree(key, minX, maxX, minY, maxY)") {
    db_->ExecSQL(std::string("CREATE VIRTUAL TABLE coord_index USING ") + declaration);
    db_->ExecSQL("BEGIN");
    std::mt19937 rnd(7);
    std::uniform_real_distribution<double> lat(40, 60), lon(0, 30);
    for (int key = 1; key <= n; ++key) {
      double x = lat(rnd), y = lon(rnd);
      if (key % 10 == 0) {
        x = std::round(x * 2) / 2;
        y = std::round(y * 2) / 2;
      }
      if (key % 997 == 0) {
        x = 50;
        y = 15;
      }
      db_->ParamsClear();
      db_->AddParamInt(":k", key);
      db_->AddParamFloat(":x", x);
      db_->AddParamFloat(":y", y);
      db_->ExecSQL("INSERT INTO coord_index (key, minX, maxX, minY, maxY) VALUES (:k, :x, :x, :y, :y)");
    }
    db_->ExecSQL("COMMIT");
  }

  std::vector<Row> statement(const double box[4]) {
    std::vector<Row> rows;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(
        sqlite3_prepare_v2(handle(),
                           "SELECT key, minX, minY FROM coord_index WHERE minX>=?1 AND maxX<=?3 AND minY>=?2 "
                           "AND maxY<=?4",
                           -1, &s, nullptr),
        SQLITE_OK);
    for (int i = 0; i < 4; ++i)
      sqlite3_bind_double(s, i + 1, box[i]);
    while (sqlite3_step(s) == SQLITE_ROW)
      rows.emplace_back(sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1), sqlite3_column_double(s, 2));
    sqlite3_finalize(s);
    return rows;
  }

  sqlite3* handle() const { return db_->DB(); }

  std::string file_;
  std::unique_ptr<TSQLiteDatabase> db_;
};

const double kAll[4] = {40, 0, 60, 30};

// The statement is the oracle: the same rows, values and order, for areas that cut through nodes, end on
// stored values, hold nothing or everything.
TEST_F(CoordWalkTest, RowsAreTheStatementsInItsOrder) {
  fill(20000);
  ASSERT_GE(db_->GetTableValue("SELECT count(*) FROM coord_index_parent"), 100);  // a tree of several levels
  const double boxes[][4] = {{40, 0, 60, 30},  {50, 15, 50.5, 16.25},     {45.5, 10, 45.5, 20},
                             {50, 15, 50, 15}, {41.3, 2.2, 58.7, 3.1},    {60, 30, 40, 0},
                             {61, 31, 62, 32}, {-1e30, -1e30, 1e30, 1e30}};
  for (const auto& box : boxes) {
    Rows rows;
    ASSERT_TRUE(WalkCoordIndex(handle(), box, rows));
    EXPECT_EQ(rows.got, statement(box)) << box[0] << "," << box[1] << "," << box[2] << "," << box[3];
  }
  // In parts, each read on a connection of its own while the walk holds its own: the same rows, one part
  // after the other.
  sqlite3* other = nullptr;
  const int opened = sqlite3_open_v2(file_.c_str(), &other, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> closer(other, &sqlite3_close);
  ASSERT_EQ(opened, SQLITE_OK);
  for (const size_t parts : {2, 3, 4, 7, 50}) {
    for (const auto& box : {boxes[0], boxes[1], boxes[4]}) {
      TCoordWalk walk(handle(), box, parts);
      ASSERT_TRUE(walk.ok());
      EXPECT_LE(walk.parts(), parts);
      if (box == boxes[0]) {
        EXPECT_EQ(walk.parts(), parts);
      }
      Rows rows;
      for (size_t i = 0; i < walk.parts(); ++i)
        ASSERT_TRUE(walk.walkPart(i, i % 2 ? other : handle(), rows));
      EXPECT_EQ(rows.got, statement(box)) << parts << " parts";
    }
  }
  EXPECT_GT(statement(boxes[1]).size(), 10u);
  EXPECT_GT(statement(boxes[3]).size(), 0u);  // a point on the area's edge is inside
}

TEST_F(CoordWalkTest, AnEmptyTreeHasNoRows) {
  fill(0);
  Rows rows;
  EXPECT_TRUE(WalkCoordIndex(handle(), kAll, rows));
  EXPECT_TRUE(rows.got.empty());
}

// What the walk does not read it leaves to the statement, before or after giving rows; it never loops or
// reads past a node.
TEST_F(CoordWalkTest, OtherOrDamagedTreesAreRefused) {
  const int64_t leaf = 1500;  // a row's node
  const std::string leafNode =
      "(SELECT nodeno FROM coord_index_rowid WHERE rowid=" + std::to_string(leaf) + ")";
  const struct {
    const char* what;
    const char* declaration;
    std::string damage;
  } cases[] = {
      {"a tree of three dimensions", "rtree(key, minX, maxX, minY, maxY, minZ, maxZ)", ""},
      {"a tree of integers", "rtree_i32(key, minX, maxX, minY, maxY)", ""},
      {"a tree with a column of its own", "rtree(key, minX, maxX, minY, maxY, +note)", ""},
      {"a node shorter than its cells", nullptr,
       "UPDATE coord_index_node SET data=substr(data, 1, 30) WHERE nodeno=" + leafNode},
      {"a child that is not there", nullptr,
       "UPDATE coord_index_node SET data=substr(data, 1, 4) || x'00000000000F4240' || substr(data, 13) WHERE "
       "nodeno=1"},
      {"a child reached twice", nullptr,
       "UPDATE coord_index_node SET data=substr(data, 1, 28) || substr(data, 5, 8) || substr(data, 37) WHERE "
       "nodeno=1"},
      {"a root deeper than any tree", nullptr,
       "UPDATE coord_index_node SET data=x'00FF' || substr(data, 3) WHERE nodeno=1"},
      {"no root", nullptr, "DELETE FROM coord_index_node WHERE nodeno=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    fill(3000, c.declaration ? c.declaration : "rtree(key, minX, maxX, minY, maxY)");
    ASSERT_GE(db_->GetTableValue("SELECT count(*) FROM coord_index_parent"), 2);
    if (!c.damage.empty())
      db_->ExecSQL(c.damage);
    Rows rows;
    EXPECT_FALSE(WalkCoordIndex(handle(), kAll, rows));
  }
  TearDown();
  SetUp();
  Rows rows;
  EXPECT_FALSE(WalkCoordIndex(handle(), kAll, rows));  // no tree at all
}

}  // namespace
}  // namespace hx
