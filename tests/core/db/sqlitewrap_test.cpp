#include "core/db/sqlitewrap.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/db/squdf.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const ESQLiteException& e) {
    return e.what();
  }
  return "<no exception>";
}

class SQLiteWrapTest : public ::testing::Test {
 protected:
  SQLiteWrapTest() : db(":memory:") { db.ExecSQL("CREATE TABLE t (a, b)"); }
  int64_t count(const std::string& where = "") {
    return db.GetTableValue("SELECT count(*) FROM t" + (where.empty() ? "" : " WHERE " + where));
  }
  TSQLiteDatabase db;
};

TEST(SQLiteErrorTypeTest, NamesKnownCodesAndQuotesUnknownOnes) {
  const std::pair<int, const char*> cases[] = {
      {0, "SQLITE_OK"},
      {5, "SQLITE_BUSY"},
      {26, "SQLITE_NOTADB"},
      {101, "SQLITE_DONE"},
      {266, "SQLITE_IOERR_READ"},
      {782, "SQLITE_CANTOPEN_FULLPATH"},
      {5898, "SQLITE_IOERR_DELETE_NOENT"},
      {27, "Unknown SQLite Error Code \"27\""},
      {2067, "Unknown SQLite Error Code \"2067\""},
  };
  for (auto [code, name] : cases)
    EXPECT_EQ(SQLiteErrorType(code), name) << code;
}

TEST_F(SQLiteWrapTest, ErrorMessagesHaveTheFixedForm) {
  // Preparation failure; the SQL's percent signs doubled.
  EXPECT_EQ(
      messageOf([&] { db.ExecSQL("SELECT * FROM nosuch WHERE a LIKE '%x'"); }),
      "Error executing SQL\r\nSQLITE_ERROR [1]: no such table: nosuch\r\nSELECT * FROM nosuch WHERE a LIKE "
      "'%%x'");
  // Step failure with an extended code outside the named list.
  db.ExecSQL("CREATE TABLE u (a UNIQUE)");
  db.ExecSQL("INSERT INTO u VALUES (1)");
  EXPECT_EQ(
      messageOf([&] { db.ExecSQL("INSERT INTO u VALUES (1)"); }),
      "Error executing SQL statement\r\nUnknown SQLite Error Code \"2067\" [2067]: UNIQUE constraint failed: "
      "u.a\r\nINSERT INTO u VALUES (1)");
  // Failure while reading rows.
  EXPECT_EQ(messageOf([&] { db.GetTable("SELECT abs(-9223372036854775807 - 1)"); }),
            "Could not retrieve data\r\nSQLITE_ERROR [1]: integer overflow\r\nSELECT "
            "abs(-9223372036854775807 - 1)");
}

TEST(SQLiteOpenTest, FailedOpenNamesTheFileAndLeavesNoConnection) {
  test::TempEnv env;
  std::string file = (env.root() / "missing-dir" / "x.db3").string();
  std::string msg = messageOf([&] { TSQLiteDatabase db(file); });
  EXPECT_EQ(msg.rfind("Failed to open database\r\nSQLITE_CANTOPEN [14]: ", 0), 0u) << msg;
  EXPECT_EQ(msg.substr(msg.size() - file.size()), file);
}

TEST_F(SQLiteWrapTest, EmptyAndCommentOnlyTextRunNothing) {
  db.AddParamInt(":a", 1);
  EXPECT_NO_THROW(db.ExecSQL(""));
  EXPECT_NO_THROW(db.ExecSQL("-- only a comment"));
  EXPECT_TRUE(db.Params().empty());
  auto t = db.GetTable("");
  EXPECT_TRUE(t->Eof());
  EXPECT_EQ(t->ColCount(), 0u);
  EXPECT_EQ(messageOf([&] { t->FieldIndex("Key"); }), "Field Key Not found. Empty dataset");
}

TEST_F(SQLiteWrapTest, ExecSQLRunsOnlyTheFirstStatement) {
  db.ExecSQL("INSERT INTO t VALUES (1, 2)");
  db.ExecSQL("SELECT * FROM t; DELETE FROM t");
  EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteWrapTest, QueuedParametersAreConsumedByTheNextStatement) {
  db.AddParamInt(":a", 1);
  db.AddParamText(":b", "first");
  db.AddParamText(":b", "second");  // queued twice: the later wins
  db.AddParamNull(":absent");       // not in the statement: dropped silently
  db.AddParamText("", "x");
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  EXPECT_TRUE(db.Params().empty());
  EXPECT_EQ(db.GetTableString("SELECT b FROM t WHERE a=1"), "second");
  // Queued in another order than the statement names them.
  db.AddParamText(":b", "reversed");
  db.AddParamInt(":a", 5);
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  EXPECT_EQ(db.GetTableString("SELECT b FROM t WHERE a=5"), "reversed");

  // A transaction statement consumes the queue too.
  db.AddParamInt(":a", 2);
  db.Start("");
  EXPECT_TRUE(db.Params().empty());
  db.Commit("");

  // A statement that fails to prepare leaves the queue; one that fails to step has consumed it.
  db.AddParamInt(":a", 3);
  EXPECT_THROW(db.ExecSQL("INSERT INTO nosuch VALUES (:a)"), ESQLiteException);
  EXPECT_EQ(db.Params().size(), 1u);
  db.ExecSQL("CREATE TABLE u (a NOT NULL)");
  db.ParamsClear();
  db.AddParamNull(":a");
  EXPECT_THROW(db.ExecSQL("INSERT INTO u VALUES (:a)"), ESQLiteException);
  EXPECT_TRUE(db.Params().empty());

  // A prepared-only table leaves the queue alone.
  db.AddParamInt(":a", 1);
  auto t = db.GetTable("SELECT b FROM t WHERE a=:a", true);
  EXPECT_EQ(db.Params().size(), 1u);
}

