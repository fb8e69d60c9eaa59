/*
 * Checks how cache database files are created, probed, upgraded from older levels and marked, and
 * how metadata, the indexes for reading and the import hashes behave on them. Most tests build a
 * file at a known level, close it, open it again for the upgrade, and then compare schemaOf with
 * kCurrentSchema and read back single rows. Connections live in inner blocks, so that a file is
 * closed before its bytes are read or the next connection opens it. The upgrade() helper registers
 * the SQL functions first, because the steps from older levels work on compressed texts.
 */
#include "core/db/geodb.h"

#include <gtest/gtest.h>

#include <ctime>

#include "core/db/importhash.h"
#include "core/db/murmurhash2.h"
#include "core/db/squdf.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

// "table(col,col,...)" for every table and "index name" for every index, sorted; R-tree shadow tables left
// out.
std::vector<std::string> schemaOf(TSQLiteDatabase& db) {
  std::vector<std::string> out;
  std::vector<std::string> tables;
  // The pattern needs an underscore after "coord_index", so it leaves out names such as
  // coord_index_node and wpt_coord_index_rowid but keeps the two R-tree tables themselves.
  db.GetTableStrings(
      "SELECT name FROM sqlite_master WHERE type='table' AND name NOT GLOB '*coord_index_*' ORDER BY name",
      tables);
  for (const std::string& t : tables) {
    std::string cols;
    // table_info lists columns in their declared order, so a column in another position makes the
    // comparison fail as well.
    auto info = db.GetTable("PRAGMA table_info(\"" + t + "\")");
    while (!info->Eof()) {
      cols += (cols.empty() ? "" : ",") + info->FieldByName("name");
      info->Next();
    }
    out.push_back(t + "(" + cols + ")");
  }
  std::vector<std::string> indexes;
  db.GetTableStrings("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name", indexes);
  for (const std::string& i : indexes)
    out.push_back("index " + i);
  return out;
}

// Laid out as schemaOf returns it: the sorted tables, then the sorted indexes. It holds names and
// column order but no column types or index definitions, so a change in those would not show here.
// A new table, column or index has to be added at its sorted place.
const std::vector<std::string> kCurrentSchema = {
    "coord_index(key,minX,maxX,minY,maxY)",
    "geocache(key,id,guid,x,y,name,author,cachetype,cachesize,difficulty,terrain,inventory,cachestatus,"
    "userstatus,"
    "dthidden,dtlast,dtupdate,comment,dtfoundtime,dtfound,country,state,gs_cacheid,gs_ownerid,dtupdate2)",
    "geolist(key,id,shortdesc,shortdescflag,longdesc,longdescflag,hint,hash,dtupdate2)",
    "geolog(key,id,dt,type,finder,logtext,gs_logid,gs_finderid,hash,dtupdate2)",
    "geotag(key,id,flag,ptrkat,ptrvalue)",
    "geotagcategory(key,value,flag)",
    "geotagvalue(key,value,flag)",
    "importhash(hash,id,kind,key,ctx,pqname,family,prefix,logs,listing,day)",
    "metadata(key,name,value)",
    "waypoint(key,id,guid,x,y,name,prefixid,lookup,wpttype,cmt,comment,flag,dtupdate,dtupdate2)",
    "wpt_coord_index(key,minX,maxX,minY,maxY)",
    "index csizeidx",
    "index ctypeidx",
    "index dthiidx",
    "index dtupidx",
    "index gtcvalueidx",
    "index gtididx",
    "index gtptrkatidx",
    "index gtptrvalueidx",
    "index gtvvalueidx",
    "index ididx",
    "index importhashkey",
    "index lididx",
    "index logididx",
    "index logidx",
    "index sqlite_autoindex_metadata_1",
    "index wptdtupidx",
    "index wptididx",
};

// In these literals the character after a hex escape must not be a hex digit, or it would be read
// as part of the escape. Keep to that when changing a text, or split the literal.
const char kName[] = "\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD k\xC5\xAF\xC5\x88";  // Žluťoučký kůň
const char kShort[] = "Kr\xC3\xA1tk\xC3\xBD";                                    // Krátký
const char kLong[] = "<p>Dlouh\xC3\xBD popis</p>";
const char kHint[] = "Pod kamenem \xE2\x80\x93 vlevo";
const char kLog[] = "D\xC3\xADky za ke\xC5\xA1!";
const char kFinal[] = "FINAL St\xC3\xA1ge";
const char kParking[] = "Parkovi\xC5\xA1t\xC4\x9B";
const char kComment[] = "Pozor \xE2\x80\x93 d\xC3\xADra";

class GeoDbTest : public ::testing::Test {
 protected:
  GeoDbTest() : clock(2024, 1, 31, 12, 0, 0) {
    tzset();  // the temporary environment's TZ=UTC
    ver.fileVer = "1.2.3.4";
  }
  std::string file(const char* name = "home.db3") { return (env.root() / name).string(); }

