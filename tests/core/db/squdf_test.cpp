/*
 * Calls the SQL functions that RegisterUdf adds to a connection through real SELECT statements,
 * and checks MurmurHash2 directly against fixed values. gtest builds a new fixture for each
 * TEST_F, so each starts with its own in-memory database and freshly registered functions. SQL
 * errors reach the tests as ESQLiteException, after which the same connection must still answer.
 */
#include "core/db/squdf.h"

#include <gtest/gtest.h>

#include "core/db/murmurhash2.h"

namespace hx {
namespace {

class SqlFunctionsTest : public ::testing::Test {
 protected:
  // EXPECT rather than ASSERT: the fatal form returns from the function, which a constructor does
  // not allow.
  SqlFunctionsTest() : db(":memory:") { EXPECT_EQ(RegisterUdf(db.DB()), 0); }
  std::string str(const std::string& expr) { return db.GetTableString("SELECT " + expr); }
  int64_t num(const std::string& expr) { return db.GetTableValue("SELECT " + expr); }
  TSQLiteDatabase db;
};

TEST_F(SqlFunctionsTest, Uncz) {
  const std::pair<const char*, const char*> cases[] = {
      {"uncz('  caf\xC3\xA9 ')", "cafe"},
      {"uncz('\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88')", "Zlutoucky kun"},
      {"uncz('\xE6\x97\xA5')", "?"},    // no ASCII counterpart
      {"uncz('a\xFF' || 'b')", "a?b"},  // not UTF-8
      {"uncz(NULL)", ""},
  };
  for (auto [expr, expected] : cases)
    EXPECT_EQ(str(expr), expected) << expr;
  EXPECT_EQ(str("typeof(uncz(NULL))"), "text");
}

TEST_F(SqlFunctionsTest, Gdate) {
  EXPECT_EQ(str("gdate(' 20240131 ')"), "2024-01-31");
  EXPECT_EQ(str("gdate(20240131)"), "2024-01-31");
  // Eight characters are split 4-2-2 even when they are no digits; the seven of the next case come
  // back unchanged.
  EXPECT_EQ(str("gdate('abcdefgh')"), "abcd-ef-gh");
  EXPECT_EQ(str("gdate('2024013')"), "2024013");
  EXPECT_EQ(str("gdate(NULL)"), "");
}

TEST_F(SqlFunctionsTest, Regexp) {
  EXPECT_EQ(num("'GC12AB' REGEXP '^GC[0-9A-Z]+$'"), 1);
  EXPECT_EQ(num("'gc12ab' REGEXP '^GC'"), 0);  // case-sensitive
  // SQLite turns X REGEXP Y into regexp(Y, X), so in the direct call the pattern comes first.
  EXPECT_EQ(num("regexp(' b ', 'abc')"), 1);   // pattern trimmed
  EXPECT_EQ(num("NULL REGEXP '^$'"), 1);       // NULL subject reads as empty text
  EXPECT_EQ(num("'x' REGEXP '^$'"), 0);
  // Against a table: the compiled pattern is reused row by row.
  db.ExecSQL("CREATE TABLE t (s)");
  for (const char* s : {"GC1", "OC2", "GC3", "TB4"}) {
    db.AddParamText(":s", s);
    db.ExecSQL("INSERT INTO t VALUES (:s)");
  }
  EXPECT_EQ(num("count(*) FROM t WHERE s REGEXP '^GC'"), 2);
}

TEST_F(SqlFunctionsTest, BadPatternIsAnSqlErrorAndTheConnectionStaysUsable) {
  try {
    db.GetTableValue("SELECT 'a' REGEXP '('");
    FAIL() << "no error";
  } catch (const ESQLiteException& e) {
    EXPECT_NE(std::string(e.what()).find("regexp: missing closing parenthesis"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(num("1"), 1);
}

TEST_F(SqlFunctionsTest, ZlibRoundTripAndBadData) {
  EXPECT_EQ(str("unzlib(dozlib('caf\xC3\xA9 long text'))"), "caf\xC3\xA9 long text");
  EXPECT_EQ(str("typeof(dozlib('x'))"), "text");
  EXPECT_EQ(str("hex(substr(dozlib('x'), 1, 2))"), "789C");  // zlib header at the default level
  EXPECT_EQ(str("unzlib('')"), "");
  EXPECT_EQ(str("unzlib(dozlib(''))"), "");
  // The explicit length keeps all three bytes: built from the literal alone, the string would end
  // at the leading NUL and be empty.
  EXPECT_EQ(str("unzlib(dozlib(x'00FF00'))"), std::string("\0\xFF\0", 3));
  EXPECT_THROW(db.GetTableString("SELECT unzlib('not zlib')"), ESQLiteException);
  // The cut leaves the zlib header intact and ends the stream early, unlike the case above, which
  // has no valid header.
  EXPECT_THROW(db.GetTableString("SELECT unzlib(substr(dozlib('truncated text here'), 1, 6))"),
               ESQLiteException);
  EXPECT_EQ(num("1"), 1);
}

// The hash takes four bytes at a time, which leaves a tail of 3 for "abc", 0 for "abcd", 1 for
// "abcde" and 2 for "abcdef".
TEST(MurmurHash2Test, KnownValues) {
  // Every tail length, and bytes above 0x7F taken unsigned.
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 0u},
      {"abc", 1920975550u},
      {"abcd", 3787489086u},
      {"abcde", 3506799353u},
      {"abcdef", 4274572172u},
      {"\xFF\xFE\xFD", 3444159956u},
      {"caf\xC3\xA9", 2190560668u},
  };
  for (auto [text, hash] : cases)
    EXPECT_EQ(MurmurHash2(text), hash) << text;
}

}  // namespace
}  // namespace hx