TEST_F(SQLiteWrapTest, RepeatedStatementsStartFresh) {
  // No binding carries over from an earlier run of the same text.
  db.AddParamInt(":a", 1);
  db.AddParamInt(":b", 2);
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  db.AddParamInt(":a", 3);
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  EXPECT_EQ(count("a=3 AND b IS NULL"), 1);
  // A schema change is seen by the next run: the statement is prepared anew and fails as a preparation.
  db.ExecSQL("CREATE TABLE u (x)");
  db.ExecSQL("INSERT INTO u VALUES (1)");
  db.ExecSQL("DROP TABLE u");
  db.ExecSQL("CREATE TABLE u (x, y)");
  EXPECT_EQ(
      messageOf([&] { db.ExecSQL("INSERT INTO u VALUES (1)"); }),
      "Error executing SQL\r\nSQLITE_ERROR [1]: table u has 2 columns but 1 values were supplied\r\nINSERT "
      "INTO u VALUES (1)");
}

// A kept statement remembers where each queued name was found; runs that queue the names in another order, or
// other names at the same places, must still bind each value to its own parameter.
TEST_F(SQLiteWrapTest, AKeptStatementBindsByNameWhateverTheOrderOfTheQueue) {
  const std::string insert = "INSERT INTO t VALUES (:a, :b)";
  struct Run {
    std::vector<std::pair<std::string, int>> queue;
    const char* row;  // a || '/' || b of the row stored
  };
  const Run runs[] = {
      {{{":a", 1}, {":b", 2}}, "1/2"},
      {{{":b", 4}, {":a", 3}}, "3/4"},
      {{{":b", 6}, {":nosuch", 0}, {":a", 5}}, "5/6"},
      {{{":nosuch", 0}, {":a", 7}, {":b", 8}}, "7/8"},
      {{{":a", 9}, {":b", 10}}, "9/10"},
  };
  for (const Run& run : runs) {
    for (const auto& [name, value] : run.queue)
      db.AddParamInt(name, value);
    db.ExecSQL(insert);
  }
  std::vector<std::string> rows;
  db.GetTableStrings("SELECT a || '/' || b FROM t ORDER BY rowid", rows);
  std::vector<std::string> expected;
  for (const Run& run : runs)
    expected.push_back(run.row);
  EXPECT_EQ(rows, expected);
  // The same for a query's statement.
  for (const Run& run : runs) {
    auto parts = std::string(run.row);
    db.AddParamInt(":b", std::stoi(parts.substr(parts.find('/') + 1)));
    db.AddParamInt(":a", std::stoi(parts));
    auto q = db.GetTable("SELECT count(*) FROM t WHERE a = :a AND b = :b");
    EXPECT_EQ(q->FieldAsInteger(0), 1) << run.row;
  }
  // Kept texts alike in length and ends, different in the middle, are different statements.
  const std::string head = "SELECT count(*)" + std::string(30, ' '), tail = std::string(30, ' ');
  for (int round = 0; round < 2; ++round)
    for (int a : {1, 2, 3})
      EXPECT_EQ(db.GetTableValue(head + "FROM t WHERE a = " + std::to_string(a) + tail), a % 2) << a;
}

// Queued values are bound where the queue keeps them: they must not depend on the caller's strings, and a
// parameter bound at one run and left out at the next must read as NULL, never as the old value.
TEST_F(SQLiteWrapTest, QueuedValuesOutliveTheirSourcesAndNothingCarriesOver) {
  {
    auto text = std::make_unique<std::string>(100, 'x');  // beyond any small-string buffer
    auto blob = std::make_unique<std::string>("\x00\x01raw", 5);
    db.AddParamText(":a", *text);
    db.AddParamBlobText(":b", *blob);
    text.reset();
    blob.reset();
  }
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  EXPECT_EQ(count("a = printf('%.*c', 100, 'x') AND hex(b) = '0001726177'"), 1);

  // A query's own values stay readable while it is open and other statements run.
  db.AddParamText(":a", std::string(100, 'x'));
  auto open = db.GetTable("SELECT b FROM t WHERE a = :a");
  for (int i = 0; i < 3; ++i) {
    db.AddParamText(":a", std::string(100, 'y'));
    db.AddParamText(":b", std::string(200, 'z'));
    db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  }
  open->Reset();
  ASSERT_TRUE(open->Next());
  EXPECT_EQ(open->FieldAsBlobText(0), std::string("\x00\x01raw", 5));
  open.reset();

  // Bound at one run, left unbound at the next, of a kept statement and of a kept query.
  db.ExecSQL("DELETE FROM t");
  db.AddParamText(":a", std::string(50, 'a'));
  db.AddParamText(":b", std::string(50, 'b'));
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  db.AddParamText(":a", "second");
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  EXPECT_EQ(count("a = 'second' AND b IS NULL"), 1);
  db.AddParamText(":a", "third");
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  for (bool bound : {true, false}) {
    if (bound)
      db.AddParamText(":b", std::string(50, 'b'));
    auto q = db.GetTable("SELECT count(*) FROM t WHERE b IS :b");
    EXPECT_EQ(q->FieldAsInteger(0), bound ? 1 : 2) << bound;
  }
}