  // SQLite takes a new page size for a file that has no content yet, so this has to come before
  // the first CREATE TABLE.
  void newFilePragmas(TSQLiteDatabase& db) { db.ExecSQL("PRAGMA page_size = 4096"); }

  // A level-0 file: waypoints as typeless geocache rows, texts uncompressed, non-ASCII everywhere.
  void makeLevel0(const std::string& path) {
    TSQLiteDatabase db(path);
    newFilePragmas(db);
    CreateTableLevel0(db);
    db.AddParamText(":name", kName);
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, cachetype, dtupdate) "
        "VALUES ('GC1ABC', ' 50.1 ', '14.4', :name, 'Groundspeak HQ', 20240131)");
    // The blank at the end of the type is deliberate test data: the rename matches whole names, so
    // this row must keep its type while GC1ABC gets the new one.
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, cachetype) VALUES ('GC2XYZ', '49', '13', 'Other', "
        "'Groundspeak HQ ')");
    // A NULL cachetype marks this row and the next insert as waypoints. The blanks around name and
    // comment must be gone after the upgrade, and userstatus 1 must arrive as flag 1.
    db.AddParamText(":name", std::string(" ") + kFinal + " ");
    db.AddParamText(":comment", std::string(" ") + kComment + " ");
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, cachetype, comment, userstatus, dtupdate) "
        "VALUES ('GC1ABC', '50.2', '14.5', :name, NULL, :comment, 1, 20240102)");
    db.AddParamText(":name", kParking);
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, cachetype) VALUES ('GC1ABC', '50.3', '14.6', :name, NULL)");
    db.AddParamText(":sd", std::string(" ") + kShort + " ");
    // The line break at the end must be trimmed before compression, since the upgraded text is
    // compared with kLong alone.
    db.AddParamText(":ld", std::string(kLong) + "\r\n");
    db.AddParamText(":h", std::string(" ") + kHint + " ");
    db.ExecSQL("INSERT INTO geolist (id, shortdesc, longdesc, hint) VALUES ('GC1ABC', :sd, :ld, :h)");
    db.AddParamText(":l", std::string(" ") + kLog + " ");
    db.ExecSQL(
        "INSERT INTO geolog (id, dt, type, finder, logtext) VALUES ('GC1ABC', '20240105', 'Found it', "
        "'Ji\xC5\x99\xC3\xAD', "
        ":l)");
  }

  // A level-1 file as the program stored it: compressed texts as TEXT values.
  void makeLevel1(const std::string& path, bool olderColumnNames) {
    TSQLiteDatabase db(path);
    newFilePragmas(db);
    CreateTableLevel0(db);
    CreateTableLevel1(db);
    if (olderColumnNames) {
      // An intermediate schema: hash already there, the update time still named dtupdate.
      for (const char* t : {"geolog", "geolist"}) {
        db.ExecSQL(std::string("ALTER TABLE ") + t + " ADD COLUMN hash INTEGER DEFAULT 0");
        db.ExecSQL(std::string("ALTER TABLE ") + t + " ADD COLUMN dtupdate REAL DEFAULT 0");
      }
    }
    // SQL functions belong to a connection, not to the file, so dozlib has to be registered here
    // before the inserts below can call it.
    RegisterUdf(db.DB());
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, cachetype, dtupdate) VALUES ('GC1', '1', '2', 'c', 'x', "
        "20240229)");
    db.AddParamText(":n", kParking);
    db.ExecSQL("INSERT INTO waypoint (id, x, y, name) VALUES ('GC1', '50.5', '14.25', :n)");
    db.AddParamText(":l", kLog);
    db.ExecSQL(
        "INSERT INTO geolog (id, dt, type, logtext) VALUES ('GC1', '20240105', 'Found it', dozlib(:l))");
    db.AddParamText(":l", kLog);
    db.ExecSQL("INSERT INTO geolog (id, dt, type, logtext) VALUES ('GC1', '20240106', 'Note', dozlib(:l))");
    // One log gets a finished hash and update time while the other keeps the default 0. The
    // upgrade has to keep the first and compute the second.
    if (olderColumnNames)
      db.ExecSQL("UPDATE geolog SET hash=12345, dtupdate=45000.5 WHERE dt='20240106'");
    db.AddParamText(":sd", kShort);
    db.AddParamText(":ld", kLong);
    db.AddParamText(":h", std::string(" ") + kHint);
    db.ExecSQL(
        "INSERT INTO geolist (id, shortdesc, longdesc, hint) VALUES ('GC1', dozlib(:sd), dozlib(:ld), :h)");
    // The level is written by hand because the CreateTableLevel calls are used here without the
    // upgrade around them; it tells the next open which steps remain.
    db.ExecSQL("PRAGMA user_version=1");
  }

  // Opens, upgrades and closes in one call, so the caller can then read the file or open it
  // afresh. An error from UpgradeTable passes through, and the connection is closed on the way
  // out.
  void upgrade(const std::string& path) {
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

TEST_F(GeoDbTest, NewDatabaseHasTheCurrentSchema) {
  {
    TSQLiteDatabase db(file());
    CreateTable(db);
    UpgradeTable(db);
  }
  // A fresh connection, so the values below come from the file and not from settings held by the
  // one that created it.
  TSQLiteDatabase db(file());
  EXPECT_EQ(schemaOf(db), kCurrentSchema);
  EXPECT_EQ(db.GetTableValue("PRAGMA auto_vacuum"), 0);
  EXPECT_EQ(db.GetTableString("PRAGMA encoding"), "UTF-8");
  EXPECT_EQ(db.GetTableValue("PRAGMA page_size"), 4096);
  EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 3);
  EXPECT_EQ(db.GetTableValue("PRAGMA application_id"), 1845946112);
  EXPECT_EQ(MetadataRead(db, "create_application"), "Harlix 1.2.3.4");
  EXPECT_EQ(MetadataRead(db, "create_level"), "3");
  // Days since 1899-12-30 with the time as a fraction: 2024-01-31 is day 45322, and the fixture's
  // 12:00 adds 0.5.
  EXPECT_EQ(MetadataRead(db, "create_dt"), "45322.5");
  EXPECT_EQ(MetadataRead(db, "create_datetime"), "2024-01-31 12:00:00.000");
  // Four rows are the create_ entries read above; a new database gets no upgrade_ entries.
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM metadata"), 4);
  EXPECT_FALSE(std::filesystem::exists(file("home.db3.bak")));
  EXPECT_FALSE(busy.called("BusyKind"));
}

