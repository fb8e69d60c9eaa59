// The database tools on a small file database; the sqlite3 shell reads the results back.

#include "model/dbtools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "core/base/appstate.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/util/delphifmt.h"
#include "tests/support/tempenv.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

// Cut-off 20240201. Caches: code, dtupdate, status, country, state.
const char* const kCaches[][5] = {
    {"GC1", "20240101", "0", "Czechia", "Jihomoravsk\xC3\xBD kraj"},
    {"GC2", "20240301", "0", "Czechia", "Praha"},
    {"GC3", "20230101", "0", "Slovakia", "\xC5\xBDilinsk\xC3\xBD kraj"},
    {"GC4", "20230101", "2", "Czechia", "Praha"},
    {"GC5", "20231111", "0", "", ""},
    {"GC6", "20231111", "1", "Czechia", "Praha"},
};
// Waypoints: key, cache, dtupdate, flag, type. Removable under no restriction: 1, 5, 7.
const char* const kWaypoints[][5] = {
    {"1", "GC1", "20240101", "1", "Parking Area"},    // imported, old
    {"2", "GC1", "20240101", "0", "Parking Area"},    // made by the user
    {"3", "GC1", "20240101", "1", "Final Location"},  // final
    {"4", "GC1", "20240301", "1", "Parking Area"},    // new
    {"5", "GC2", "20230101", "3", "Stages"},          // bit 0 among others
    {"6", "GC4", "20230101", "1", "Parking Area"},    // of an archived cache
    {"7", "GC3", "20230101", "1", "Parking Area"},
};

class DbToolsTest : public ::testing::Test {
 protected:
  DbToolsTest() {
    savedDataDir_ = DataDir();
    DataDir() = env_.path("data/x").parent_path().string();
    dbPath_ = (fs::path(DataDir()) / "t.db3").string();
    create();
  }
  ~DbToolsTest() override {
    db_.reset();
    DataDir() = savedDataDir_;
  }

  void create() {
    db_.reset();
    fs::remove(dbPath_);
    db_ = std::make_unique<TSQLiteDatabase>(dbPath_);
    CreateTable(*db_);
    for (const auto& c : kCaches) {
      db_->AddParamText(":id", c[0]);
      db_->AddParamText(":u", c[1]);
      db_->AddParamText(":st", c[2]);
      db_->AddParamText(":c", c[3]);
      db_->AddParamText(":s", c[4]);
      db_->ExecSQL(
          "INSERT INTO geocache (id, dtupdate, cachestatus, country, state) VALUES (:id, :u, :st, :c, :s)");
    }
    for (const auto& w : kWaypoints) {
      db_->AddParamText(":k", w[0]);
      db_->AddParamText(":id", w[1]);
      db_->AddParamText(":u", w[2]);
      db_->AddParamText(":f", w[3]);
      db_->AddParamText(":t", w[4]);
      db_->ExecSQL("INSERT INTO waypoint (key, id, dtupdate, flag, wpttype) VALUES (:k, :id, :u, :f, :t)");
      db_->AddParamText(":k", w[0]);
      db_->ExecSQL("INSERT INTO wpt_coord_index VALUES (:k, 50, 50, 14, 14)");
    }
  }

  // What the sqlite3 shell prints for a query on the test database, lines joined by ",".
  std::string shell(const std::string& sql) {
    const std::string cmd = "sqlite3 '" + dbPath_ + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
      pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    for (char& ch : out)
      if (ch == '\n')
        ch = ',';
    return out;
  }
  std::string archived() { return shell("SELECT id FROM geocache WHERE cachestatus=2 ORDER BY id"); }
  std::string waypointKeys() { return shell("SELECT key FROM waypoint ORDER BY key"); }
  std::string indexKeys() { return shell("SELECT key FROM wpt_coord_index ORDER BY key"); }
  std::string dump() { return shell(".dump"); }
  // The list file's lines, sorted, joined by ","; every line must end in CR LF.
  std::string list(const std::string& name) {
    const std::string text = FileToString((fs::path(DataDir()) / (name + ".hxt")).string());
    std::set<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
      lines.insert(text.substr(at, end - at));
    EXPECT_EQ(at, text.size()) << "unterminated line";
    std::string out;
    for (const std::string& l : lines)
      out += (out.empty() ? "" : ",") + l;
    return out;
  }

  test::TempEnv env_;
  std::string savedDataDir_, dbPath_;
  std::unique_ptr<TSQLiteDatabase> db_;
};

const auto kYes = [](int64_t) { return true; };

