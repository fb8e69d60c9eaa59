// The list fill's shared mapping of the database file.

#include "model/worklistfillmap.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/db/sqlitewrap.h"
#include "tests/support/tempenv.h"

namespace hx::test {
namespace {

const char* kRows = "SELECT count(*) || ' ' || sum(length(v)) || ' ' || sum(k * length(v)) FROM t";

void addRows(const std::string& file, int from, int count) {
  TSQLiteDatabase db(file);
  db.ExecSQL("CREATE TABLE IF NOT EXISTS t (k INTEGER PRIMARY KEY, v TEXT)");
  db.ExecSQL("WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
             " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(from + count - 1) +
             ") INSERT INTO t SELECT i, printf('%0*d', 300 + i % 97, i) FROM n");
}

// A connection through the mapping reads what a plain one reads: the mapped pages, pages changed after the
// mapping was made, and pages the file grew by afterwards (read as usual), also for a path with the
// characters a URI gives meanings of its own.
TEST(SharedFileMapTest, AConnectionThroughTheMappingReadsWhatAPlainOneReads) {
  TempEnv env;
  for (const std::string name : {"plain.db3", "a?b#c%20 d&vfs=unix.db3"}) {
    SCOPED_TRACE(name);
    const std::string file = env.path(name).string();
    addRows(file, 1, 200);
    TSharedFileMap map(file);
    ASSERT_TRUE(map.mapped());
    EXPECT_EQ(map.size(), std::filesystem::file_size(file));
    const auto* header = static_cast<const char*>(map.at(0, 16));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(std::memcmp(header, "SQLite format 3", 16), 0);
    EXPECT_EQ(map.at(static_cast<long long>(map.size()) - 1, 2), nullptr);
    EXPECT_EQ(map.at(-1, 1), nullptr);

    {
      TSQLiteDatabase writer(file);
      writer.ExecSQL("UPDATE t SET v = v || 'x' WHERE k % 3 = 0");
    }
    addRows(file, 201, 300);
    ASSERT_GT(std::filesystem::file_size(file), map.size());

    auto conn = map.open();
    conn->ExecSQL("PRAGMA mmap_size=1000000000");
    TSQLiteDatabase plain(file, SQLITE_OPEN_READONLY);
    const std::string expected = plain.GetTableString(kRows);
    EXPECT_EQ(conn->GetTableString(kRows), expected);
    EXPECT_EQ(expected.substr(0, 4), "500 ");
  }
}

TEST(SharedFileMapTest, AnEmptyOrMissingFileIsNotMapped) {
  TempEnv env;
  const std::string empty = env.writeFile("empty.db3", "").string();
  TSharedFileMap none(empty);
  EXPECT_FALSE(none.mapped());
  EXPECT_EQ(none.at(0, 0), nullptr);
  EXPECT_FALSE(TSharedFileMap(env.path("missing.db3").string()).mapped());
}

// The pages of a file of several stretches are entered ahead of the readers on a thread of the map's own: a
// map ended at once stops it before the mapping goes (the sanitizers' builds see a touch after), and one kept
// reads the file's bytes.
TEST(SharedFileMapTest, AMapEndedWhileItsPagesAreEnteredStopsFirst) {
  TempEnv env;
  std::string bytes(size_t{20} << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string file = env.writeFile("large.bin", bytes).string();
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(TSharedFileMap(file).mapped());
  TSharedFileMap map(file);
  ASSERT_EQ(map.size(), bytes.size());
  const auto* mapped = static_cast<const char*>(map.at(0, static_cast<int>(bytes.size())));
  ASSERT_NE(mapped, nullptr);
  EXPECT_EQ(std::memcmp(mapped, bytes.data(), bytes.size()), 0);
}

}  // namespace
}  // namespace hx::test