TEST_F(GeoDbTest, OpeningACurrentFileOnlyMarksIt) {
  {
    TSQLiteDatabase db(file());
    CreateTable(db);
    // CreateTable leaves the application id at 0; it is UpgradeTable that sets it, even on a file
    // already at the current level.
    EXPECT_EQ(db.GetTableValue("PRAGMA application_id"), 0);
  }
  {
    TSQLiteDatabase db(file());
    auto before = schemaOf(db);
    // An hour later, a rewritten create_datetime would read 13:00.
    clock.advanceSeconds(3600);
    UpgradeTable(db);
    EXPECT_EQ(schemaOf(db), before);
    EXPECT_EQ(MetadataRead(db, "create_datetime"), "2024-01-31 12:00:00.000");
    EXPECT_EQ(db.GetTableValue("PRAGMA application_id"), 1845946112);
  }
  EXPECT_FALSE(std::filesystem::exists(file("home.db3.bak")));
  // Marked once: later starts leave every byte as it is, change counter included.
  const std::string marked = test::ReadFileBytes(file());
  upgrade(file());
  EXPECT_EQ(test::ReadFileBytes(file()), marked);
}

// An earlier version added indexes of its own for reading: a file that has them loses them at the next open,
// and nothing else.
TEST_F(GeoDbTest, AFileWithTheReadingIndexesOfAnEarlierVersionLosesThem) {
  {
    TSQLiteDatabase db(file());
    CreateTable(db);
    db.ExecSQL("INSERT INTO geocache (id, cachetype) VALUES ('GC1', 'Traditional Cache')");
    for (const char* sql :
         {"CREATE INDEX cfilteridx ON geocache (cachetype, cachesize, cachestatus, dtfound, id)",
          "CREATE INDEX clistidx ON geocache (dthidden, key, id, guid, x, y, name, author, cachetype, "
          "cachesize, "
          "difficulty, terrain, inventory, cachestatus, userstatus, dtlast, dtupdate, comment, dtfoundtime, "
          "dtfound, country, state, gs_cacheid, gs_ownerid, dtupdate2)",
          "CREATE INDEX cboxidx ON geocache (id, key, cachestatus, dtfound, cachetype)",
          "CREATE INDEX wboxidx ON waypoint (id, key, wpttype, x, y)"})
      db.ExecSQL(sql);
  }
  TSQLiteDatabase db(file());
  // The SQL functions are not registered here: a file at the current level has no texts left to
  // convert.
  UpgradeTable(db);
  EXPECT_EQ(schemaOf(db), kCurrentSchema);
  EXPECT_EQ(db.GetTableString("SELECT cachetype FROM geocache WHERE id='GC1'"), "Traditional Cache");
  EXPECT_EQ(db.GetTableString("PRAGMA integrity_check"), "ok");
  EXPECT_FALSE(std::filesystem::exists(file("home.db3.bak")));
}