// A borrowed text is bound where it lies, beside copied values of the same queue, at each run of a kept
// statement; the empty one stores '' (not NULL), and the next run binds the text it is given then.
TEST_F(SQLiteWrapTest, ABorrowedTextIsStoredAsItStandsAtTheRun) {
  std::string text(300, 'q');
  for (const std::string& value : {text, std::string(), std::string("short")}) {
    std::string kept = value;
    db.AddParamText(":a", "copied");
    db.AddParamTextBorrowed(":b", kept);
    db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
    kept.assign(kept.size(), '!');  // changed after the run: the row keeps what was bound
  }
  EXPECT_EQ(count("a = 'copied' AND b = printf('%.*c', 300, 'q')"), 1);
  EXPECT_EQ(count("a = 'copied' AND b = ''"), 1);
  EXPECT_EQ(count("a = 'copied' AND b = 'short'"), 1);
  EXPECT_EQ(count("b LIKE '%!%' OR b IS NULL"), 0);
}

// A kept statement keeps its values between runs: a run that leaves a parameter out must still see NULL
// there, also when its queue has as many entries as the statement has parameters, and a query that binds its
// own values must not start with the queue's of an earlier run.
TEST_F(SQLiteWrapTest, AParameterLeftOutOfARunReadsAsNull) {
  const std::string insert = "INSERT INTO t VALUES (:a, :b)";
  const std::vector<std::pair<std::string, int>> full = {{":a", 1}, {":b", 2}};
  const std::vector<std::vector<std::pair<std::string, int>>> partial = {
      {{":a", 3}, {":a", 4}},       // the same name twice
      {{":a", 5}, {":nosuch", 6}},  // a name the statement does not have
      {{"", 7}, {":a", 8}},         // an empty name
      {},                           // nothing queued
  };
  for (const auto& queue : partial) {
    for (const auto& [name, value] : full)
      db.AddParamInt(name, value);
    db.ExecSQL(insert);
    for (const auto& [name, value] : queue)
      db.AddParamInt(name, value);
    db.ExecSQL(insert);
  }
  std::vector<std::string> rows;
  db.GetTableStrings("SELECT ifnull(a, 'null') || '/' || ifnull(b, 'null') FROM t ORDER BY rowid", rows);
  EXPECT_EQ(rows, (std::vector<std::string>{"1/2", "4/null", "1/2", "5/null", "1/2", "8/null", "1/2",
                                            "null/null"}));

  db.ExecSQL("INSERT INTO t VALUES (1, 2)");  // five rows of b = 2, four of NULL
  const std::string query = "SELECT count(*) FROM t WHERE b IS :b";
  db.AddParamInt(":b", 2);
  EXPECT_EQ(db.GetTable(query)->FieldAsInteger(0), 5);
  auto own = db.GetTable(query, true);
  ASSERT_TRUE(own->Next());
  EXPECT_EQ(own->FieldAsInteger(0), 4);
  own->Reset();
  own->AddParamInt(":b", 2);
  ASSERT_TRUE(own->Next());
  EXPECT_EQ(own->FieldAsInteger(0), 5);
  own.reset();
  EXPECT_EQ(db.GetTable(query)->FieldAsInteger(0), 4);  // not the table's own value
}

TEST(SQLiteLockTest, SelectThroughExecSQLHoldsNoLock) {
  test::TempEnv env;
  std::string file = (env.root() / "lock.db3").string();
  TSQLiteDatabase reader(file);
  reader.ExecSQL("CREATE TABLE t (a)");
  reader.ExecSQL("INSERT INTO t VALUES (1)");
  reader.ExecSQL("INSERT INTO t VALUES (2)");
  reader.ExecSQL("SELECT * FROM t");  // stops on its first row
  TSQLiteDatabase writer(file);
  EXPECT_NO_THROW(writer.ExecSQL("INSERT INTO t VALUES (3)"));
}

// A script may free a connection, or switch the cache database, while tables of it are still open: the close
// ends their statements, so the file is free for others at once, and the tables read as ended.
TEST(SQLiteLockTest, ClosingEndsTheTablesStillOpen) {
  test::TempEnv env;
  std::string file = (env.root() / "open.db3").string();
  auto db = std::make_unique<TSQLiteDatabase>(file);
  db->ExecSQL("CREATE TABLE t (a)");
  db->ExecSQL("INSERT INTO t VALUES (1)");
  db->ExecSQL("INSERT INTO t VALUES (2)");
  auto reading = db->GetTable("SELECT a FROM t");  // holds the read lock on its first row
  auto prepared = db->GetTable("SELECT a FROM t WHERE a > :a", true);
  auto done = db->GetTable("SELECT a FROM t WHERE 0");
  done.reset();  // a table freed before the close leaves the others listed
  TSQLiteDatabase writer(file);
  writer.SetTimeout(0);
  EXPECT_THROW(writer.ExecSQL("BEGIN EXCLUSIVE"), ESQLiteException);

  db.reset();
  EXPECT_NO_THROW(writer.ExecSQL("BEGIN EXCLUSIVE"));
  writer.ExecSQL("COMMIT");
  for (TSQLiteTable* t : {reading.get(), prepared.get()}) {
    EXPECT_FALSE(t->DatabaseAlive());
    EXPECT_FALSE(t->Next());
    EXPECT_TRUE(t->Eof());
  }
}