TEST_F(DbToolsTest, ArchiveAndRemoveByCountryAndState) {
  struct Case {
    const char* name;
    std::string country, state;
    int64_t caches;
    std::string list, archivedAfter;  // the list file, then every archived code
    int64_t waypoints;
    std::string waypointsAfter;  // the waypoint keys left (and their index rows)
  };
  const Case cases[] = {
      {"no restriction", "", "", 4, "GC1,GC3,GC5,GC6", "GC1,GC3,GC4,GC5,GC6", 3, "2,3,4,6"},
      {"a country", "Czechia", "", 2, "GC1,GC6", "GC1,GC4,GC6", 2, "2,3,4,6,7"},
      {"a state with accents", "", "Jihomoravsk\xC3\xBD kraj", 1, "GC1", "GC1,GC4", 1, "2,3,4,5,6,7"},
      {"country and state", "Czechia", "Praha", 1, "GC6", "GC4,GC6", 1, "1,2,3,4,6,7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Waypoints first: archiving their caches would take them out of the count.
    TDbToolScope scope{"20240201", c.country, c.state};
    int64_t asked = -1;
    auto confirm = [&asked](int64_t n) {
      asked = n;
      return true;
    };
    EXPECT_EQ(RemoveOlderWaypoints(*db_, scope, DbToolListFile("wpt"), confirm), c.waypoints);
    EXPECT_EQ(asked, c.waypoints);
    EXPECT_EQ(waypointKeys(), c.waypointsAfter);
    EXPECT_EQ(indexKeys(), c.waypointsAfter);
    EXPECT_EQ(list("wpt"), c.list);  // the caches of the archive condition

    EXPECT_EQ(ArchiveOlderCaches(*db_, scope, DbToolListFile("arc"), confirm), c.caches);
    EXPECT_EQ(asked, c.caches);
    EXPECT_EQ(list("arc"), c.list);
    EXPECT_EQ(archived(), c.archivedAfter);
    // Archived caches are out of the condition: a second run finds nothing, and their waypoints stay.
    EXPECT_EQ(ArchiveOlderCaches(*db_, scope, "", confirm), 0);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(CountOlderWaypoints(*db_, scope), 0);

    create();  // the next case starts afresh
  }
}

TEST_F(DbToolsTest, NoListWithoutNameAndNothingChangedOnNo) {
  const TDbToolScope scope{"20240201", "", ""};
  const std::string before = dump();
  EXPECT_EQ(ArchiveOlderCaches(*db_, scope, "", [](int64_t) { return false; }), -1);
  EXPECT_EQ(RemoveOlderWaypoints(*db_, scope, DbToolListFile("x"), [](int64_t) { return false; }), -1);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(fs::exists(DbToolListFile("x")));

  EXPECT_EQ(ArchiveOlderCaches(*db_, scope, "", kYes), 4);
  for (const auto& e : fs::directory_iterator(DataDir()))
    EXPECT_NE(e.path().extension(), ".hxt") << e.path();
}

TEST_F(DbToolsTest, ListThatCannotBeWrittenChangesNothing) {
  const TDbToolScope scope{"20240201", "", ""};
  const std::string before = dump();
  // A folder where the list should go: no write succeeds there, not even as root.
  fs::create_directories(DbToolListFile("blocked"));
  EXPECT_THROW(ArchiveOlderCaches(*db_, scope, DbToolListFile("blocked"), kYes), EFileError);
  EXPECT_THROW(RemoveOlderWaypoints(*db_, scope, DbToolListFile("blocked"), kYes), EFileError);
  EXPECT_EQ(dump(), before);
  EXPECT_FALSE(db_->InTransaction());
}

TEST_F(DbToolsTest, FailedStatementUndoesTheWholeOperation) {
  const TDbToolScope scope{"20240201", "", ""};
  const std::string before = dump();
  // The waypoints cannot go: their index rows must stay too, though they went first.
  db_->ExecSQL("CREATE TRIGGER nodel BEFORE DELETE ON waypoint BEGIN SELECT RAISE(ABORT, 'kept'); END");
  const std::string withTrigger = dump();
  EXPECT_THROW(RemoveOlderWaypoints(*db_, scope, "", kYes), ESQLiteException);
  EXPECT_EQ(dump(), withTrigger);
  EXPECT_NE(before, withTrigger);
}

// An archive whose statements fail leaves the list of that name as it was: it never names caches that were
// not archived.
TEST_F(DbToolsTest, AFailedArchiveLeavesTheListFileAsItWas) {
  const TDbToolScope scope{"20240201", "", ""};
  const std::string file = DbToolListFile("archive_today");
  StringToFile("GCEARLIER\r\n", file);
  db_->ExecSQL("CREATE TRIGGER noarch BEFORE UPDATE ON geocache BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const std::string before = dump();
  EXPECT_THROW(ArchiveOlderCaches(*db_, scope, file, kYes), ESQLiteException);
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(FileToString(file), "GCEARLIER\r\n");
}

TEST(DbToolNameTest, ListNamesAreSinglePlainNames) {
  test::TempEnv env;
  const std::string saved = DataDir();
  DataDir() = env.path("data/x").parent_path().string();
  EXPECT_EQ(DbToolListFile("archive_20240201"), (fs::path(DataDir()) / "archive_20240201.hxt").string());
  for (const char* bad : {"", ".", "..", "a/b", "..\\up", "/abs", "c:x", "nul"}) {
    try {
      DbToolListFile(bad);
      ADD_FAILURE() << bad;
    } catch (const EDbToolName& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid name: ") + bad);
    }
  }
  DataDir() = saved;
  EXPECT_EQ(DbToolListName(EncodeDate(2024, 3, 5) + 0.75), "archive_20240305");
}

TEST_F(DbToolsTest, PickerValuesAreTheDistinctNonEmptyOnes) {
  db_->ExecSQL("INSERT INTO geocache (id) VALUES ('GC9')");  // NULL country and state
  const auto countries = DbToolValues(*db_, "country");
  EXPECT_EQ(std::set<std::string>(countries.begin(), countries.end()),
            (std::set<std::string>{"Czechia", "Slovakia"}));
  EXPECT_EQ(countries.size(), 2u);
  const auto states = DbToolValues(*db_, "state");
  EXPECT_EQ(std::set<std::string>(states.begin(), states.end()),
            (std::set<std::string>{"Jihomoravsk\xC3\xBD kraj", "Praha", "\xC5\xBDilinsk\xC3\xBD kraj"}));
}

}  // namespace
}  // namespace hx