TEST_F(GeoDbTest, NewerDatabaseIsRefusedAndLeftUntouched) {
  {
    TSQLiteDatabase db(file());
    CreateTable(db);
    // One above the current level 3, the smallest level that has to be refused.
    db.ExecSQL("PRAGMA user_version=4");
    db.ExecSQL("DROP INDEX ctypeidx");  // would be recreated by any upgrade work
  }
  const std::string bytes = test::ReadFileBytes(file());
  {
    TSQLiteDatabase db(file());
    EXPECT_THROW(UpgradeTable(db), EDatabaseTooNew);
  }
  EXPECT_EQ(messages.named("MyErrorMessage"),
            std::vector<std::string>{"MyErrorMessage(Used database require higher Harlix version!)"});
  // Read after the refusing connection has closed, so even a write made at closing would be found.
  EXPECT_EQ(test::ReadFileBytes(file()), bytes);
  EXPECT_FALSE(std::filesystem::exists(file("home.db3.bak")));
}

// What a crash between creating the file and its first commit leaves is made anew; only a file with a schema
// (or a level) goes to the upgrade.
TEST_F(GeoDbTest, OnlyAFileWithoutSchemaIsCreatedAnew) {
  env.writeFile("empty.db3", "");
  {
    TSQLiteDatabase db(file("dropped.db3"));
    // After the drop the file is not empty but its schema is, so the file size alone cannot decide
    // whether to create.
    db.ExecSQL("CREATE TABLE t (a)");
    db.ExecSQL("DROP TABLE t");
  }
  {
    TSQLiteDatabase db(file("levelonly.db3"));
    // No table at all, but a level above 0: that is enough to send the file to the upgrade.
    db.ExecSQL("PRAGMA user_version=2");
  }
  {
    TSQLiteDatabase db(file("current.db3"));
    CreateTable(db);
  }
  const struct {
    const char* name;
    bool create;
  } cases[] = {{"missing.db3", true},
               {"empty.db3", true},
               {"dropped.db3", true},
               {"levelonly.db3", false},
               {"current.db3", false}};
  for (const auto& c : cases)
    EXPECT_EQ(CacheDbNeedsCreate(file(c.name)), c.create) << c.name;
}

TEST_F(GeoDbTest, AFileThatIsNotADatabaseIsRefusedByNameAndLeftAlone) {
  std::string junk(8192, '\0');
  // A fixed formula gives the same bytes in every run. They do not begin with the SQLite header,
  // so the file cannot pass for a database.
  for (size_t i = 0; i < junk.size(); ++i)
    junk[i] = static_cast<char>((i * 2654435761u) >> 13);
  env.writeFile("junk.db3", junk);
  // Caught by hand because the text matters: it has to hold both SQLite's reason and the path of
  // the file.
  try {
    CacheDbNeedsCreate(file("junk.db3"));
    ADD_FAILURE() << "no error";
  } catch (const ESQLiteException& e) {
    EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(file("junk.db3")), std::string::npos) << e.what();
  }
  EXPECT_EQ(test::ReadFileBytes(file("junk.db3")), junk);
}

// A crash in the middle of a transaction leaves the file with its journal: it is a database like any other,
// whose half-written pages the look rolls back.
TEST_F(GeoDbTest, AFileACrashLeftWithItsJournalIsADatabase) {
  {
    TSQLiteDatabase db(file());
    CreateTable(db);
    // Each name is 600 hex digits, so 300 rows fill far more than the two cached pages set below.
    db.ExecSQL(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<300) "
        "INSERT INTO geocache (id, name) SELECT 'GC' || i, hex(randomblob(300)) FROM n");
  }
  {
    // The file and its journal as the crash leaves them, under another name.
    TSQLiteDatabase db(file());
    // With so small a cache, SQLite has to write changed pages to the file before the commit.
    // Without that, the copy would hold no half-written pages and there would be nothing to roll
    // back.
    db.ExecSQL("PRAGMA cache_size=2");
    db.ExecSQL("BEGIN");
    db.ExecSQL("UPDATE geocache SET name='changed', id='XX'");
    ASSERT_TRUE(std::filesystem::exists(file("home.db3-journal")));
    // Both files are copied while the transaction is open. The journal has to carry the database's
    // new name plus "-journal", or SQLite would not find it when left.db3 is opened.
    std::filesystem::copy_file(file(), file("left.db3"));
    std::filesystem::copy_file(file("home.db3-journal"), file("left.db3-journal"));
    db.ExecSQL("ROLLBACK");
  }
  EXPECT_FALSE(CacheDbNeedsCreate(file("left.db3")));
  TSQLiteDatabase db(file("left.db3"));
  EXPECT_EQ(db.GetTableString("PRAGMA integrity_check"), "ok");
  // The unfinished update had set ids to "XX", so finding 300 ids that start with "GC" means the
  // old pages are back.
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM geocache WHERE id LIKE 'GC%'"), 300);
}

