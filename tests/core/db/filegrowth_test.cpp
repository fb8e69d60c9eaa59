#include "core/db/filegrowth.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "core/db/sqlitewrap.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// The growth layer lies under every connection (below the write combining), and a file with a chunk size
// grows and shrinks by whole chunks through it while its rows read back as written.
TEST(FileGrowthTest, AFileWithAChunkSizeGrowsAndShrinksByWholeChunks) {
  test::TempEnv env;
  const std::string file = env.path("grow.db3").string();
  TSQLiteDatabase db(file);
  ASSERT_TRUE(InstallFileGrowth());
  EXPECT_NE(sqlite3_vfs_find("hxgrow"), nullptr);

  int chunk = 256 * 1024;
  ASSERT_EQ(sqlite3_file_control(db.DB(), "main", SQLITE_FCNTL_CHUNK_SIZE, &chunk), SQLITE_OK);
  db.ExecSQL("CREATE TABLE t (x TEXT)");
  db.ExecSQL("BEGIN");
  for (int i = 0; i < 600; ++i)
    db.ExecSQL("INSERT INTO t VALUES (printf('%.1000c', 'a'))");
  db.ExecSQL("COMMIT");
  const auto grown = std::filesystem::file_size(file);
  EXPECT_GE(grown, 600u * 1000u);
  EXPECT_EQ(grown % chunk, 0u) << grown;
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t WHERE length(x) = 1000"), 600);

  db.ExecSQL("DELETE FROM t");
  db.ExecSQL("VACUUM");
  const auto shrunk = std::filesystem::file_size(file);
  EXPECT_LT(shrunk, grown);
  EXPECT_EQ(shrunk % chunk, 0u) << shrunk;
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t"), 0);
}

}  // namespace
}  // namespace hx