// Another instance importing holds the write lock: a connection waits for it a while, then fails with a
// message that says why, and works again once the lock is gone.
TEST(SQLiteLockTest, AWriterWaitsForAnotherConnectionThenFailsClearly) {
  test::TempEnv env;
  std::string file = (env.root() / "busy.db3").string();
  TSQLiteDatabase holder(file);
  holder.ExecSQL("CREATE TABLE t (a)");
  holder.Start("", "IMMEDIATE");
  holder.ExecSQL("INSERT INTO t VALUES (1)");
  TSQLiteDatabase other(file);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    holder.Commit("");
  });
  EXPECT_NO_THROW(other.ExecSQL("INSERT INTO t VALUES (2)"));  // without a wait this fails at once
  release.join();

  holder.Start("", "IMMEDIATE");
  other.SetTimeout(50);
  int code = 0;
  std::string msg;
  try {
    other.ExecSQL("INSERT INTO t VALUES (3)");
  } catch (const ESQLiteException& e) {
    code = e.code();
    msg = e.what();
  }
  EXPECT_EQ(code & 0xff, SQLITE_BUSY) << msg;
  EXPECT_NE(msg.find("in use by another program"), std::string::npos) << msg;
  holder.Commit("");
  other.ExecSQL("INSERT INTO t VALUES (3)");
  EXPECT_EQ(other.GetTableValue("SELECT count(*) FROM t"), 3);
}

TEST(SQLiteKeptStatementTest, FieldNamesFollowASchemaChangedByAnotherConnection) {
  // A kept "SELECT *" is prepared again by SQLite after another connection changed the table; the names the
  // layer kept with it must not outlive that, whether the column count changed or only a name.
  struct Change {
    const char* sql;
    const char* column;
  };
  for (const Change& change :
       {Change{"ALTER TABLE t ADD COLUMN c", "C"}, Change{"ALTER TABLE t RENAME COLUMN b TO bb", "BB"}}) {
    test::TempEnv env;
    std::string file = (env.root() / "schema.db3").string();
    TSQLiteDatabase db(file);
    db.ExecSQL("CREATE TABLE t (a, b)");
    db.ExecSQL("INSERT INTO t (a, b) VALUES (1, 2)");
    db.GetTable("SELECT * FROM t");
    {
      TSQLiteDatabase other(file);
      other.ExecSQL(change.sql);
    }
    db.GetTable("SELECT * FROM t");  // SQLite prepares it again while stepping
    auto t = db.GetTable("SELECT * FROM t");
    EXPECT_EQ(t->FieldIndex(change.column), t->ColCount() - 1) << change.sql;
    EXPECT_EQ(t->FieldIndex("a"), 0) << change.sql;
  }
}

// Another connection (another instance upgrading the file) rebuilt the table with its columns in another
// order: the very first query after that must already read each name from its new place, whether its text was
// run before or not. SQLite only sees the change when the statement first steps.
TEST(SQLiteKeptStatementTest, TheFirstQueryAfterAnotherConnectionsSchemaChangeFindsFieldsByTheirNewNames) {
  test::TempEnv env;
  const std::string file = (env.root() / "rebuilt.db3").string();
  TSQLiteDatabase db(file);
  db.ExecSQL("CREATE TABLE t (a, b)");
  db.ExecSQL("INSERT INTO t (a, b) VALUES ('A', 'B')");
  EXPECT_EQ(db.GetTable("SELECT * FROM t")->FieldByName("b"), "B");
  {
    TSQLiteDatabase other(file);
    other.ExecSQL("CREATE TABLE n (c, b, a)");
    other.ExecSQL("INSERT INTO n (c, b, a) SELECT 'C', b, a FROM t");
    other.ExecSQL("DROP TABLE t");
    other.ExecSQL("ALTER TABLE n RENAME TO t");
  }
  for (const char* sql : {"SELECT * FROM t", "SELECT * FROM t WHERE 1"}) {  // run before; never run
    auto t = db.GetTable(sql);
    ASSERT_FALSE(t->Eof()) << sql;
    EXPECT_EQ(t->ColCount(), 3u) << sql;
    EXPECT_EQ(t->FieldByName("a"), "A") << sql;
    EXPECT_EQ(t->FieldByName("b"), "B") << sql;
    EXPECT_EQ(t->FieldByName("c"), "C") << sql;
  }
}

TEST_F(SQLiteWrapTest, ParameterTypesAndEmptyValues) {
  db.AddParamInt(":a", 1);
  db.AddParamText(":b", "");
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  db.AddParamFloat(":a", 2.5);
  db.AddParamBlobPtr(":b", nullptr, 0);
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  std::istringstream stream("abcdef");
  db.AddParamInt(":a", 3);
  db.AddParamBlob(":b", stream, 100);  // only the bytes actually read
  db.ExecSQL("INSERT INTO t VALUES (:a, :b)");
  EXPECT_EQ(db.GetTableString("SELECT typeof(b) || length(b) FROM t WHERE a=1"), "text0");
  EXPECT_EQ(db.GetTableString("SELECT typeof(a) || typeof(b) || length(b) FROM t WHERE a=2.5"), "realblob0");
  EXPECT_EQ(db.GetTableString("SELECT b FROM t WHERE a=3"), "abcdef");
}