TEST_F(GeoDbTest, Level0FileIsUpgradedToTheCurrentLevel) {
  makeLevel0(file());
  upgrade(file());

  // The copy was taken before the level steps.
  {
    TSQLiteDatabase bak(file("home.db3.bak"));
    EXPECT_EQ(bak.GetTableValue("PRAGMA user_version"), 0);
    // Four rows means that the two waypoints are still in geocache, as they were before the level
    // 1 step moved them.
    EXPECT_EQ(bak.GetTableValue("SELECT count(*) FROM geocache"), 4);
  }

  TSQLiteDatabase db(file());
  RegisterUdf(db.DB());
  EXPECT_EQ(schemaOf(db), kCurrentSchema);
  EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 3);
  EXPECT_EQ(db.GetTableValue("PRAGMA application_id"), 1845946112);

  // Waypoints moved out of geocache, their bytes unchanged (no second UTF-8 encoding).
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM geocache"), 2);
  auto w = db.GetTable("SELECT id, x, y, name, wpttype, comment, flag, dtupdate FROM waypoint ORDER BY key");
  ASSERT_FALSE(w->Eof());
  EXPECT_EQ(w->FieldAsString(0), "GC1ABC");
  EXPECT_EQ(w->FieldAsString(1), "50.2");
  EXPECT_EQ(w->FieldAsString(3), kFinal);
  // The type of a moved waypoint follows from its name: one that begins with "FINAL" becomes
  // "Final Location", while the parking place below gets the general "Reference Point".
  EXPECT_EQ(w->FieldAsString(4), "Final Location");
  EXPECT_EQ(w->FieldAsString(5), kComment);
  EXPECT_EQ(w->FieldAsInteger(6), 1);
  EXPECT_EQ(w->FieldAsInteger(7), 20240102);
  ASSERT_TRUE(w->Next());
  EXPECT_EQ(w->FieldAsString(3), kParking);
  EXPECT_EQ(w->FieldAsString(4), "Reference Point");
  EXPECT_EQ(w->FieldAsInteger(6), 0);
  EXPECT_FALSE(w->Next());
  w.reset();

  // Texts compressed once, as TEXT values, trimmed before.
  EXPECT_EQ(db.GetTableString("SELECT typeof(shortdesc) || typeof(longdesc) FROM geolist"), "texttext");
  EXPECT_EQ(db.GetTableString("SELECT unzlib(shortdesc) FROM geolist"), kShort);
  EXPECT_EQ(db.GetTableString("SELECT unzlib(longdesc) FROM geolist"), kLong);
  EXPECT_EQ(db.GetTableString("SELECT unzlib(logtext) FROM geolog"), kLog);
  EXPECT_EQ(db.GetTableString("SELECT typeof(logtext) FROM geolog"), "text");

  // Change hashes over the stored bytes, joined as the records join them.
  EXPECT_EQ(db.GetTableValue("SELECT hash FROM geolog"),
            static_cast<int64_t>(MurmurHash2(std::string("20240105") + "Found it" + kLog)));
  // The order is short description, long description, hint. Another order would give other hashes,
  // and unchanged listings would no longer match theirs.
  EXPECT_EQ(db.GetTableValue("SELECT hash FROM geolist"),
            static_cast<int64_t>(MurmurHash2(std::string(kShort) + kLong + kHint)));

  // Point boxes for caches and waypoints.
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM coord_index"), 2);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM wpt_coord_index"), 2);
  auto box = db.GetTable(
      "SELECT minX, maxX, minY, maxY FROM coord_index WHERE key=(SELECT key FROM geocache WHERE "
      "id='GC1ABC')");
  // The stored text was " 50.1 " with blanks around it, which still has to be read as a number. An
  // R-tree keeps 32-bit floats, hence the tolerance.
  EXPECT_NEAR(box->FieldAsDouble(0), 50.1, 1e-4);
  // The box is 0.00001 wide. Near 50 neighbouring floats are about 0.000004 apart and SQLite
  // rounds the box outwards, so the width is not exact.
  EXPECT_NEAR(box->FieldAsDouble(1) - box->FieldAsDouble(0), 0.00001, 1e-5);
  EXPECT_NEAR(box->FieldAsDouble(2), 14.4, 1e-4);
  box.reset();

  EXPECT_EQ(db.GetTableValue("SELECT dtupdate2 FROM geocache WHERE id='GC1ABC'"), 45322);  // 2024-01-31
  // GC2XYZ was stored without an update date, which gives 0 and not NULL.
  EXPECT_EQ(db.GetTableValue("SELECT dtupdate2 FROM geocache WHERE id='GC2XYZ'"), 0);
  // Only the exact old type names are renamed.
  EXPECT_EQ(db.GetTableString("SELECT cachetype FROM geocache WHERE id='GC1ABC'"), "Geocaching HQ");
  EXPECT_EQ(db.GetTableString("SELECT cachetype FROM geocache WHERE id='GC2XYZ'"), "Groundspeak HQ ");

  EXPECT_EQ(MetadataRead(db, "upgrade_application"), "Harlix 1.2.3.4");
  EXPECT_EQ(MetadataRead(db, "upgrade_datetime"), "2024-01-31 12:00:00.000");
  // The create_level entry is written for an upgraded file too, with the level it has now and not
  // the 0 it started from.
  EXPECT_EQ(MetadataRead(db, "create_level"), "3");
  EXPECT_TRUE(busy.called("BusyKind"));
  EXPECT_EQ(busy.named("BusyKind").front(), "BusyKind(Upgrade database...)");  // the new type indexes
}

