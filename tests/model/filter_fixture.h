/*
 * Gives database tests a CacheRow with usable defaults and a fixture that fills a new in-memory
 * cache database. The constructor replaces process-wide state (data folder, CacheDB, reference
 * point, owner name) and the destructor undoes this, so tests using it must not run at the same
 * time in one process. A test inserts rows with the insert methods, which also keep the coordinate
 * indexes and tag dictionaries in step, and then reads them through load or the filter code.
 */
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "model/geofilter.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// One geocache row as the tests store it; dates as YYYYMMDD.
struct CacheRow {
  std::string id;
  double lat = 50.1;
  double lon = 14.4;
  std::string type = "Traditional Cache";
  std::string size = "Small";
  std::string difficulty = "2";
  std::string terrain = "2";
  int status = 0;
  int hidden = 0, last = 0, found = 0, updated = 0;
  // Without a value the column is stored as NULL, which SQL treats differently from an empty
  // string.
  std::optional<std::string> country, state;
  std::string comment;
  std::string author = "someone";
};

// A data folder, a fresh cache database as CacheDB, the clock fixed at 2024-03-15 10:30 UTC, fixed format
// settings and the reference point at Prague; rows are stored with plain SQL as the program stores them.
class FilterDbTest : public ::testing::Test {
 protected:
  FilterDbTest() : clock_(2024, 3, 15, 10, 30), zone_("UTC") {
    savedDataDir_ = DataDir();
    DataDir() = env_.path("data").string();
    std::filesystem::create_directories(DataDir());
    // The database lives in memory and vanishes when the connection closes, so each test starts
    // with empty tables and must insert what it needs.
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    savedRef_ = MainRefPoint();
    // The default row at 50.1, 14.4 lies a little to the north-east, so its distance from here is
    // not zero.
    MainRefPoint() = {50.0, 14.0, 71.7};
    savedOwner_ = ConfigRec().gowner;
    // Differs from the default author "someone", so a test that wants a cache of the owner has to
    // set the author to "Me".
    ConfigRec().gowner = "Me";
  }
  ~FilterDbTest() override {
    // Closes the database first, while the temporary folder still exists. CacheDB is left null and
    // not set back to an earlier database.
    CacheDB.reset();
    MainRefPoint() = savedRef_;
    DataDir() = savedDataDir_;
    ConfigRec().gowner = savedOwner_;
  }

  TSQLiteDatabase& db() { return *CacheDB; }