// A value SQLite refuses to take (here longer than the connection allows) fails the statement: it is never
// stored as NULL in its place.
TEST_F(SQLiteWrapTest, AValueThatCannotBeBoundFailsTheStatement) {
  sqlite3_limit(db.DB(), SQLITE_LIMIT_LENGTH, 100);
  const std::string big(200, 'x');
  db.AddParamInt(":a", 1);
  db.AddParamText(":b", big);
  EXPECT_THROW(db.ExecSQL("INSERT INTO t VALUES (:a, :b)"), ESQLiteException);
  db.AddParamBlobText(":b", big);
  EXPECT_THROW(db.ExecSQL("INSERT INTO t VALUES (2, :b)"), ESQLiteException);
  auto t = db.GetTable("INSERT INTO t VALUES (3, :b)", true);
  EXPECT_THROW(t->AddParamText(":b", big), ESQLiteException);
  EXPECT_THROW(t->AddParamBlobText(":b", big), ESQLiteException);
  t.reset();
  EXPECT_EQ(count(), 0);
  db.ExecSQL("INSERT INTO t VALUES (4, 'fine')");  // the connection goes on
  EXPECT_EQ(count(), 1);
}

TEST_F(SQLiteWrapTest, ReadingFields) {
  db.ExecSQL("INSERT INTO t VALUES (NULL, 'caf\xC3\xA9')");
  EXPECT_EQ(db.GetTableValue("SELECT a FROM t WHERE a=99"), 0);
  EXPECT_EQ(db.GetTableString("SELECT b FROM t WHERE a=99"), "");
  EXPECT_EQ(db.GetTableString("SELECT a FROM t"), "");
  auto t = db.GetTable("SELECT a AS First, b FROM t");
  EXPECT_EQ(t->Row(), 1u);
  EXPECT_EQ(t->Columns(0), "FIRST");
  EXPECT_EQ(t->FieldIndex("first"), 0);
  EXPECT_TRUE(t->FieldIsNull(0));
  EXPECT_EQ(t->FieldAsInteger(0), 0);
  // The stored UTF-8 bytes, one character a byte.
  EXPECT_EQ(t->FieldByName("B"), "caf\xC3\xA9");
  EXPECT_EQ(t->FieldByName("B").size(), 5u);
  EXPECT_EQ(messageOf([&] { t->FieldIndex("c"); }), "Field not found in dataset: c");
  EXPECT_FALSE(t->Next());
  EXPECT_TRUE(t->Eof());
}

// Qt sets the user's locale for the C library: a Turkish one upper-cases no "i" to "I", so field names must
// be compared by their ASCII letters, as the program writes them, whatever the locale.
TEST_F(SQLiteWrapTest, FieldNamesAreFoundWhateverTheUsersLocale) {
  test::TempEnv env;
  const std::filesystem::path locales = env.path("locales/x").parent_path();
  const std::string make =
      "localedef -i tr_TR -f UTF-8 '" + (locales / "tr_TR.UTF-8").string() + "' 2>/dev/null";
  struct Restore {
    std::string locale = std::setlocale(LC_ALL, nullptr);
    ~Restore() {
      std::setlocale(LC_ALL, locale.c_str());
      unsetenv("LOCPATH");
    }
  } restore;
  setenv("LOCPATH", locales.c_str(), 1);
  if (std::system(make.c_str()) != 0 || !std::setlocale(LC_ALL, "tr_TR.UTF-8"))
    GTEST_SKIP() << "no Turkish locale can be made here";
  ASSERT_NE(std::toupper('i'), 'I');  // what makes the locale a test
  db.ExecSQL("INSERT INTO t VALUES (1, 'x')");
  auto t = db.GetTable("SELECT a AS id, b AS title FROM t");
  EXPECT_EQ(t->Columns(0), "ID");
  EXPECT_EQ(t->FieldIndex("id"), 0);
  EXPECT_EQ(t->FieldIndex("TITLE"), 1);
}

TEST_F(SQLiteWrapTest, QueriesOfTheSameTextStartFreshAndFindFieldsByName) {
  db.ExecSQL("INSERT INTO t VALUES (1, 'x')");
  db.ExecSQL("INSERT INTO t VALUES (2, 'y')");
  // A finished query's statement serves the next query of the same text: no binding, no row carries over.
  for (int a : {2, 1}) {
    db.AddParamInt(":a", a);
    auto t = db.GetTable("SELECT b, a, b AS a FROM t WHERE a = :a");
    ASSERT_FALSE(t->Eof());
    EXPECT_EQ(t->FieldAsInteger(1), a);
    // Names looked up out of order, and a repeated name, give the first column of that name.
    EXPECT_EQ(t->FieldIndex("b"), 0);
    EXPECT_EQ(t->FieldIndex("A"), 1);
    EXPECT_EQ(t->FieldIndex("b"), 0);
    EXPECT_EQ(t->FieldIndex("a"), 1);
  }
  {
    auto t = db.GetTable("SELECT b, a, b AS a FROM t WHERE a = :a");
    EXPECT_TRUE(t->Eof());  // the parameter is unbound now
  }
  // Two open queries of one text each have their own statement.
  auto outer = db.GetTable("SELECT a FROM t ORDER BY a");
  auto inner = db.GetTable("SELECT a FROM t ORDER BY a");
  ASSERT_TRUE(inner->Next());
  EXPECT_EQ(outer->FieldAsInteger(0), 1);
  EXPECT_EQ(inner->FieldAsInteger(0), 2);
}