TEST_F(GeoDbTest, Level1FileWithOlderColumnNames) {
  makeLevel1(file(), true);
  upgrade(file());
  TSQLiteDatabase db(file());
  EXPECT_EQ(schemaOf(db), kCurrentSchema);
  // A hash already computed stays; the missing one is computed.
  EXPECT_EQ(db.GetTableValue("SELECT hash FROM geolog WHERE dt='20240106'"), 12345);
  EXPECT_EQ(db.GetTableValue("SELECT hash FROM geolog WHERE dt='20240105'"),
            static_cast<int64_t>(MurmurHash2(std::string("20240105") + "Found it" + kLog)));
  EXPECT_EQ(db.GetTableValue("SELECT hash FROM geolist"),
            static_cast<int64_t>(MurmurHash2(std::string(kShort) + kLong + kHint)));
  // The old column's values now live in dtupdate2.
  EXPECT_DOUBLE_EQ(db.GetTable("SELECT dtupdate2 FROM geolog WHERE dt='20240106'")->FieldAsDouble(0),
                   45000.5);
  // 20240229 is turned into a day number: 29 days after 2024-01-31, which is 45322, gives 45351.
  // The leap day has to be accepted.
  EXPECT_EQ(db.GetTableValue("SELECT dtupdate2 FROM geocache"), 45351);  // 2024-02-29
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM wpt_coord_index"), 1);
}

TEST_F(GeoDbTest, Level2FileGetsTheTypeRenames) {
  {
    TSQLiteDatabase db(file());
    newFilePragmas(db);
    CreateTableLevel0(db);
    CreateTableLevel1(db);
    CreateTableLevel2(db);
    db.ExecSQL("PRAGMA user_version=2");
    // The first four are old names that get new ones. The fifth has no new name, and the last
    // differs from an old one by letter case alone, so both must stay as they are.
    const char* types[] = {
        "Lost and Found Event Cache", "Groundspeak HQ",    "Groundspeak Lost and Found Celebration",
        "Groundspeak Block Party",    "Traditional Cache", "groundspeak hq"};
    for (const char* t : types) {
      db.AddParamText(":t", t);
      db.ExecSQL("INSERT INTO geocache (cachetype) VALUES (:t)");
    }
  }
  upgrade(file());
  TSQLiteDatabase db(file());
  std::vector<std::string> types;
  db.GetTableStrings("SELECT cachetype FROM geocache ORDER BY key", types);
  EXPECT_EQ(types, (std::vector<std::string>{"Community Celebration Event", "Geocaching HQ",
                                             "Geocaching HQ Celebration", "Geocaching HQ Block Party",
                                             "Traditional Cache", "groundspeak hq"}));
  EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 3);
  EXPECT_TRUE(std::filesystem::exists(file("home.db3.bak")));
}

TEST_F(GeoDbTest, FailedLevelStepRollsBackAndTheNextOpenRepeatsIt) {
  makeLevel0(file());
  {
    TSQLiteDatabase db(file());
    // The trigger makes any update of geolog fail, so the upgrade breaks off after part of its
    // work has been done.
    db.ExecSQL("CREATE TRIGGER boom BEFORE UPDATE ON geolog BEGIN SELECT RAISE(ABORT, 'boom'); END");
  }
  EXPECT_THROW(upgrade(file()), ESQLiteException);
  {
    TSQLiteDatabase db(file());
    EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 0);
    // ColumnExists answers false for a missing table, so this shows that the new waypoint table
    // went away with the rollback.
    EXPECT_FALSE(ColumnExists(db, "waypoint", "key"));
    EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM geocache"), 4);
    // The blanks are back around the text: trimming and compressing were undone together with the
    // level.
    EXPECT_EQ(db.GetTableString("SELECT shortdesc FROM geolist"), std::string(" ") + kShort + " ");
    db.ExecSQL("DROP TRIGGER boom");
  }
  upgrade(file());
  TSQLiteDatabase db(file());
  RegisterUdf(db.DB());
  EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 3);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM waypoint"), 2);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM coord_index"), 2);
  // One unzlib gives the plain text, so the repeated upgrade did not compress a text twice.
  EXPECT_EQ(db.GetTableString("SELECT unzlib(shortdesc) FROM geolist"), kShort);
  EXPECT_EQ(db.GetTableString("SELECT unzlib(logtext) FROM geolog"), kLog);
}

