#pragma once

// A generated cache database for the working-list tests and benchmarks: caches "GC1", "GC2", ... (code
// digits of num2id), every third one a Multi-cache, each with the given number of waypoints (prefixes
// "PK" Parking Area, "FN" Final Location, then "W3", "W4", ...). Newer hidden dates go to lower numbers.

#include <string>

#include "core/db/sqlitewrap.h"
#include "core/util/codes.h"

namespace hx::test {

inline std::string GenCode(int i) {
  return "GC" + num2id(i);
}

inline void GenerateCaches(TSQLiteDatabase& db, int count, int waypointsPerCache, int firstNumber = 1) {
  TTransactionGuard transaction(db);
  for (int i = firstNumber; i < firstNumber + count; ++i) {
    const std::string code = GenCode(i);
    db.AddParamText(":id", code);
    db.AddParamText(":x", std::to_string(50 + (i % 1000) * 0.001));
    db.AddParamText(":y", std::to_string(14 + (i / 1000) * 0.001));
    db.AddParamText(":name", "Cache " + std::to_string(i));
    db.AddParamText(":type", i % 3 == 0 ? "Multi-cache" : "Traditional Cache");
    db.AddParamInt(":hidden", 50000 - i);
    db.ExecSQL(
        "INSERT INTO geocache (id, x, y, name, author, cachetype, cachesize, difficulty, terrain, dthidden) "
        "VALUES (:id, :x, :y, :name, 'Owner', :type, 'Regular', '2', '1.5', :hidden)");
    for (int w = 0; w < waypointsPerCache; ++w) {
      db.AddParamText(":id", code);
      db.AddParamText(":prefix", w == 0 ? "PK" : w == 1 ? "FN" : "W" + std::to_string(w + 1));
      db.AddParamText(":type", w == 0 ? "Parking Area" : w == 1 ? "Final Location" : "Reference Point");
      db.AddParamText(":name", w == 0 ? "Parking" : w == 1 ? "Final" : "Point");
      db.AddParamText(":x", std::to_string(50.5 + (i % 1000) * 0.001));
      db.AddParamText(":y", std::to_string(14.5 + w * 0.001));
      db.ExecSQL(
          "INSERT INTO waypoint (id, x, y, name, prefixid, wpttype, flag) "
          "VALUES (:id, :x, :y, :name, :prefix, :type, 0)");
    }
  }
  transaction.commit();
}

}  // namespace hx::test
