#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// A fresh cache database built by the schema code as CacheDB, the program's clock and zone fixed, the owner
// names set, recording doubles of the main window and the listing services, and a statement counter.
class GeoTest : public ::testing::Test {
 protected:
  GeoTest() : clock_(2024, 3, 15, 10, 30), zone_("UTC") {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    savedOwner_ = ConfigRec().gowner;
    ConfigRec().gowner = "MyName, Other Me";
    CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
      if (sql.rfind("Parameter:", 0) != 0)
        statements.push_back(sql);
    });
  }
  ~GeoTest() override {
    CacheDB.reset();
    ConfigRec().gowner = savedOwner_;
  }

  TSQLiteDatabase& db() { return *CacheDB; }
  int64_t count(const std::string& sql) { return db().GetTableValue(sql); }
  // Every value of the rows a query returns with its storage class (n, t, i or o for the others), row after
  // row.
  std::string storedBytes(const std::string& sql) {
    auto t = db().GetTable(sql);
    std::string out;
    for (; !t->Eof(); t->Next())
      for (unsigned c = 0; c < t->ColCount(); ++c)
        out += std::string(t->FieldIsNull(c)      ? "n"
                           : t->FieldIsText(c)    ? "t"
                           : t->FieldIsInteger(c) ? "i"
                                                  : "o") +
               t->FieldAsBlobText(c) + "|";
    return out;
  }
  // Statements run since the last call.
  size_t takeStatements() {
    size_t n = statements.size();
    statements.clear();
    return n;
  }

  // A stored cache with the given code and position.
  int64_t storeCache(const std::string& code, const std::string& lat = "50.1",
                     const std::string& lon = "14.2", const std::string& type = "Traditional Cache") {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetLat(lat);
    g.SetLon(lon);
    g.SetCacheType(type);
    g.SetCacheStatus(0);
    g.Save();
    return g.Key();
  }

  TempEnv env_;
  FixedClock clock_;
  ScopedTimeZone zone_;
  ScopedFormatSettings format_;
  RecordingMainWindow mainWindow;
  RecordingListingServices listing;
  std::vector<std::string> statements;

 private:
  std::string savedOwner_;
};

}  // namespace hx::test