TEST_F(GeoDbTest, FailedLevel2StepStrandsNoTable) {
  makeLevel1(file(), true);
  {
    TSQLiteDatabase db(file());
    // A log text that is not compressed cannot be unpacked for its hash, which makes the step from
    // level 1 fail on this row.
    db.ExecSQL("UPDATE geolog SET logtext='not compressed' WHERE dt='20240105'");
  }
  EXPECT_ANY_THROW(upgrade(file()));
  {
    TSQLiteDatabase db(file());
    EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 1);
    // No table named tmp may remain, as it would be in the way when the step is repeated.
    EXPECT_FALSE(ColumnExists(db, "tmp", "key"));
    // geolog is back with its old column name; a mix of dtupdate and dtupdate2 would mean that the
    // rollback was incomplete.
    EXPECT_TRUE(ColumnExists(db, "geolog", "dtupdate"));
    EXPECT_FALSE(ColumnExists(db, "geolog", "dtupdate2"));
    RegisterUdf(db.DB());
    db.AddParamText(":l", kLog);
    // Puts a properly compressed text back, so that the same file can go through the step that
    // failed.
    db.ExecSQL("UPDATE geolog SET logtext=dozlib(:l) WHERE dt='20240105'");
  }
  upgrade(file());
  TSQLiteDatabase db(file());
  EXPECT_EQ(schemaOf(db), kCurrentSchema);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM geolog"), 2);
  EXPECT_EQ(db.GetTableValue("PRAGMA user_version"), 3);
}

TEST_F(GeoDbTest, MetadataAndColumnExists) {
  // MetadataWrite and the MetadataRead without a database argument work on the global CacheDB, so
  // it has to be set before they are called.
  CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
  CacheDB->ExecSQL("CREATE TABLE metadata (key INTEGER PRIMARY KEY, name TEXT, value TEXT, UNIQUE(name))");
  MetadataWrite("MyFindsTS", "1");
  // The second write of a name replaces the value; the count of 1 below shows that no second row
  // was added.
  MetadataWrite("MyFindsTS", "caf\xC3\xA9");
  EXPECT_EQ(MetadataRead("MyFindsTS"), "caf\xC3\xA9");
  EXPECT_EQ(MetadataRead("absent"), "");
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM metadata"), 1);
  EXPECT_TRUE(ColumnExists(*CacheDB, "metadata", "value"));
  EXPECT_FALSE(ColumnExists(*CacheDB, "metadata", "VALUE"));  // letter case counts
  EXPECT_FALSE(ColumnExists(*CacheDB, "nosuch", "key"));
  // The table name is quoted as an identifier, never spliced in raw.
  CacheDB->ExecSQL("CREATE TABLE \"we\"\"ird\"(x)");
  EXPECT_TRUE(ColumnExists(*CacheDB, "we\"ird", "x"));
  // The whole text is taken as the name of a table that does not exist. The next check finds
  // metadata still there, so the DROP inside it was not run.
  EXPECT_FALSE(ColumnExists(*CacheDB, "metadata\"); DROP TABLE metadata; --", "value"));
  EXPECT_TRUE(ColumnExists(*CacheDB, "metadata", "value"));
  CacheDBFree();
}

TEST_F(GeoDbTest, ReadIndexesDroppedForABulkImportComeBackAsTheyWere) {
  const int64_t least = TReadIndexScope::LeastCaches();
  // LeastCaches gives access to a setting shared by the whole process. At 0 the three caches of
  // this test are enough for indexes to be dropped; the saved value is put back at the end for the
  // tests that follow.
  TReadIndexScope::LeastCaches() = 0;
  TSQLiteDatabase db(file());
  CreateTable(db);
  for (const char* code : {"GC1", "GC2", "GC3"})
    db.ExecSQL(std::string("INSERT INTO geocache (id, dthidden) VALUES ('") + code + "', 45000)");
  // Takes the SQL text along with the name, so an index made again with other columns would count
  // as different.
  auto indexes = [&db] {
    std::vector<std::string> out;
    db.GetTableStrings("SELECT name || ': ' || sql FROM sqlite_master WHERE type='index' ORDER BY name", out);
    return out;
  };
  const std::vector<std::string> all = indexes();
  struct Case {
    int64_t expected;  // caches the import is expected to add
    bool reading;      // a statement of the caller's still reads the table
    bool rollback;
    size_t dropped;
  };
  // clang-format off
  const Case cases[] = {
      {10, false, false, 3},  // more than stored: dropped, made again
      {10, false, true, 3},   // the savepoint rolled back brings them back
      {3, false, false, 0},   // no more than stored: kept
      {10, true, false, 0},   // the table locked by the reading statement: kept
  };
  // clang-format on
  for (const Case& c : cases) {
    // Dropping and making the indexes again happens inside this savepoint, so a rollback can bring
    // them back without finish(). Each case starts with three caches stored.
    TSavepointGuard sp(db, "bulk");
    std::unique_ptr<TSQLiteTable> reader;
    if (c.reading)
      reader = db.GetTable("SELECT id FROM geocache");
    TReadIndexScope scope(db, c.expected);
    EXPECT_EQ(all.size() - indexes().size(), c.dropped) << c.expected << c.reading << c.rollback;
    EXPECT_EQ(scope.dropped(), c.dropped != 0);
    // The reading statement has to end before the savepoint is closed. By then the scope has
    // already decided to keep the indexes.
    reader.reset();
    db.ExecSQL("INSERT INTO geocache (id, dthidden) VALUES ('GC9', 44000)");
    if (c.rollback) {
      sp.rollback();
    } else {
      // finish() comes before release(), so that the indexes are made again within the savepoint
      // that dropped them.
      scope.finish();
      sp.release();
      // Back to three caches for the next case. In the rollback case the savepoint has already
      // taken GC9 out.
      db.ExecSQL("DELETE FROM geocache WHERE id='GC9'");
    }
    EXPECT_EQ(indexes(), all);
    EXPECT_EQ(db.GetTableString("PRAGMA integrity_check"), "ok");
  }
  TReadIndexScope::LeastCaches() = least;
}

