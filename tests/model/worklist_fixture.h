/*
 * Points the global cache database and data folder at throwaway ones for the length of a test, and
 * puts the old folder back afterwards. The store helpers write records through the model's own
 * Save and leave the list alone, so a test adds the lines it wants itself. The resulting tree can
 * then be compared as one string from shape().
 */
#pragma once

// A working list over a fresh in-memory cache database, with the clock, zone, format settings and settings
// object fixed and a recording busy service.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "model/worklist.h"
#include "tests/model/worklist_gendb.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {

class WorkListTest : public ::testing::Test {
 protected:
  WorkListTest() : clock_(2024, 3, 15, 10, 30), zone_("UTC"), configScope_(&config_) {
    // An in-memory database starts empty, so its tables must be created before anything is saved.
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    savedDataDir_ = DataDir();
    DataDir() = env_.path("data").string();
  }
  // The list is emptied while the database is still open, and only then is the database closed.
  // Members are destroyed after this body, so both are still usable here.
  ~WorkListTest() override {
    list.DeleteListExecute();
    CacheDB.reset();
    DataDir() = savedDataDir_;
  }

  TSQLiteDatabase& db() { return *CacheDB; }

  // SetDefault runs before the other setters so that the values given here are the ones saved. The
  // key is read after Save.
  int64_t storeCache(const std::string& code, const std::string& name, const std::string& type, double hidden,
                     const std::string& lat = "50.1", const std::string& lon = "14.2") {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetName(name);
    g.SetCacheType(type);
    g.SetLat(lat);
    g.SetLon(lon);
    g.SetCacheStatus(0);
    g.SetHidden(hidden);
    g.Save();
    return g.Key();
  }

  // The parent is given by its code, not its key. The position is fixed at 50.5, 14.5.
  int64_t storeWpt(const std::string& parent, const std::string& prefix, const std::string& type,
                   const std::string& name = "w") {
    TWpt w;
    w.SetParentID(parent);
    w.SetDefault();
    w.SetPrefixID(prefix);
    w.SetName(name);
    w.SetWptType(type);
    w.SetLatNum(50.5);
    w.SetLonNum(14.5);
    w.Save();
    return w.Key();
  }

  // Caches pass when Traditional, waypoints when Final.
  TListFilter traditionalAndFinals(int handling) {
    TListFilter f;
    f.name = "Trad";
    f.WaypointHandling = handling;
    f.FilterGeo = [](TGeo& g) { return g.CacheType() == "Traditional Cache"; };
    f.FilterWpt = [](TWpt& w) { return w.WptType() == "Final Location"; };
    return f;
  }

  // The list as text: root lines in order, "~" before a dummy line, "?" before a ghost, children's prefixes
  // in brackets, e.g. "GC1(PK,FN) ~GC2(FN) ?GCX".
  std::string shape() {
    std::string out;
    // A line that is both dummy and ghost shows only "~". Children are read one level deep, and an
    // empty list gives an empty string.
    for (TListNode* r = list.GetFirst(); r; r = list.NextSibling(r)) {
      if (!out.empty())
        out += " ";
      out += r->rec.dummy ? "~" : r->rec.ghost ? "?" : "";
      out += r->rec.id;
      std::string kids;
      for (TListNode* c = list.FirstChild(r); c; c = list.NextSibling(c))
        kids += (kids.empty() ? "" : ",") + c->rec.prefixid;
      if (!kids.empty())
        out += "(" + kids + ")";
    }
    return out;
  }

  // Members are destroyed in reverse order, so the list goes first and the temporary folder last.
  // config_ must stay above configScope_, which holds its address.
  TempEnv env_;
  FixedClock clock_;
  ScopedTimeZone zone_;
  ScopedFormatSettings format_;
  TConfigRec config_;
  ScopedConfigRec configScope_;
  RecordingBusy busy;
  RecordingMessages messages;
  TWorkList list;

 private:
  std::string savedDataDir_;
};

}  // namespace hx::test