TEST_F(SQLiteWrapTest, PreparedTableIsReusedWithItsOwnBindings) {
  for (int i = 1; i <= 3; ++i)
    db.ExecSQL("INSERT INTO t VALUES (" + std::to_string(i) + ", 'v" + std::to_string(i) + "')");
  auto t = db.GetTable("SELECT b FROM t WHERE a >= :min ORDER BY a", true);
  t->AddParamInt(":min", 2);
  t->AddParamInt(":nosuch", 9);  // ignored
  ASSERT_TRUE(t->Next());
  EXPECT_EQ(t->FieldAsString(0), "v2");
  t->Reset();
  ASSERT_TRUE(t->Next());  // bindings stay after Reset
  EXPECT_EQ(t->FieldAsString(0), "v2");
  t->Reset();
  t->ParamsClear();  // NULL: no row matches
  EXPECT_FALSE(t->Next());
}

TEST_F(SQLiteWrapTest, SavepointsAndTransactions) {
  db.Start("sp");
  db.ExecSQL("INSERT INTO t VALUES (1, 1)");
  db.Rollback("sp");
  EXPECT_TRUE(db.InTransaction());  // the savepoint stays open
  EXPECT_EQ(count(), 0);
  db.ExecSQL("INSERT INTO t VALUES (2, 2)");
  db.Commit("sp");
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(count(), 1);

  db.Start("", "IMMEDIATE");
  EXPECT_TRUE(db.InTransaction());
  db.Rollback("");
  EXPECT_FALSE(db.InTransaction());
}

TEST_F(SQLiteWrapTest, GuardsUndoWorkLeftWithoutCommit) {
  try {
    TTransactionGuard t(db);
    db.ExecSQL("INSERT INTO t VALUES (1, 1)");
    {
      TSavepointGuard sp(db, "inner");
      db.ExecSQL("INSERT INTO t VALUES (2, 2)");
      throw std::runtime_error("fail");
    }
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(count(), 0);

  TTransactionGuard t(db);
  db.ExecSQL("INSERT INTO t VALUES (1, 1)");
  {
    TSavepointGuard sp(db, "inner");
    db.ExecSQL("INSERT INTO t VALUES (2, 2)");
  }  // inner work undone, outer transaction still open
  EXPECT_TRUE(db.InTransaction());
  t.commit();
  EXPECT_EQ(count(), 1);
}

// A deferred foreign key makes the final COMMIT or RELEASE fail, as a full disk does: no guard may swallow
// that failure, and none may leave the work half stored or the transaction open.
TEST_F(SQLiteWrapTest, AFailedCommitOrReleaseIsThrownAndLeavesNothingStored) {
  db.ExecSQL("PRAGMA foreign_keys=ON");
  db.ExecSQL("CREATE TABLE p (id INTEGER PRIMARY KEY)");
  db.ExecSQL("CREATE TABLE c (x REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)");
  auto orphan = [&] {
    db.ExecSQL("INSERT INTO t VALUES (1, 1)");
    db.ExecSQL("INSERT INTO c VALUES (7)");
  };
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"transaction commit",
       [&] {
         TTransactionGuard g(db);
         orphan();
         g.commit();
       }},
      {"savepoint release",
       [&] {
         TSavepointGuard g(db, "sp");
         orphan();
         g.release();
       }},
      {"release guard, explicit",
       [&] {
         TReleaseGuard g(db, "rg");
         orphan();
         g.release();
       }},
      {"release guard, at the end of the scope",
       [&] {
         TReleaseGuard g(db, "rg");
         orphan();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.run(), ESQLiteException);
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM c"), 0);
  }

  // While another error is on its way, the guard ends the work quietly and that error is the one seen.
  EXPECT_THROW(
      {
        TReleaseGuard g(db, "rg");
        orphan();
        throw std::runtime_error("the first error");
      },
      std::runtime_error);
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(count(), 0);
}

TEST_F(SQLiteWrapTest, AReleaseGuardKeepsTheWorkDoneBeforeAFailure) {
  EXPECT_THROW(
      {
        TReleaseGuard g(db, "rg");
        db.ExecSQL("INSERT INTO t VALUES (1, 1)");
        db.ExecSQL("INSERT INTO nosuch VALUES (1)");
      },
      ESQLiteException);
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(count(), 1);

  // Inside an open transaction it opens nothing when asked so: the caller's transaction decides.
  TTransactionGuard t(db);
  {
    TReleaseGuard g(db, "rg", true);
    db.ExecSQL("INSERT INTO t VALUES (2, 2)");
  }
  EXPECT_TRUE(db.InTransaction());
  // Left without commit: rolled back.
}

