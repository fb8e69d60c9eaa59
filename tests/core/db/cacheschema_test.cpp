// The cache database's stored schema, as other installations of the program read and write it: the files
// this program makes and upgrades must look, to any reader, like files made by the schema statements of
// each level.

#include <gtest/gtest.h>

#include <ctime>

#include "core/db/geodb.h"
#include "core/db/squdf.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/sqlschema.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

using Statements = std::vector<std::string>;

const Statements kNewFile = {
    "PRAGMA auto_vacuum = 0",
    "PRAGMA encoding = \"UTF-8\"",
    "PRAGMA page_size = 4096",
};

const Statements kLevel0 = {
    "CREATE TABLE geocache (key INTEGER PRIMARY KEY, id TEXT, guid TEXT, x TEXT, y TEXT, name TEXT, author "
    "TEXT, cachetype TEXT, cachesize TEXT, difficulty TEXT, terrain TEXT, inventory INTEGER DEFAULT "
    "\"0\",cachestatus INTEGER DEFAULT \"0\",userstatus INTEGER DEFAULT \"0\",dthidden INTEGER DEFAULT "
    "\"0\",dtlast INTEGER DEFAULT \"0\",dtupdate INTEGER DEFAULT \"0\",comment TEXT, dtfoundtime INTEGER "
    "DEFAULT \"0\",dtfound INTEGER DEFAULT \"0\")",
    "CREATE INDEX ididx ON geocache (id)",
    "CREATE INDEX dtupidx ON geocache (dtupdate)",
    "CREATE INDEX dthiidx ON geocache (dthidden)",
    "CREATE TABLE geolist (key INTEGER PRIMARY KEY, id TEXT, shortdesc TEXT, shortdescflag INTEGER DEFAULT "
    "\"0\",longdesc TEXT, longdescflag INTEGER DEFAULT \"0\",hint TEXT)",
    "CREATE INDEX lididx ON geolist (id)",
    "CREATE TABLE geolog (key INTEGER PRIMARY KEY, id TEXT, dt TEXT,type TEXT, finder TEXT, logtext TEXT)",
    "CREATE INDEX logidx ON geolog (id)",
};

const Statements kLevel1 = {
    "ALTER TABLE geocache ADD COLUMN country TEXT",
    "ALTER TABLE geocache ADD COLUMN state TEXT",
    "ALTER TABLE geocache ADD COLUMN gs_cacheid TEXT",
    "ALTER TABLE geocache ADD COLUMN gs_ownerid TEXT",
    "ALTER TABLE geolog ADD COLUMN gs_logid TEXT",
    "ALTER TABLE geolog ADD COLUMN gs_finderid TEXT",
    "CREATE INDEX logididx ON geolog (gs_logid)",
    "CREATE TABLE waypoint (key INTEGER PRIMARY KEY, id TEXT, guid TEXT, x TEXT, y TEXT, name TEXT, prefixid "
    "TEXT, lookup TEXT, wpttype TEXT, cmt TEXT, comment TEXT, flag INTEGER DEFAULT \"0\",dtupdate INTEGER "
    "DEFAULT \"0\")",
    "CREATE INDEX wptididx ON waypoint (id)",
    "CREATE INDEX wptdtupidx ON waypoint (dtupdate)",
    "CREATE TABLE geotag (key INTEGER PRIMARY KEY, id TEXT, flag INTEGER DEFAULT \"0\",ptrkat INTEGER "
    "DEFAULT "
    "\"0\",ptrvalue INTEGER DEFAULT \"0\")",
    "CREATE INDEX gtididx ON geotag (id)",
    "CREATE INDEX gtptrkatidx ON geotag (ptrkat)",
    "CREATE INDEX gtptrvalueidx ON geotag (ptrvalue)",
    "CREATE TABLE geotagcategory (key INTEGER PRIMARY KEY, value TEXT, flag INTEGER DEFAULT \"0\")",
    "CREATE INDEX gtcvalueidx ON geotagcategory (value)",
    "CREATE TABLE geotagvalue (key INTEGER PRIMARY KEY, value TEXT, flag INTEGER DEFAULT \"0\")",
    "CREATE INDEX gtvvalueidx ON geotagvalue (value)",
    "CREATE VIRTUAL TABLE coord_index USING rtree(key, minX, maxX, minY, maxY)",
};

const Statements kLevel1plus = {
    "CREATE INDEX ctypeidx ON geocache (cachetype)",
    "CREATE INDEX csizeidx ON geocache (cachesize)",
};

const Statements kLevel2 = {
    "ALTER TABLE geolog ADD COLUMN hash INTEGER DEFAULT 0",
    "ALTER TABLE geolist ADD COLUMN hash INTEGER DEFAULT 0",
    "ALTER TABLE geolog ADD COLUMN dtupdate2 REAL DEFAULT 0",
    "ALTER TABLE geolist ADD COLUMN dtupdate2 REAL DEFAULT 0",
    "ALTER TABLE geocache ADD COLUMN dtupdate2 REAL DEFAULT 0",
    "ALTER TABLE waypoint ADD COLUMN dtupdate2 REAL DEFAULT 0",
    "CREATE VIRTUAL TABLE wpt_coord_index USING rtree(key, minX, maxX, minY, maxY)",
    "CREATE TABLE IF NOT EXISTS metadata (key INTEGER PRIMARY KEY, name TEXT, value TEXT, UNIQUE(name))",
};