// An older version kept the import's record hashes true with triggers on every table a record writes, in a
// table ordered by hash with an index of codes: the next open drops the triggers (whatever their names hold),
// and keeps the rows they kept true in the table as it is now.
TEST_F(GeoDbTest, AFileWithTheTriggersOfAnOlderVersionLosesThemAndKeepsItsRows) {
  {
    TSQLiteDatabase db(file());
    CreateTable(db);
    // Replaces the table of CreateTable with the older form, where hash is the INTEGER PRIMARY KEY
    // and therefore also the rowid. The column names are those of the current table, so it takes
    // more than the names to tell the two apart.
    db.ExecSQL("DROP TABLE importhash");
    db.ExecSQL(
        "CREATE TABLE importhash (hash INTEGER PRIMARY KEY, id TEXT, kind INTEGER, key INTEGER, ctx INTEGER, "
        "pqname INTEGER, family TEXT, prefix TEXT, logs INTEGER, listing INTEGER, day INTEGER)");
    db.ExecSQL("CREATE INDEX importhashidx ON importhash (id)");
    db.ExecSQL("INSERT INTO importhash (hash, id, kind) VALUES (7, 'GC2', 0), (-3, 'GC3', 1), (1, 'GC1', 0)");
    db.ExecSQL(
        "CREATE TRIGGER importhash_geolog_i AFTER INSERT ON geolog BEGIN DELETE FROM importhash WHERE kind=0 "
        "AND id=new.id; END");
    db.ExecSQL(
        "CREATE TRIGGER importhash_geocache_d AFTER DELETE ON geocache BEGIN DELETE FROM importhash WHERE "
        "kind=0 AND id=old.id; END");
    // The doubled quote makes the trigger's name importhash_x"y. The statement that drops it has
    // to quote the name the same way, or it would be a syntax error.
    db.ExecSQL("CREATE TRIGGER \"importhash_x\"\"y\" AFTER INSERT ON geolist BEGIN SELECT 1; END");
  }
  TSQLiteDatabase db(file());
  UpgradeTable(db);
  EXPECT_EQ(db.GetTableValue("SELECT count(*) FROM sqlite_master WHERE type='trigger'"), 0);
  EXPECT_EQ(schemaOf(db), kCurrentSchema);
  // Known true: an import finds them.
  TSavepointGuard sp(db, "importxml");
  // The keeper needs a sink to report to; this one ignores what it is told. It is declared outside
  // the import and outlives it, as endImport() is called before the end of the test.
  struct : IImportHashSink {
    void forgetCache(std::string_view) override {}
    void forgetWaypoints(std::string_view, std::string_view) override {}
    void forgetAllCaches() override {}
  } sink;
  TImportHashKeeper::Of(db)->beginImport(sink);
  std::vector<std::string> rows;
  db.GetTableStrings("SELECT hash || id FROM importhash WHERE hash<>0 ORDER BY rowid", rows);
  // The rows went in as 7, -3, 1 and come back by rowid as -3, 1, 7, so they were carried over in
  // the order of their hashes.
  EXPECT_EQ(rows, (std::vector<std::string>{"-3GC3", "1GC1", "7GC2"}));
  // The import is ended before the savepoint it ran in is released.
  TImportHashKeeper::Of(db)->endImport();
  sp.release();
  // Each hash once, as before.
  EXPECT_THROW(db.ExecSQL("INSERT INTO importhash (hash) VALUES (7)"), ESQLiteException);
}

}  // namespace
}  // namespace hx