// A read batch holds one read transaction across its statements and lets it go for the events' test, whose
// handlers may write (here: another connection, and a transaction of the same connection).
TEST(SQLiteReadBatchTest, HoldsOneReadTransactionAndEndsItForTheEventsTest) {
  test::TempEnv env;
  const std::string file = (env.root() / "batch.db3").string();
  TSQLiteDatabase db(file);
  db.ExecSQL("CREATE TABLE t (a)");
  TSQLiteDatabase other(file);
  other.ExecSQL("PRAGMA busy_timeout=0");
  {
    TReadBatch reads(db);
    EXPECT_TRUE(db.InTransaction());
    EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t"), 0);
    // The read lock is held between statements: a writer elsewhere must wait.
    EXPECT_THROW(other.ExecSQL("INSERT INTO t VALUES (1)"), ESQLiteException);
    const bool answer = reads.outside([&] {
      EXPECT_FALSE(db.InTransaction());
      other.ExecSQL("INSERT INTO t VALUES (2)");
      TTransactionGuard g(db);
      db.ExecSQL("INSERT INTO t VALUES (3)");
      g.commit();
      return true;
    });
    EXPECT_TRUE(answer);
    EXPECT_TRUE(db.InTransaction());
    EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t"), 2);
  }
  EXPECT_FALSE(db.InTransaction());
  other.ExecSQL("INSERT INTO t VALUES (4)");

  // Inside the caller's transaction it opens and ends nothing.
  TTransactionGuard t(db);
  db.ExecSQL("INSERT INTO t VALUES (5)");
  {
    TReadBatch reads(db);
    reads.pause();
    EXPECT_TRUE(db.InTransaction());
  }
  EXPECT_TRUE(db.InTransaction());
  t.commit();
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t"), 4);
}

// A file too small for a large row: SQLite answers SQLITE_FULL and, for a statement without a statement
// journal, rolls the whole transaction back by itself. Leaving a guard then must not add "no transaction is
// active", and a commit must report the full disk, since nothing was stored.
TEST(SQLiteGuardFullDiskTest, AGuardSQLiteRolledBackReportsTheRealFailure) {
  test::TempEnv env;
  const std::string file = (env.root() / "full.db3").string();
  TSQLiteDatabase db(file);
  db.ExecSQL("CREATE TABLE t (a)");
  db.ExecSQL("PRAGMA max_page_count=20");
  auto fillUp = [&] {
    db.ExecSQL("INSERT INTO t VALUES (1)");
    try {
      db.ExecSQL("INSERT INTO t VALUES (randomblob(200000))");
    } catch (const ESQLiteException& e) {
      EXPECT_EQ(e.code(), SQLITE_FULL) << e.what();
      EXPECT_FALSE(db.InTransaction());
      throw;
    }
    ADD_FAILURE() << "the file did not fill up";
  };
  auto leaveCaught = [&](auto& guard, bool finish) {
    try {
      fillUp();
    } catch (const ESQLiteException&) {
    }
    if (finish) {
      if constexpr (requires { guard.commit(); })
        guard.commit();
      else
        guard.release();
    }
  };
  struct Case {
    const char* what;
    std::function<void()> run;
    bool throws;  // the full disk reaches the caller at the end of the scope
  };
  const Case cases[] = {
      {"transaction left",
       [&] {
         TTransactionGuard g(db);
         leaveCaught(g, false);
       },
       false},
      {"transaction committed",
       [&] {
         TTransactionGuard g(db);
         leaveCaught(g, true);
       },
       true},
      {"savepoint left",
       [&] {
         TSavepointGuard g(db, "sp");
         leaveCaught(g, false);
       },
       false},
      {"savepoint released",
       [&] {
         TSavepointGuard g(db, "sp");
         leaveCaught(g, true);
       },
       true},
      {"release guard left",
       [&] {
         TReleaseGuard g(db, "rg");
         leaveCaught(g, false);
       },
       true},
      {"savepoint inside a transaction",
       [&] {
         TTransactionGuard t(db);
         {
           TSavepointGuard g(db, "sp");
           leaveCaught(g, false);
         }
       },
       false},
      {"full disk on its way",
       [&] {
         TReleaseGuard g(db, "rg");
         fillUp();
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string msg = messageOf(c.run);
    if (c.throws)
      EXPECT_NE(msg.find("database or disk is full"), std::string::npos) << msg;
    else
      EXPECT_EQ(msg, "<no exception>");
    EXPECT_EQ(msg.find("no transaction is active"), std::string::npos) << msg;
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM t"), 0);
  }

  // The sqlite3 shell, given the same work, finds no transaction left to roll back either.
  const std::string cmd =
      "printf 'PRAGMA max_page_count=20;\\nBEGIN;\\nINSERT INTO t VALUES (1);\\n"
      "INSERT INTO t VALUES (randomblob(200000));\\nROLLBACK;\\n' | sqlite3 '" +
      file + "' 2>&1";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p))
      out.append(buf, n);
    pclose(p);
  }
  EXPECT_NE(out.find("database or disk is full"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot rollback - no transaction is active"), std::string::npos) << out;
}

TEST_F(SQLiteWrapTest, TraceReportsStatementsAndBoundParameters) {
  std::vector<std::string> lines;
  db.SetOnQuery([&](TSQLiteDatabase& sender, const std::string& sql) {
    EXPECT_EQ(&sender, &db);
    lines.push_back(sql);
  });
  db.AddParamInt(":a", 7);
  db.AddParamText(":b", "x%y");
  db.AddParamNull(":c");
  db.AddParamFloat(":d", 1.5);
  db.AddParamBlobText(":e", "raw");
  db.AddParamInt(":nosuch", 1);
  db.ExecSQL("SELECT :a, :b, :c, :d, :e");
  const std::vector<std::string> expected = {
      "SELECT :a, :b, :c, :d, :e",   "Parameter: :a (INTEGER) = 7", "Parameter: :b (TEXT) = x%y",
      "Parameter: :c (NULL) = NULL", "Parameter: :d (FLOAT) = 1.5", "Parameter: :e (BLOB) = BLOB",
  };
  EXPECT_EQ(lines, expected);
  lines.clear();
  auto t = db.GetTable("SELECT 1", true);
  EXPECT_EQ(lines, std::vector<std::string>{"SELECT 1"});
}

TEST_F(SQLiteWrapTest, ExtensionLoadingIsNeverReachableFromSQL) {
  db.EnableLoadExtension(true);
  std::string msg = messageOf([&] { db.ExecSQL("SELECT load_extension('/nonexistent/ext.so')"); });
  EXPECT_NE(msg.find("not authorized"), std::string::npos) << msg;
  // The C API is open: a missing library is reported as a failure of its own.
  EXPECT_THROW(db.LoadExtension("/nonexistent/ext.so"), ESQLiteException);
}

TEST_F(SQLiteWrapTest, SystemCollationOrdersText) {
  db.AddSystemCollate();
  for (const char* s : {"b", "a", "c", "\xC3\xA9", "a"}) {
    db.AddParamText(":b", s);
    db.ExecSQL("INSERT INTO t VALUES (0, :b)");
  }
  std::vector<std::string> rows;
  db.GetTableStrings("SELECT b FROM t ORDER BY b COLLATE SYSTEM", rows);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "a");
  EXPECT_EQ(rows[1], "a");
  EXPECT_EQ(db.GetTableValue("SELECT count(DISTINCT b COLLATE SYSTEM) FROM t"), 4);
}