// A level-1 file of an intermediate release: hash already there, the update time still named dtupdate.
const Statements kOlderColumnNames = {
    "ALTER TABLE geolog ADD COLUMN hash INTEGER DEFAULT 0",
    "ALTER TABLE geolog ADD COLUMN dtupdate REAL DEFAULT 0",
    "ALTER TABLE geolist ADD COLUMN hash INTEGER DEFAULT 0",
    "ALTER TABLE geolist ADD COLUMN dtupdate REAL DEFAULT 0",
};

// What the program adds for its own speed: a table another program neither reads nor pays for when it
// writes (no trigger), which the program forgets when another program wrote.
const std::set<std::string> kOwnAdditions = {
    "table importhash",  // the records an import knows again by their bytes
    "index importhashkey",
};

Statements concat(std::initializer_list<const Statements*> parts) {
  Statements out;
  for (const Statements* p : parts)
    out.insert(out.end(), p->begin(), p->end());
  return out;
}

class CacheSchemaTest : public ::testing::Test {
 protected:
  CacheSchemaTest() : clock(2024, 1, 31, 12, 0, 0) {
    tzset();
    ver.fileVer = "1.2.3.4";
  }
  std::string file(const std::string& name) { return (env.root() / name).string(); }

  // The current level, made straight from the statements.
  std::map<std::string, std::string> expected() {
    test::SqlFile f(file("expected.db3"));
    f.exec(concat({&kNewFile, &kLevel0, &kLevel1, &kLevel1plus, &kLevel2}));
    f.exec("PRAGMA user_version=3");
    return test::DescribeSchema(f);
  }

  void open(const std::string& path) {
    TSQLiteDatabase db(path);
    RegisterUdf(db.DB());
    UpgradeTable(db);
  }

  test::TempEnv env;
  test::FixedClock clock;
  test::RecordingImportServices ver;
  test::RecordingBusy busy;
  test::RecordingMessages messages;
};

TEST_F(CacheSchemaTest, NewAndUpgradedFilesHaveTheSchemaOfTheCurrentLevel) {
  struct Older {
    const char* name;
    Statements statements;
    int level;
  };
  const std::vector<Older> older = {
      {"level0", concat({&kLevel0}), 0},
      {"level1", concat({&kLevel0, &kLevel1}), 1},
      {"level1plus", concat({&kLevel0, &kLevel1, &kLevel1plus}), 1},
      {"level1-older-names", concat({&kLevel0, &kLevel1, &kOlderColumnNames}), 1},
      {"level2", concat({&kLevel0, &kLevel1, &kLevel1plus, &kLevel2}), 2},
      // Made by another installation: nothing of this program's own.
      {"level3", concat({&kNewFile, &kLevel0, &kLevel1, &kLevel1plus, &kLevel2}), 3},
  };
  const auto want = expected();

  {
    TSQLiteDatabase db(file("new.db3"));
    CreateTable(db);
    UpgradeTable(db);
  }
  // Opened again, as at every start.
  open(file("new.db3"));
  {
    test::SqlFile f(file("new.db3"));
    EXPECT_EQ(test::JoinLines(test::SchemaDifferences(want, test::DescribeSchema(f), kOwnAdditions)), "")
        << "new file";
    // A new file's statements are stored as they were run.
    test::SqlFile e(file("expected.db3"));
    for (const std::string& row : e.rows("SELECT type, name FROM sqlite_master")) {
      const std::string sql = "SELECT sql FROM sqlite_master WHERE type||'|'||name='" + row + "'";
      EXPECT_EQ(f.value(sql), e.value(sql)) << row;
    }
  }

  for (const Older& o : older) {
    const std::string path = file(std::string(o.name) + ".db3");
    {
      test::SqlFile f(path);
      f.exec(o.statements);
      f.exec("PRAGMA user_version=" + std::to_string(o.level));
    }
    open(path);
    open(path);
    test::SqlFile f(path);
    EXPECT_EQ(test::JoinLines(test::SchemaDifferences(want, test::DescribeSchema(f), kOwnAdditions)), "")
        << o.name;
  }
}

// Another program writes a file this program made with plain SQLite, none of this program's SQL functions
// loaded: every row of every table can be added, changed and removed, and what it wrote reads back.
TEST_F(CacheSchemaTest, APlainSqliteClientWritesEveryTableOfANewFile) {
  {
    TSQLiteDatabase db(file("new.db3"));
    CreateTable(db);
    UpgradeTable(db);
  }
  test::SqlFile f(file("new.db3"));
  test::SqlFile e(file("expected.db3"));
  e.exec(concat({&kNewFile, &kLevel0, &kLevel1, &kLevel1plus, &kLevel2}));
  for (const std::string& table : e.rows("SELECT name FROM sqlite_master WHERE type='table' AND sql NOT LIKE "
                                         "'CREATE VIRTUAL%' AND name NOT LIKE '%coord_index_%'")) {
    const std::string second = f.value("SELECT name FROM pragma_table_info('" + table + "') WHERE cid=1");
    try {
      f.exec("INSERT INTO " + table + " (key, " + second + ") VALUES (900001, 'a')");
      f.exec("UPDATE " + table + " SET " + second + "='b' WHERE key=900001");
      EXPECT_EQ(f.value("SELECT " + second + " FROM " + table + " WHERE key=900001"), "b") << table;
      f.exec("DELETE FROM " + table + " WHERE key=900001");
    } catch (const std::exception& ex) {
      ADD_FAILURE() << table << ": " << ex.what();
    }
  }
  for (const char* rtree : {"coord_index", "wpt_coord_index"})
    EXPECT_NO_THROW(f.exec(std::string("INSERT INTO ") + rtree + " VALUES (5, 50, 50.00001, 14, 14.00001)"))
        << rtree;
}

}  // namespace
}  // namespace hx
