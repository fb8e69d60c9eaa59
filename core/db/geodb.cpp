#include "core/db/geodb.h"

#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <vector>

#include "core/base/busy.h"
#include "core/base/importservices.h"
#include "core/base/messages.h"
#include "core/db/dbtext.h"
#include "core/db/importhash.h"
#include "core/db/murmurhash2.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"

namespace hx {

// One per process: the main window's open cache database, which the records, the list and scripts all work
// on (each thread beside it opens its own connection). Code that can be handed a database takes it as an
// argument (the filter's pass, the list's pre-selection); the others read it here.
std::unique_ptr<TSQLiteDatabase> CacheDB;

void CacheDBFree() {
  if (!CacheDB)
    return;
  if (TImportHashKeeper* keeper = TImportHashKeeper::Of(*CacheDB)) {
    try {
      keeper->close();
    } catch (const std::exception& e) {
      MyErrorMessage(e.what());
    }
  }
  CacheDB.reset();
}

namespace {

void showKind(const std::string& text) {
  Busy().BusyKind(text);
}

void showProgress(const std::string& what, int64_t count) {
  showKind(_("Upgrade database: ") + what + std::to_string(count));
}

// A name as an SQL identifier: in double quotes, each one inside doubled. Names read from a file may hold
// anything.
std::string quotedName(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"')
      quoted += '"';
  }
  return quoted + '"';
}

void execAll(TSQLiteDatabase& db, std::initializer_list<const char*> statements) {
  for (const char* sql : statements)
    db.ExecSQL(sql);
}

std::vector<int64_t> keys(TSQLiteDatabase& db, const std::string& sql) {
  std::vector<int64_t> out;
  auto t = db.GetTable(sql);
  while (!t->Eof()) {
    out.push_back(t->FieldAsInteger(0));
    t->Next();
  }
  return out;
}

// Rewinds a prepared statement; SQLite accepts new bindings only on a statement that is not running.
void rewind(TSQLiteTable& stmt) {
  stmt.Reset();
}

void run(TSQLiteTable& stmt) {
  stmt.Next();
}

void insertBox(TSQLiteTable& insert, int64_t key, const std::string& x, const std::string& y) {
  double lat = strtofl(x);
  double lon = strtofl(y);
  rewind(insert);
  insert.AddParamInt(":key", key);
  insert.AddParamFloat(":x1", lat);
  insert.AddParamFloat(":x2", lat + 0.00001);
  insert.AddParamFloat(":y1", lon);
  insert.AddParamFloat(":y2", lon + 0.00001);
  run(insert);
}

// Fills an R-tree with one point box for each row of the query (key, x, y).
void fillBoxes(TSQLiteDatabase& db, const std::string& rtree, const std::string& query) {
  auto insert = db.GetTable("INSERT INTO " + rtree + " VALUES(:key, :x1, :x2, :y1, :y2)", true);
  auto rows = db.GetTable(query);
  int64_t n = 0;
  while (!rows->Eof()) {
    insertBox(*insert, rows->FieldAsInteger(0), rows->FieldAsString(1), rows->FieldAsString(2));
    if (++n % 25 == 0)
      showProgress("", n);
    rows->Next();
  }
}

void writeStamp(TSQLiteDatabase& db, const std::string& prefix) {
  TDateTime now = NowLocal();
  TFormatSettings fixed;
  MetadataWrite(db, prefix + "_application", "Harlix " + GetFileVer());
  if (prefix == "create")
    MetadataWrite(db, "create_level", std::to_string(kCacheDbLevel));
  MetadataWrite(db, prefix + "_dt", fltostr(now));
  MetadataWrite(db, prefix + "_datetime", FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", now, fixed));
}

void setUserVersion(TSQLiteDatabase& db, int level) {
  db.ExecSQL("PRAGMA user_version=" + std::to_string(level));
}

// Creates the index when PRAGMA index_info finds none of that name; true when it did.
bool ensureIndex(TSQLiteDatabase& db, const std::string& name, const std::string& ddl) {
  auto t = db.GetTable("PRAGMA index_info(" + name + ")");
  bool exists = !t->Eof();
  t.reset();
  if (exists)
    return false;
  db.ExecSQL(ddl);
  return true;
}

bool ensureTypeIndexes(TSQLiteDatabase& db) {
  bool a = ensureIndex(db, "ctypeidx", "CREATE INDEX ctypeidx ON geocache (cachetype)");
  bool b = ensureIndex(db, "csizeidx", "CREATE INDEX csizeidx ON geocache (cachesize)");
  return a || b;
}

// Indexes an earlier version added for its own reading (the list, the filter pass, the map server): every
// import paid for them more than any reading gained (bench/RESULTS.md), so a file that has them loses them.
void dropFormerReadIndexes(TSQLiteDatabase& db) {
  std::vector<std::string> present;
  db.GetTableStrings(
      "SELECT name FROM sqlite_master WHERE type='index' AND name IN ('cfilteridx', 'clistidx', 'cboxidx', "
      "'wboxidx')",
      present);
  if (present.empty())
    return;
  TTransactionGuard t(db);
  for (const std::string& name : present)
    db.ExecSQL("DROP INDEX " + quotedName(name));
  t.commit();
}

void vacuum(TSQLiteDatabase& db) {
  showKind(_("Upgrade database..."));
  db.ExecSQL("VACUUM");
}

// A plain copy beside the file before an upgrade; a failed copy does not stop the upgrade.
void copyBeforeUpgrade(TSQLiteDatabase& db) {
  const char* file = sqlite3_db_filename(db.DB(), "main");
  if (!file || !*file)
    return;
  std::error_code ec;
  std::filesystem::path src(file);
  std::filesystem::copy_file(src, std::filesystem::path(src.string() + ".bak"),
                             std::filesystem::copy_options::overwrite_existing, ec);
}

// Level 0 kept waypoints as geocache rows without a type; they move to the waypoint table.
void splitWaypoints(TSQLiteDatabase& db) {
  TSavepointGuard sp(db, "upgrade1");
  auto insert = db.GetTable(
      "INSERT INTO waypoint (id, x, y, name, wpttype, comment, flag, dtupdate) "
      "VALUES (:id, :x, :y, :name, :type, :comment, :flag, :dtupdate)",
      true);
  auto rows = db.GetTable("SELECT * FROM geocache WHERE (cachetype is null)");
  int64_t n = 0;
  if (!rows->Eof()) {
    const unsigned iId = rows->FieldIndex("id"), iX = rows->FieldIndex("x"), iY = rows->FieldIndex("y"),
                   iName = rows->FieldIndex("name"), iComment = rows->FieldIndex("comment"),
                   iUser = rows->FieldIndex("userstatus"), iDt = rows->FieldIndex("dtupdate");
    while (!rows->Eof()) {
      std::string name = dbtext::TrimBytes(rows->FieldAsString(iName));
      std::string lower = name;
      for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // The stored bytes are bound as they are: no second UTF-8 encoding.
      rewind(*insert);
      insert->AddParamText(":id", dbtext::TrimBytes(rows->FieldAsString(iId)));
      insert->AddParamText(":x", dbtext::TrimBytes(rows->FieldAsString(iX)));
      insert->AddParamText(":y", dbtext::TrimBytes(rows->FieldAsString(iY)));
      insert->AddParamText(":name", name);
      insert->AddParamText(":type", lower.rfind("final", 0) == 0 ? "Final Location" : "Reference Point");
      insert->AddParamText(":comment", dbtext::TrimBytes(rows->FieldAsString(iComment)));
      insert->AddParamInt(":flag", rows->FieldAsInteger(iUser));
      insert->AddParamText(":dtupdate", dbtext::TrimBytes(rows->FieldAsString(iDt)));
      run(*insert);
      if (++n % 25 == 0)
        showProgress("", n);
      rows->Next();
    }
  }
  rows.reset();
  insert.reset();
  showKind(_("Upgrade database..."));
  db.ExecSQL("DELETE FROM geocache WHERE (cachetype is null)");
  sp.release();
}

// Compresses the named text columns of every row of the table.
void compressColumns(TSQLiteDatabase& db, const std::string& table, const std::vector<std::string>& columns,
                     const std::vector<std::string>& params) {
  TSavepointGuard sp(db, "upgrade1");
  std::string cols, sets;
  for (size_t i = 0; i < columns.size(); ++i) {
    cols += (i ? ", " : "") + columns[i];
    sets += (i ? ", " : "") + columns[i] + "=" + params[i];
  }
  auto select = db.GetTable("SELECT " + cols + " FROM " + table + " WHERE key=:xkey", true);
  auto update = db.GetTable("UPDATE " + table + " SET " + sets + " WHERE key=:xkey", true);
  int64_t n = 0;
  for (int64_t key : keys(db, "SELECT key FROM " + table)) {
    rewind(*select);
    select->AddParamInt(":xkey", key);
    run(*select);
    rewind(*update);
    for (size_t i = 0; i < columns.size(); ++i)
      update->AddParamText(params[i], zCompress(dbtext::TrimBytes(select->FieldAsString(unsigned(i)))));
    update->AddParamInt(":xkey", key);
    run(*update);
    if (++n % 25 == 0)
      showProgress("", n);
  }
  select.reset();
  update.reset();
  sp.release();
}

void renameColumnGeolog(TSQLiteDatabase& db) {
  TSavepointGuard sp(db, "colren");
  execAll(
      db,
      {
          "DROP INDEX logidx",
          "DROP INDEX logididx",
          "ALTER TABLE geolog RENAME TO tmp",
          "CREATE TABLE geolog (key INTEGER PRIMARY KEY, id TEXT, dt TEXT, type TEXT, finder TEXT, "
          "logtext TEXT, gs_logid TEXT, gs_finderid TEXT, hash INTEGER DEFAULT 0, dtupdate2 REAL DEFAULT 0)",
          "INSERT INTO geolog(key, id, dt, type, finder, logtext, gs_logid, gs_finderid, hash, dtupdate2) "
          "SELECT key, id, dt, type, finder, logtext, gs_logid, gs_finderid, hash, dtupdate FROM tmp",
          "DROP TABLE tmp",
          "CREATE INDEX logidx ON geolog (id)",
          "CREATE INDEX logididx ON geolog (gs_logid)",
      });
  sp.release();
}

void renameColumnGeolist(TSQLiteDatabase& db) {
  TSavepointGuard sp(db, "colren");
  execAll(
      db,
      {
          "DROP INDEX lididx",
          "ALTER TABLE geolist RENAME TO tmp",
          "CREATE TABLE geolist (key INTEGER PRIMARY KEY, id TEXT, shortdesc TEXT, shortdescflag INTEGER "
          "DEFAULT \"0\", longdesc TEXT, longdescflag INTEGER DEFAULT \"0\", hint TEXT, hash INTEGER DEFAULT "
          "0, dtupdate2 REAL DEFAULT 0)",
          "INSERT INTO geolist(key, id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash, "
          "dtupdate2) SELECT key, id, shortdesc, shortdescflag, longdesc, longdescflag, hint, hash, dtupdate "
          "FROM tmp",
          "DROP TABLE tmp",
          "CREATE INDEX lididx ON geolist (id)",
      });
  sp.release();
}

// Fills the change hashes still 0; the joined fields are those the records hash when they save.
void addHashes(TSQLiteDatabase& db, const std::string& table) {
  TSavepointGuard sp(db, "addhash");
  const bool log = table == "geolog";
  auto select = db.GetTable(log ? "SELECT dt, type, logtext FROM geolog WHERE key=:k"
                                : "SELECT shortdesc, longdesc, hint FROM geolist WHERE key=:k",
                            true);
  auto update = db.GetTable("UPDATE " + table + " SET hash=:h WHERE key=:k", true);
  int64_t n = 0;
  for (int64_t key : keys(db, "SELECT key FROM " + table + " WHERE (hash=0)")) {
    rewind(*select);
    select->AddParamInt(":k", key);
    run(*select);
    std::string input =
        log ? select->FieldAsString(0) + select->FieldAsString(1) + zDecompress(select->FieldAsString(2))
            : zDecompress(select->FieldAsString(0)) + zDecompress(select->FieldAsString(1)) +
                  dbtext::TrimBytes(select->FieldAsString(2));
    rewind(*update);
    update->AddParamInt(":h", static_cast<int64_t>(MurmurHash2(input)));
    update->AddParamInt(":k", key);
    run(*update);
    if (++n % 250 == 0)
      showProgress(table + " ", n);
  }
  select.reset();
  update.reset();
  sp.release();
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Metadata

void MetadataWrite(TSQLiteDatabase& db, const std::string& meta, const std::string& value) {
  db.AddParamText(":n", meta);
  db.AddParamText(":v", value);
  db.ExecSQL("INSERT OR REPLACE INTO metadata (name, value) VALUES (:n, :v)");
}

std::string MetadataRead(TSQLiteDatabase& db, const std::string& meta) {
  db.AddParamText(":n", meta);
  return db.GetTableString("SELECT value FROM metadata WHERE name=:n LIMIT 1");
}

void MetadataWrite(const std::string& meta, const std::string& value) {
  if (!CacheDB)
    throw ESQLiteException(_("No database is open"));
  MetadataWrite(*CacheDB, meta, value);
}

std::string MetadataRead(const std::string& meta) {
  if (!CacheDB)
    throw ESQLiteException(_("No database is open"));
  return MetadataRead(*CacheDB, meta);
}

bool ColumnExists(TSQLiteDatabase& db, const std::string& table, const std::string& column) {
  auto t = db.GetTable("PRAGMA table_info(" + quotedName(table) + ")");
  if (t->Eof())
    return false;
  int nameCol = t->FieldIndex("name");
  while (!t->Eof()) {
    if (t->FieldAsString(unsigned(nameCol)) == column)
      return true;
    t->Next();
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------
// Schema steps

void CreateTableLevel0(TSQLiteDatabase& db) {
  execAll(
      db,
      {
          "CREATE TABLE geocache (key INTEGER PRIMARY KEY, id TEXT, guid TEXT, x TEXT, y TEXT, name TEXT, "
          "author TEXT, cachetype TEXT, cachesize TEXT, difficulty TEXT, terrain TEXT, inventory INTEGER "
          "DEFAULT \"0\",cachestatus INTEGER DEFAULT \"0\",userstatus INTEGER DEFAULT \"0\",dthidden INTEGER "
          "DEFAULT \"0\",dtlast INTEGER DEFAULT \"0\",dtupdate INTEGER DEFAULT \"0\",comment TEXT, "
          "dtfoundtime INTEGER DEFAULT \"0\",dtfound INTEGER DEFAULT \"0\")",
          "CREATE INDEX ididx ON geocache (id)",
          "CREATE INDEX dtupidx ON geocache (dtupdate)",
          "CREATE INDEX dthiidx ON geocache (dthidden)",
          "CREATE TABLE geolist (key INTEGER PRIMARY KEY, id TEXT, shortdesc TEXT, shortdescflag INTEGER "
          "DEFAULT \"0\",longdesc TEXT, longdescflag INTEGER DEFAULT \"0\",hint TEXT)",
          "CREATE INDEX lididx ON geolist (id)",
          "CREATE TABLE geolog (key INTEGER PRIMARY KEY, id TEXT, dt TEXT,type TEXT, finder TEXT, logtext "
          "TEXT)",
          "CREATE INDEX logidx ON geolog (id)",
      });
}

void CreateTableLevel1(TSQLiteDatabase& db) {
  execAll(
      db,
      {
          "ALTER TABLE geocache ADD COLUMN country TEXT",
          "ALTER TABLE geocache ADD COLUMN state TEXT",
          "ALTER TABLE geocache ADD COLUMN gs_cacheid TEXT",
          "ALTER TABLE geocache ADD COLUMN gs_ownerid TEXT",
          "ALTER TABLE geolog ADD COLUMN gs_logid TEXT",
          "ALTER TABLE geolog ADD COLUMN gs_finderid TEXT",
          "CREATE INDEX logididx ON geolog (gs_logid)",
          "CREATE TABLE waypoint (key INTEGER PRIMARY KEY, id TEXT, guid TEXT, x TEXT, y TEXT, name TEXT, "
          "prefixid TEXT, lookup TEXT, wpttype TEXT, cmt TEXT, comment TEXT, flag INTEGER DEFAULT "
          "\"0\",dtupdate INTEGER DEFAULT \"0\")",
          "CREATE INDEX wptididx ON waypoint (id)",
          "CREATE INDEX wptdtupidx ON waypoint (dtupdate)",
          "CREATE TABLE geotag (key INTEGER PRIMARY KEY, id TEXT, flag INTEGER DEFAULT \"0\",ptrkat INTEGER "
          "DEFAULT \"0\",ptrvalue INTEGER DEFAULT \"0\")",
          "CREATE INDEX gtididx ON geotag (id)",
          "CREATE INDEX gtptrkatidx ON geotag (ptrkat)",
          "CREATE INDEX gtptrvalueidx ON geotag (ptrvalue)",
          "CREATE TABLE geotagcategory (key INTEGER PRIMARY KEY, value TEXT, flag INTEGER DEFAULT \"0\")",
          "CREATE INDEX gtcvalueidx ON geotagcategory (value)",
          "CREATE TABLE geotagvalue (key INTEGER PRIMARY KEY, value TEXT, flag INTEGER DEFAULT \"0\")",
          "CREATE INDEX gtvvalueidx ON geotagvalue (value)",
          "CREATE VIRTUAL TABLE coord_index USING rtree(key, minX, maxX, minY, maxY)",
      });
}

void CreateTableLevel1plus(TSQLiteDatabase& db) {
  if (!ensureTypeIndexes(db) || db.InTransaction())
    return;
  db.ExecSQL("PRAGMA auto_vacuum=0");
  vacuum(db);
}

void CreateTableLevel2(TSQLiteDatabase& db) {
  struct Added {
    const char* table;
    const char* column;
    const char* ddl;
  };
  static const Added added[] = {
      {"geolog", "hash", "ALTER TABLE geolog ADD COLUMN hash INTEGER DEFAULT 0"},
      {"geolist", "hash", "ALTER TABLE geolist ADD COLUMN hash INTEGER DEFAULT 0"},
      {"geolog", "dtupdate2", "ALTER TABLE geolog ADD COLUMN dtupdate2 REAL DEFAULT 0"},
      {"geolist", "dtupdate2", "ALTER TABLE geolist ADD COLUMN dtupdate2 REAL DEFAULT 0"},
      {"geocache", "dtupdate2", "ALTER TABLE geocache ADD COLUMN dtupdate2 REAL DEFAULT 0"},
      {"waypoint", "dtupdate2", "ALTER TABLE waypoint ADD COLUMN dtupdate2 REAL DEFAULT 0"},
  };
  for (const Added& a : added)
    if (!ColumnExists(db, a.table, a.column))
      db.ExecSQL(a.ddl);
  if (!ColumnExists(db, "wpt_coord_index", "key"))
    db.ExecSQL("CREATE VIRTUAL TABLE wpt_coord_index USING rtree(key, minX, maxX, minY, maxY)");
  db.ExecSQL(
      "CREATE TABLE IF NOT EXISTS metadata (key INTEGER PRIMARY KEY, name TEXT, value TEXT, UNIQUE(name))");
  writeStamp(db, "create");
}

void UpgradeTableTo1(TSQLiteDatabase& db) {
  splitWaypoints(db);
  {
    TSavepointGuard sp(db, "upgrade1");
    fillBoxes(db, "coord_index", "SELECT key, x, y FROM geocache");
    sp.release();
  }
  compressColumns(db, "geolist", {"shortdesc", "longdesc"}, {":sd", ":ld"});
  compressColumns(db, "geolog", {"logtext"}, {":l"});
}

void UpgradeTableTo2(TSQLiteDatabase& db) {
  if (ColumnExists(db, "geolog", "dtupdate"))
    renameColumnGeolog(db);
  if (ColumnExists(db, "geolist", "dtupdate"))
    renameColumnGeolist(db);
  addHashes(db, "geolog");
  addHashes(db, "geolist");
  {
    TSavepointGuard sp(db, "wpt_coord");
    db.ExecSQL("DELETE FROM wpt_coord_index");
    fillBoxes(db, "wpt_coord_index", "SELECT key, x, y FROM waypoint");
    sp.release();
  }
  {
    TSavepointGuard sp(db, "dtupd");
    auto rows = db.GetTable("SELECT key, dtupdate FROM geocache WHERE dtupdate2=0");
    std::vector<std::pair<int64_t, int64_t>> due;
    while (!rows->Eof()) {
      due.emplace_back(rows->FieldAsInteger(0), rows->FieldAsInteger(1));
      rows->Next();
    }
    rows.reset();
    auto update = db.GetTable("UPDATE geocache SET dtupdate2=:dt WHERE key=:key", true);
    int64_t n = 0;
    for (auto [key, dtupdate] : due) {
      rewind(*update);
      update->AddParamFloat(":dt", ReGeoDate(static_cast<int>(dtupdate)));
      update->AddParamInt(":key", key);
      run(*update);
      if (++n % 25 == 0)
        showProgress("", n);
    }
    update.reset();
    sp.release();
  }
  writeStamp(db, "upgrade");
}

void UpgradeTableTo3(TSQLiteDatabase& db) {
  static const std::pair<const char*, const char*> renames[] = {
      {"Lost and Found Event Cache", "Community Celebration Event"},
      {"Groundspeak HQ", "Geocaching HQ"},
      {"Groundspeak Lost and Found Celebration", "Geocaching HQ Celebration"},
      {"Groundspeak Block Party", "Geocaching HQ Block Party"},
  };
  for (auto [from, to] : renames) {
    db.AddParamText(":t", to);
    db.AddParamText(":f", from);
    db.ExecSQL("UPDATE geocache SET cachetype=:t WHERE cachetype=:f");
  }
  writeStamp(db, "upgrade");
}

// ---------------------------------------------------------------------------------------------------------
// Bulk imports

namespace {

// Read by the list and the tag dialogs; an import looks rows up by key, code and log id only. The first
// takes an import's rows in no order of theirs (hidden date); the two of the tags take several rows per
// cache. The indexes of one type, size or update date take each new row at
// the end of its value's run and cost little more than making them again: kept as they are.
constexpr const char* kReadIndexes[] = {"dthiidx", "gtptrkatidx", "gtptrvalueidx"};

// A pocket query stores a little over 6 kB of a file per cache; fewer bytes per cache expects fewer caches.
constexpr int64_t kFileBytesPerCache = 8 * 1024;

}  // namespace

int64_t& TReadIndexScope::LeastCaches() {
  // Below this, the indexes' upkeep is small beside preparing every statement again after a schema change.
  static int64_t least = 2000;
  return least;
}

int64_t TReadIndexScope::ExpectedCaches(int64_t fileBytes) {
  return fileBytes / kFileBytesPerCache;
}

TReadIndexScope::TReadIndexScope(TSQLiteDatabase& db, int64_t expectedCaches) : db_(db) {
  if (expectedCaches < LeastCaches() || !db.InTransaction())
    return;
  // Counted no further than the import adds: a large table is not walked to the end.
  db.AddParamInt(":n", expectedCaches);
  if (db.GetTableValue("SELECT count(*) FROM (SELECT 1 FROM geocache LIMIT :n)") >= expectedCaches)
    return;
  dropped_ = DropIndexes(db, kReadIndexes);
}

void TReadIndexScope::finish() {
  RemakeIndexes(db_, dropped_);
}

std::vector<TDroppedIndex> DropIndexes(TSQLiteDatabase& db, std::span<const char* const> names) {
  std::string list;
  for (const char* name : names)
    list += std::string(list.empty() ? "'" : ",'") + name + "'";
  std::vector<TDroppedIndex> dropped;
  {
    auto t = db.GetTable(
        "SELECT name, sql FROM sqlite_master WHERE type='index' AND sql IS NOT NULL AND name IN (" + list +
        ")");
    while (!t->Eof()) {
      dropped.push_back({t->FieldAsString(0), t->FieldAsString(1)});
      t->Next();
    }
  }
  for (size_t i = 0; i < dropped.size(); ++i) {
    try {
      db.ExecSQL("DROP INDEX \"" + dropped[i].name + "\"");
    } catch (const ESQLiteException& e) {
      // A statement of the caller's still reading the table locks it: the rest stay, upkept as usual.
      if ((e.code() & 0xff) != SQLITE_LOCKED)
        throw;
      dropped.resize(i);
      break;
    }
  }
  return dropped;
}

void RemakeIndexes(TSQLiteDatabase& db, std::vector<TDroppedIndex>& dropped) {
  if (dropped.empty())
    return;
  while (!dropped.empty()) {
    db.ExecSQL(dropped.back().create);
    dropped.pop_back();
  }
}

// ---------------------------------------------------------------------------------------------------------
// Entry points

bool CacheDbNeedsCreate(const std::string& fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec) && !ec)
    return true;
  const auto noSchema = [](TSQLiteDatabase& db) {
    const int64_t tables = db.GetTableValue("SELECT count(*) FROM sqlite_master");
    return tables == 0 && db.GetTableValue("PRAGMA user_version") == 0;
  };
  try {
    try {
      // Read only: whatever the file is, this look leaves it as it was.
      TSQLiteDatabase db(fileName, SQLITE_OPEN_READONLY);
      return noSchema(db);
    } catch (const ESQLiteException& e) {
      if (e.code() != SQLITE_READONLY_ROLLBACK)
        throw;
    }
    // A crash in the middle of a transaction left the database with its journal: read, it rolls the
    // half-written pages back, which only a connection that may write can do.
    TSQLiteDatabase db(fileName, SQLITE_OPEN_READWRITE);
    return noSchema(db);
  } catch (const ESQLiteException& e) {
    if ((e.code() & 0xff) != SQLITE_NOTADB)
      throw;
    throw ESQLiteException(Format(_("The file is not a database; it is left as it is: %s"), {fileName}),
                           e.code());
  }
}

void CreateTable(TSQLiteDatabase& database) {
  TSQLiteDatabase& db = database;
  // Page settings take effect only before the first table exists.
  db.ExecSQL("PRAGMA auto_vacuum = 0");
  db.ExecSQL("PRAGMA encoding = \"UTF-8\"");
  db.ExecSQL("PRAGMA page_size = 4096");
  TTransactionGuard t(db);
  CreateTableLevel0(db);
  CreateTableLevel1(db);
  ensureTypeIndexes(db);
  CreateTableLevel2(db);
  EnsureImportHashes(db);
  setUserVersion(db, kCacheDbLevel);
  t.commit();
  TImportHashKeeper::Attach(db);
}

void UpgradeTable(TSQLiteDatabase& database) {
  TSQLiteDatabase& db = database;
  const int64_t version = db.GetTableValue("PRAGMA user_version");
  if (version > kCacheDbLevel) {
    // Checked before anything is written: the newer file stays byte for byte as it was.
    std::string msg = _("Used database require higher Harlix version!");
    MyErrorMessage(msg);
    throw EDatabaseTooNew(msg);
  }
  CreateTableLevel1plus(db);
  if (version < kCacheDbLevel) {
    showKind(_("Database backup..."));
    copyBeforeUpgrade(db);
    if (version <= 0) {
      TTransactionGuard t(db);
      showKind(_("Modify database..."));
      CreateTableLevel1(db);
      showKind(_("Upgrade database..."));
      UpgradeTableTo1(db);
      setUserVersion(db, 1);
      t.commit();
      vacuum(db);
    }
    if (version < 2) {
      TTransactionGuard t(db);
      showKind(_("Modify database..."));
      CreateTableLevel2(db);
      showKind(_("Upgrade database..."));
      UpgradeTableTo2(db);
      setUserVersion(db, 2);
      t.commit();
      vacuum(db);
    }
    TTransactionGuard t(db);
    showKind(_("Upgrade database..."));
    UpgradeTableTo3(db);
    setUserVersion(db, kCacheDbLevel);
    t.commit();
  }
  dropFormerReadIndexes(db);
  EnsureImportHashes(db);
  TImportHashKeeper::Attach(db);
  // Set only when it differs: setting the same value again is a write transaction (four syncs at every
  // start) that changes nothing but the file's change counter.
  if (db.GetTableValue("PRAGMA application_id") != kCacheDbApplicationId)
    db.ExecSQL("PRAGMA application_id=" + std::to_string(kCacheDbApplicationId));
}

}  // namespace hx