  int64_t insertCache(const CacheRow& r) {
    TSQLiteDatabase& d = db();
    d.AddParamText(":id", r.id);
    // The table takes the coordinates as text, while indexRow below stores them as numbers.
    d.AddParamText(":x", fltostr(r.lat));
    d.AddParamText(":y", fltostr(r.lon));
    d.AddParamText(":type", r.type);
    d.AddParamText(":size", r.size);
    d.AddParamText(":diff", r.difficulty);
    d.AddParamText(":terr", r.terrain);
    d.AddParamInt(":status", r.status);
    d.AddParamInt(":hidden", r.hidden);
    d.AddParamInt(":last", r.last);
    d.AddParamInt(":found", r.found);
    d.AddParamInt(":updated", r.updated);
    if (r.country)
      d.AddParamText(":country", *r.country);
    else
      d.AddParamNull(":country");
    if (r.state)
      d.AddParamText(":state", *r.state);
    else
      d.AddParamNull(":state");
    d.AddParamText(":comment", r.comment);
    d.AddParamText(":author", r.author);
    d.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, cachetype, cachesize, difficulty, terrain, cachestatus, "
        "dthidden, "
        "dtlast, dtfound, dtupdate, country, state, comment, author) VALUES (:id, :x, :y, 'n', :type, :size, "
        ":diff, :terr, :status, :hidden, :last, :found, :updated, :country, :state, :comment, :author)");
    // The index entry gets the key of the new geocache row, which ties the two together; the same
    // key is returned to the test.
    int64_t key = d.LastInsertRowID();
    indexRow("coord_index", key, r.lat, r.lon);
    return key;
  }

  // flag 1: imported; 0: added by the user.
  void insertWpt(const std::string& code, const std::string& type, double lat, double lon, int flag = 1,
                 const std::string& prefix = "") {
    TSQLiteDatabase& d = db();
    d.AddParamText(":id", code);
    // Zero for both means a waypoint without coordinates, stored as empty text. If just one of
    // them is zero, both are stored as numbers.
    d.AddParamText(":x", lat == 0 && lon == 0 ? "" : fltostr(lat));
    d.AddParamText(":y", lat == 0 && lon == 0 ? "" : fltostr(lon));
    d.AddParamText(":type", type);
    d.AddParamInt(":flag", flag);
    d.AddParamText(":prefix", prefix);
    d.ExecSQL(
        "INSERT INTO waypoint (id, x, y, name, prefixid, wpttype, flag) VALUES (:id, :x, :y, 'w', :prefix, "
        ":type, "
        ":flag)");
    // A waypoint without coordinates gets an index entry too, at 0, 0.
    indexRow("wpt_coord_index", d.LastInsertRowID(), lat, lon);
  }

  void insertTag(const std::string& code, const std::string& category, const std::string& value) {
    // Both keys are fetched before anything is bound for the insert, because the lookup binds
    // parameters and runs statements on the same connection.
    int64_t cat = dictionaryKey("geotagcategory", category);
    int64_t val = dictionaryKey("geotagvalue", value);
    db().AddParamText(":id", code);
    db().AddParamInt(":c", cat);
    db().AddParamInt(":v", val);
    db().ExecSQL("INSERT INTO geotag (id, ptrkat, ptrvalue) VALUES (:id, :c, :v)");
  }

  std::unique_ptr<TGeo> load(const std::string& code) {
    // Each call builds a new object owned by the caller, so a test can load a code again after
    // changing its rows.
    auto g = std::make_unique<TGeo>();
    g->LoadByGC(code);
    return g;
  }

  static TDateTime day(int y, int m, int d) { return EncodeDate(y, m, d); }

  TempEnv env_;
  FixedClock clock_;
  ScopedTimeZone zone_;
  ScopedFormatSettings format_;
  RecordingMainWindow mainWindow_;

 private:
  // Stores a point as a tiny box, lower and upper bound for each axis: latitude 50.1 becomes 50.1
  // to 50.10001. The table name is joined into the text because SQL parameters can stand for
  // values but not for names.
  void indexRow(const char* table, int64_t key, double lat, double lon) {
    db().AddParamInt(":key", key);
    db().AddParamFloat(":x1", lat);
    db().AddParamFloat(":x2", lat + 0.00001);
    db().AddParamFloat(":y1", lon);
    db().AddParamFloat(":y2", lon + 0.00001);
    db().ExecSQL(std::string("INSERT INTO ") + table + " VALUES (:key, :x1, :x2, :y1, :y2)");
  }

  int64_t dictionaryKey(const std::string& table, const std::string& value) {
    // The line break keeps table and value apart, so different pairs do not run together into one
    // key. A new entry starts at 0, which serves as "not looked up yet", as SQLite numbers rows
    // from 1 by default.
    int64_t& known = dictionary_[table + "\n" + value];
    if (known == 0)
      known = lookupOrAdd(table, value);
    return known;
  }

  int64_t lookupOrAdd(const std::string& table, const std::string& value) {
    // Looks for an existing row first, so a value already in the table keeps its key and is not
    // added twice.
    db().AddParamText(":v", value);
    auto tab = db().GetTable("SELECT key FROM " + table + " WHERE value=:v");
    if (!tab->Eof())
      return tab->FieldAsInteger(0);
    // Bound a second time because the insert is a statement of its own.
    db().AddParamText(":v", value);
    db().ExecSQL("INSERT INTO " + table + " (value) VALUES (:v)");
    return db().LastInsertRowID();
  }

  // Keys already found, by table and value. They hold for this fixture's database, so a test that
  // deletes dictionary rows itself would get outdated keys from here.
  std::map<std::string, int64_t> dictionary_;
  std::string savedDataDir_;
  TRefPoint savedRef_;
  std::string savedOwner_;
};

}  // namespace hx::test