class SQLiteCopyTest : public ::testing::Test {
 protected:
  test::TempEnv env;
  std::string file(const char* name) { return (env.root() / name).string(); }
};

TEST_F(SQLiteCopyTest, SaveAndLoadWholeDatabases) {
  TSQLiteDatabase mem(":memory:");
  mem.ExecSQL("CREATE TABLE t (a)");
  mem.ExecSQL("INSERT INTO t VALUES (42)");
  EXPECT_EQ(mem.DBSaveFile(file("copy.db3")), 0);

  TSQLiteDatabase other(":memory:");
  EXPECT_EQ(other.DBLoadFile(file("copy.db3")), 0);
  EXPECT_EQ(other.GetTableValue("SELECT a FROM t"), 42);

  // A missing source changes nothing and creates no file.
  EXPECT_NE(other.DBLoadFile(file("missing.db3")), 0);
  EXPECT_EQ(other.GetTableValue("SELECT a FROM t"), 42);
  EXPECT_FALSE(std::filesystem::exists(file("missing.db3")));
}

void fill(TSQLiteDatabase& db, int rows) {
  db.ExecSQL("CREATE TABLE big (v)");
  db.AddParamInt(":n", rows);
  db.ExecSQL(
      "INSERT INTO big WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM c WHERE i < :n) "
      "SELECT randomblob(1000) FROM c");
}

TEST_F(SQLiteCopyTest, PacedBackupCopiesAllOrReportsTheStop) {
  TSQLiteDatabase src(file("src.db3"));
  fill(src, 2000);  // about 500 pages: several steps of 64

  EXPECT_EQ(src.DBBackupFile(file("full.db3")), 0);
  {
    TSQLiteDatabase copy(file("full.db3"));
    EXPECT_EQ(copy.GetTableValue("SELECT count(*) FROM big"), 2000);
  }

  std::atomic<bool> cancel{true};
  EXPECT_EQ(src.DBBackupFile(file("partial.db3"), &cancel), SQLITE_INTERRUPT);
  // Nothing stays locked: another connection writes at once.
  TSQLiteDatabase writer(file("src.db3"));
  EXPECT_NO_THROW(writer.ExecSQL("INSERT INTO big VALUES (1)"));
}

TEST_F(SQLiteCopyTest, BackupStopFromAnotherThread) {
  TSQLiteDatabase src(file("src.db3"));
  fill(src, 20000);  // about 5000 pages: at least 80 paced steps
  std::atomic<bool> finished{false};
  // The backup clears the flag when it begins, so keep asking until it has ended.
  std::thread stopper([&] {
    while (!finished) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      src.DbBackupStop();
    }
  });
  int rc = src.DBBackupFile(file("partial.db3"));
  finished = true;
  stopper.join();
  EXPECT_EQ(rc, SQLITE_INTERRUPT);
}

TEST_F(SQLiteWrapTest, ACacheSizeScopeGivesTheConnectionItsOwnSizeBackEvenWhenLeftByAnError) {
  db.ExecSQL("PRAGMA cache_size=-3000");
  try {
    TPragmaScope small(db, "cache_size", 16);
    EXPECT_EQ(db.GetTableValue("PRAGMA cache_size"), 16);
    db.ExecSQL("SELECT * FROM missing");
  } catch (const ESQLiteException&) {
  }
  EXPECT_EQ(db.GetTableValue("PRAGMA cache_size"), -3000);
}

}  // namespace
}  // namespace hx
