// Saving a cache, its listing texts and state updates, renaming and removing it, the caches near it, country
// and state, and its attachment files.

#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/base/configrec.h"
#include "core/base/listingservices.h"
#include "core/coord/geodesy.h"
#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/db/importhash.h"
#include "core/db/murmurhash2.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/geo/coordindex.h"
#include "core/geo/geo.h"
#include "core/geo/geoprivate.h"
#include "core/geo/storedids.h"
#include "core/geo/updatetimes.h"
#include "core/geo/vocabulary.h"
#include "core/util/assert.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {

using namespace geo_detail;

namespace {

int64_t dateInt(TDateTime value) {
  return std::stoll(geodate(std::trunc(value)));
}

std::string beforeFirst(const std::string& s, char c) {
  size_t p = s.find(c);
  return p == std::string::npos ? s : s.substr(0, p);
}

}  // namespace

// ----- setters
// -------------------------------------------------------------------------------------------------

void TGeo::SetAuthor(const std::string& value) {
  if (value.rfind("opted-", 0) == 0 && !fauthor.empty())
    return;
  fauthor = value;
  fisOwner = IsSomeNameInside(fauthor, ConfigRec().gowner);
}

// ----- saving
// --------------------------------------------------------------------------------------------------

void TGeo::SetDefault() {
  fname = "Unknown";
  fauthor = "Unknown";
  fcachetype = "Traditional Cache";
  fcachesize = "Micro";
  fdifficulty = "1";
  fterrain = "1";
  fcachestatus = 3;
  fcoordX = "0";
  fcoordY = "0";
  fxnum = fynum = 0;
  fcx = fcy = 0;
}

void TGeo::insertIfNew() {
  if (fKey != 0)
    return;
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  db.ExecSQL("INSERT INTO geocache (id) VALUES (:id)");
  fKey = db.LastInsertRowID();
  fOrigin.Note();
  TStoredIdScope::Wrote(db, TIdColumn::Cache, fID);
}

void TGeo::writeCoordIndex() {
  TCoordIndexScope::Write(GeoDB(), TCoordIndexTable::Cache, fKey, static_cast<double>(fxnum),
                          static_cast<double>(fxnum + 0.00001L), static_cast<double>(fynum),
                          static_cast<double>(fynum + 0.00001L));
}

void TGeo::Save(bool rowAsLoaded, int64_t logsFound) {
  if (fID.empty())
    return;
  HX_ASSERT(fKey == 0 || logsFound == 0);
  fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  // A new row without a last find (stored as 0) takes the logs' date in its INSERT, the common case of a new
  // cache: one statement in place of an UPDATE after it.
  const bool foundInInsert = fKey == 0 && logsFound > 0 && fdtlast == 0;
  auto bindPlain = [&] {
    db.AddParamText(":guid", fGuid);
    db.AddParamText(":x", fcoordX);
    db.AddParamText(":y", fcoordY);
    db.AddParamText(":name", fname);
    db.AddParamText(":author", fauthor);
    db.AddParamText(":difficulty", fdifficulty);
    db.AddParamText(":terrain", fterrain);
    if (foundInInsert)
      db.AddParamInt(":dtlast", logsFound);
    else
      db.AddParamText(":dtlast", geodate(fdtlast));
    db.AddParamFloat(":dtupdate2", fdtupdate);
    db.AddParamInt(":cachestatus", fcachestatus);
    db.AddParamInt(":userstatus", userstatus);
    db.AddParamText(":country", fcountry);
    db.AddParamText(":state", fstate);
    db.AddParamText(":cacheid", fcacheid);
    db.AddParamText(":ownerid", fownerid);
  };
  auto bindIndexed = [&] {
    db.AddParamText(":id", fID);
    db.AddParamText(":cachetype", fcachetype);
    db.AddParamText(":cachesize", fcachesize);
    db.AddParamText(":dthidden", geodate(fdthidden));
    db.AddParamText(":dtupdate", geodate(fdtupdate));
  };
  if (fKey == 0) {
    // A new row in one statement, so that each index takes its entry once. A new row always gets its index
    // row: a record reused through clear may hold the old load-time copy.
    bindPlain();
    bindIndexed();
    const TOwnInserts own(db, TCacheRows::Cache, fID);
    db.ExecSQL(
        "INSERT INTO geocache (guid, x, y, name, author, difficulty, terrain, dtlast, dtupdate2, "
        "cachestatus, "
        "userstatus, country, state, gs_cacheid, gs_ownerid, id, cachetype, cachesize, dthidden, dtupdate) "
        "VALUES (:guid, :x, :y, :name, :author, :difficulty, :terrain, :dtlast, :dtupdate2, :cachestatus, "
        ":userstatus, :country, :state, :cacheid, :ownerid, :id, :cachetype, :cachesize, :dthidden, "
        ":dtupdate)");
    fKey = db.LastInsertRowID();
    fOrigin.Note();
    TStoredIdScope::Wrote(db, TIdColumn::Cache, fID);
    if (logsFound != 0 && !foundInInsert) {
      db.AddParamInt(":fd", logsFound);
      db.AddParamInt(":key", fKey);
      db.ExecSQL("UPDATE geocache SET dtlast=:fd WHERE key=:key AND dtlast<:fd");
    }
    writeCoordIndex();
    return;
  }
  const bool inTransaction = db.InTransaction();
  if (rowAsLoaded && inTransaction && fLoadedPlain &&
      fLoadedPlain->same(fKey,
                         {&fGuid, &fcoordX, &fcoordY, &fname, &fauthor, &fdifficulty, &fterrain, &fcountry,
                          &fstate, &fcacheid, &fownerid},
                         {geodate(fdtlast)}, {fcachestatus, userstatus})) {
    // An unchanged re-import moves only the update time: the rest is neither bound nor compared again. Inside
    // an import's scope it is written with others of its batch.
    TUpdateTimeScope::Write(db, TUpdateTimeTable::Cache, fKey, fdtupdate);
  } else {
    if (fLoadedPlain)
      fLoadedPlain->clear();
    TUpdateTimeScope::FlushFor(db, TUpdateTimeTable::Cache, fKey);  // this write's time must come last
    bindPlain();
    db.AddParamInt(":key", fKey);
    db.ExecSQL(
        "UPDATE geocache SET guid=:guid, x=:x, y=:y, name=:name, author=:author, difficulty=:difficulty, "
        "terrain=:terrain, dtlast=:dtlast, dtupdate2=:dtupdate2, cachestatus=:cachestatus, "
        "userstatus=:userstatus, country=:country, state=:state, gs_cacheid=:cacheid, gs_ownerid=:ownerid "
        "WHERE key=:key");
  }
  // The indexed columns apart, and only when one of them would change: SQLite rewrites the entries of every
  // index whose column an UPDATE sets, changed or not, and a re-import mostly changes none of them. "IS"
  // converts as storing does (the text "20240101" equals the stored integer of an INTEGER column); the type
  // test keeps a value of another type (a real) from passing for the integer that storing would make of it.
  if (!rowAsLoaded || !inTransaction ||
      !fLoadedIndexed.same(fKey, {&fID, &fcachetype, &fcachesize},
                           {geodate(fdthidden), geodate(fdtupdate)})) {
    fLoadedIndexed.clear();
    bindIndexed();
    db.AddParamInt(":key", fKey);
    db.ExecSQL(
        "UPDATE geocache SET id=:id, cachetype=:cachetype, cachesize=:cachesize, dthidden=:dthidden, "
        "dtupdate=:dtupdate WHERE key=:key AND NOT (id IS :id AND cachetype IS :cachetype AND "
        "cachesize IS :cachesize AND typeof(dthidden)='integer' AND dthidden IS :dthidden AND "
        "typeof(dtupdate)='integer' AND dtupdate IS :dtupdate)");
    TStoredIdScope::Wrote(db, TIdColumn::Cache, fID);
  }
  if (fxnum != fcx || fynum != fcy)
    writeCoordIndex();
}

void TGeo::UpdateBasicInfo() {
  if (fID.empty())
    return;
  fOrigin.Check();
  insertIfNew();
  fLoadedIndexed.clear();
  if (fLoadedPlain)
    fLoadedPlain->clear();
  TSQLiteDatabase& db = GeoDB();
  TUpdateTimeScope::FlushFor(db, TUpdateTimeTable::Cache, fKey);
  db.AddParamText(":id", fID);
  db.AddParamText(":name", fname);
  db.AddParamText(":cachetype", fcachetype);
  db.AddParamText(":dtupdate", geodate(fdtupdate));
  db.AddParamFloat(":dtupdate2", fdtupdate);
  db.AddParamInt(":cachestatus", fcachestatus);
  db.AddParamInt(":key", fKey);
  db.ExecSQL(
      "UPDATE geocache SET id=:id, name=:name, cachetype=:cachetype, dtupdate=:dtupdate, "
      "dtupdate2=:dtupdate2, "
      "cachestatus=:cachestatus WHERE key=:key");
  TStoredIdScope::Wrote(db, TIdColumn::Cache, fID);
}

// ----- listing
// ---------------------------------------------------------------------------------------------------

int64_t TGeo::ListingChangeHash(const std::string& longdesc, const std::string& shortdesc,
                                const std::string& hint) {
  std::string all;  // in one allocation: the long description is the bulk of it
  all.reserve(shortdesc.size() + longdesc.size() + hint.size());
  all.append(shortdesc).append(longdesc).append(hint);
  return MurmurHash2(all);
}

bool TGeo::UpdateListing(const std::string& longdesc, const std::string& shortdesc, const std::string& hint,
                         int longdescflag, int shortdescflag, const int64_t* hash,
                         const TPackedListing& packed) {
  fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  LoadListKeyBeforeWrite();
  const bool insert = flistkey <= 0;
  fListLoaded = false;
  const int64_t h = hash ? *hash : ListingChangeHash(longdesc, shortdesc, hint);
  if (flistinghash == h) {
    if (insert) {
      db.AddParamText(":id", fID);
      db.ExecSQL("INSERT INTO geolist (id) VALUES (:id)");
      flistkey = db.LastInsertRowID();
      TStoredIdScope::Wrote(db, TIdColumn::ListCache, fID);
    }
    return insert;
  }
  // Packed ahead: queued as they are, without a look-up by content and two copies each.
  const auto addPacked = [&db](const char* name, const std::string& text, const std::string* ahead) {
    if (!ahead) {
      db.AddParamText(name, zCompress(text));
      return;
    }
    zCompressTakenAhead();  // as zCompress answering from the texts packed ahead counts
    db.AddParamTextBorrowed(name, *ahead);
  };
  addPacked(":sd", shortdesc, packed.shortdesc);
  addPacked(":ld", longdesc, packed.longdesc);
  db.AddParamText(":hint", hint);
  db.AddParamInt(":ldf", longdescflag);
  db.AddParamInt(":sdf", shortdescflag);
  db.AddParamInt(":hash", h);
  db.AddParamFloat(":dtu", TRecordTimeScope::Now());
  try {
    if (insert) {
      // A new row in one statement: its texts are written once.
      db.AddParamText(":id", fID);
      const TOwnInserts own(db, TCacheRows::Listing, fID);
      db.ExecSQL(
          "INSERT INTO geolist (id, shortdesc, longdesc, hint, longdescflag, shortdescflag, hash, dtupdate2) "
          "VALUES (:id, :sd, :ld, :hint, :ldf, :sdf, :hash, :dtu)");
    } else {
      db.AddParamInt(":key", flistkey);
      db.ExecSQL(
          "UPDATE geolist SET shortdesc=:sd, longdesc=:ld, hint=:hint, longdescflag=:ldf, "
          "shortdescflag=:sdf, hash=:hash, dtupdate2=:dtu WHERE key=:key");
    }
  } catch (...) {
    db.ParamsClear();  // nothing left pointing at a borrowed text
    throw;
  }
  if (insert) {
    flistkey = db.LastInsertRowID();
    TStoredIdScope::Wrote(db, TIdColumn::ListCache, fID);
  }
  // Taken only once stored: after a failed write the same texts must not pass for written.
  flistinghash = h;
  FHint = Trim(hint);
  return true;
}

namespace {

void updatePartListing(TGeo& geo, int64_t key, const std::string& desc, int flag, const char* sql) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":sd", zCompress(desc));
  db.AddParamInt(":sdf", flag);
  db.AddParamFloat(":dtu", TRecordTimeScope::Now());
  db.AddParamInt(":key", key);
  db.ExecSQL(sql);
}

}  // namespace

// The listing row of the cache, made when it has none yet; the loaded listing and its hash become stale.
void TGeo::PrepareListingUpdate() {
  fOrigin.Check();
  LoadListKeyBeforeWrite();
  if (flistkey <= 0) {
    TSQLiteDatabase& db = GeoDB();
    db.AddParamText(":id", fID);
    db.ExecSQL("INSERT INTO geolist (id) VALUES (:id)");
    flistkey = db.LastInsertRowID();
    TStoredIdScope::Wrote(db, TIdColumn::ListCache, fID);
  }
  fListLoaded = false;
  flistinghash = 0;
}

void TGeo::UpdateShortListing(const std::string& shortdesc, int shortdescflag) {
  PrepareListingUpdate();
  updatePartListing(
      *this, flistkey, shortdesc, shortdescflag,
      "UPDATE geolist SET shortdesc=:sd, shortdescflag=:sdf, hash=0, dtupdate2=:dtu WHERE key=:key");
}

void TGeo::UpdateLongListing(const std::string& longdesc, int longdescflag) {
  PrepareListingUpdate();
  updatePartListing(
      *this, flistkey, longdesc, longdescflag,
      "UPDATE geolist SET longdesc=:sd, longdescflag=:sdf, hash=0, dtupdate2=:dtu WHERE key=:key");
}

bool TGeo::HaveListing() {
  LoadListKey();
  if (flistkey <= 0)
    return false;
  if (Family() != "WM")
    return true;
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":key", flistkey);
  return db.GetTableValue("SELECT longdescflag FROM geolist WHERE key=:key") == 1;
}

// ----- state updates
// ----------------------------------------------------------------------------------------------

void TGeo::UpdateFound(TDateTime value) {
  fdtfound = std::trunc(value);
  fdtfoundtime = value - fdtfound;
  if (fKey == 0)
    return;
  fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":fd", dateInt(fdtfound));
  db.AddParamInt(":fdt", geotime(fdtfoundtime));
  db.AddParamInt(":key", fKey);
  db.ExecSQL("UPDATE geocache SET dtfound=:fd, dtfoundtime=:fdt WHERE key=:key");
}

void TGeo::UpdateFoundDate(TDateTime value) {
  fdtfound = std::trunc(value);
  if (fKey == 0)
    return;
  fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":fd", dateInt(fdtfound));
  db.AddParamInt(":key", fKey);
  db.ExecSQL("UPDATE geocache SET dtfound=:fd WHERE key=:key");
}

void TGeo::UpdateLastFound(TDateTime value) {
  fdtlast = std::trunc(value);
  if (fKey == 0)
    return;
  fOrigin.Check();
  if (fLoadedPlain)
    fLoadedPlain->clear();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":fd", dateInt(fdtlast));
  db.AddParamInt(":key", fKey);
  db.ExecSQL("UPDATE geocache SET dtlast=:fd WHERE key=:key");
}

void TGeo::UpdateComment(const std::string& value) {
  fcomment = value;
  if (fKey == 0)
    return;
  fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":cmt", value);
  db.AddParamInt(":key", fKey);
  db.ExecSQL("UPDATE geocache SET comment=:cmt WHERE key=:key");
}

// ----- renaming and removing
// ------------------------------------------------------------------------------------------

bool TGeo::ChangeID(const std::string& value) {
  if (value.empty() || fID.empty())
    return false;
  if (value == fID)
    return true;
  TSQLiteDatabase& db = GeoDB();
  // Renaming onto a code that is stored already would merge two caches.
  db.AddParamText(":n", value);
  if (db.GetTableValue("SELECT count(*) FROM geocache WHERE id=:n") > 0)
    return false;
  PurgeCache("");
  fListLoaded = flogloaded = fwptloaded = fTagsLoaded = false;
  FTags.clear();
  FLogs.Clear();
  FWaypoints.Clear();
  static const char* const kRenames[] = {
      "UPDATE geocache SET id=:n WHERE id=:o", "UPDATE geolist SET id=:n WHERE id=:o",
      "UPDATE geolog SET id=:n WHERE id=:o",   "UPDATE geotag SET id=:n WHERE id=:o",
      "UPDATE waypoint SET id=:n WHERE id=:o",
  };
  // All or nothing: no cache is left half renamed.
  TStoredIdScope::Forget(db);
  TSavepointGuard savepoint(db, "IDrename");
  for (const char* sql : kRenames) {
    db.AddParamText(":o", fID);
    db.AddParamText(":n", value);
    db.ExecSQL(sql);
  }
  savepoint.release();
  fID = value;
  fLoadedIndexed.clear();
  if (fLoadedPlain)
    fLoadedPlain->clear();
  return true;
}

void TGeo::RemoveLogs() {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  db.ExecSQL("DELETE FROM geolog WHERE id=:id");
  FLogs.Clear();
  flogloaded = false;
}

void TGeo::RemoveListing() {
  RemoveLogs();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  db.ExecSQL("DELETE FROM geolist WHERE id=:id");
  flistkey = -1;
  flistinghash = 0;  // the hash of a row that is gone: the same texts stored again must be written
  fListLoaded = false;
}

void TGeo::RemoveWaypoints() {
  TSQLiteDatabase& db = GeoDB();
  // The index rows go with their waypoints; nothing else would ever remove them.
  TCoordIndexScope::RemoveWaypointsOf(db, fID);
  TUpdateTimeScope::Flush(db, TUpdateTimeTable::Waypoint);
  db.AddParamText(":id", fID);
  db.ExecSQL("DELETE FROM waypoint WHERE id=:id");
  FWaypoints.Clear();
  fwptloaded = false;
}

void TGeo::Remove() {
  fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  // All of the cache's rows go, or none: a failure half-way keeps it whole, and its line with it.
  TSavepointGuard removal(db, "georemove");
  RemoveListing();
  RemoveTags();
  RemoveWaypoints();
  int64_t key = fKey;
  if (key == 0 && !fID.empty()) {
    // A record that carries only the code: its row goes too, not only the parts hanging on the code.
    db.AddParamText(":id", fID);
    key = db.GetTableValue("SELECT key FROM geocache WHERE id=:id LIMIT 1");
  }
  TUpdateTimeScope::FlushFor(db, TUpdateTimeTable::Cache, key);  // no other row may take its pending time
  db.AddParamInt(":key", key);
  db.ExecSQL("DELETE FROM geocache WHERE key=:key");
  TCoordIndexScope::Remove(db, TCoordIndexTable::Cache, key);
  removal.release();
  ListDel();
}

TGeoLog* TGeo::AddLog() {
  auto log = std::make_unique<TGeoLog>();
  log->SetID(fID);
  return Logs().Add(std::move(log));
}

// ----- nearby caches
// ------------------------------------------------------------------------------------------------

int TGeo::FindNear(int Distance) {
  if (Distance == flastnearest)
    return FNearest.Count();
  FNearest.Clear();
  // A degree of latitude is at least 110.5 km; a degree of longitude shrinks with the cosine of the
  // latitude, taken at the box's edge nearest the pole. The index keeps 32-bit boxes: a small margin keeps a
  // cache right at the edge inside.
  constexpr long double kPi = 3.14159265358979323846L;
  long double dlat = static_cast<long double>(Distance) / 110000.0L + 0.0001L;
  long double edge = std::min<long double>(90, std::fabs(fxnum) + dlat);
  long double c = std::cos(edge * kPi / 180);
  long double dlon = c > 1e-9L ? dlat / c : 360;
  std::vector<std::pair<long double, long double>> lonRanges;
  if (dlon >= 180) {
    lonRanges.push_back({-1000, 1000});
  } else {
    long double lo = fynum - dlon, hi = fynum + dlon;
    lonRanges.push_back({lo, hi});
    // A box across the date line continues on the other side.
    if (lo < -180)
      lonRanges.push_back({lo + 360, 1000});
    if (hi > 180)
      lonRanges.push_back({-1000, hi - 360});
  }
  std::vector<int64_t> keys;
  TSQLiteDatabase& db = GeoDB();
  for (const auto& [lo, hi] : lonRanges) {
    db.AddParamFloat(":minx", static_cast<double>(fxnum - dlat));
    db.AddParamFloat(":maxx", static_cast<double>(fxnum + dlat));
    db.AddParamFloat(":miny", static_cast<double>(lo));
    db.AddParamFloat(":maxy", static_cast<double>(hi));
    auto tab = db.GetTable(
        "SELECT key FROM coord_index WHERE  minx>=:minx AND maxx<=:maxx AND miny>=:miny AND maxy<=:maxy");
    for (; !tab->Eof(); tab->Next())
      keys.push_back(tab->FieldAsInteger(0));
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  for (int64_t key : keys) {
    if (key == fKey)
      continue;
    auto g = std::make_unique<TGeo>();
    g->LoadByKey(key);
    if (g->Key() == 0 || g->IsArchived() || g->IsEmptyCoord())
      continue;
    if (std::string("ABCEPXYZ").find(g->TypeID()[0]) != std::string::npos)
      continue;
    g->fsortdistance = CoordDistance(fxnum, fynum, g->fxnum, g->fynum);
    if (g->fsortdistance * 1000 < Distance)
      FNearest.Add(std::move(g));
  }
  FNearest.Sort([](const TGeo& a, const TGeo& b) { return a.fsortdistance < b.fsortdistance; });
  flastnearest = Distance;
  return FNearest.Count();
}

// ----- country and state
// ------------------------------------------------------------------------------------------

void TGeo::CountryState(const std::string& xcountry, const std::string& xstate) {
  std::string c = xcountry, s = xstate;
  if ((c == s || s.empty()) && c.find(',') != std::string::npos) {
    size_t p = c.find(',');
    s = Trim(c.substr(0, p));
    c = Trim(c.substr(p + 1));
  }
  c = Trim(beforeFirst(c, '('));
  s = Trim(beforeFirst(s, '('));
  if (c.size() == 2) {
    std::string name = GetCountryName(c);
    if (!name.empty())
      c = name;
  }
  if (s == "Vysocina")
    s = "Kraj Vysocina";
  if (c == "Czech Republic")
    c = "Czechia";
  static const std::pair<const char*, const char*> kRegions[] = {
      {"Hlavni mesto Praha", "Hlavní město Praha"},
      {"Jihocesky kraj", "Jihočeský kraj"},
      {"Jihomoravsky kraj", "Jihomoravský kraj"},
      {"Karlovarsky kraj", "Karlovarský kraj"},
      {"Kraj Vysocina", "Kraj Vysočina"},
      {"Kralovehradecky kraj", "Královéhradecký kraj"},
      {"Liberecky kraj", "Liberecký kraj"},
      {"Moravskoslezsky kraj", "Moravskoslezský kraj"},
      {"Olomoucky kraj", "Olomoucký kraj"},
      {"Pardubicky kraj", "Pardubický kraj"},
      {"Plzensky kraj", "Plzeňský kraj"},
      {"Stredocesky kraj", "Středočeský kraj"},
      {"Ustecky kraj", "Ústecký kraj"},
      {"Zlinsky kraj", "Zlínský kraj"},
  };
  for (const auto& [plain, accented] : kRegions)
    if (s == plain)
      s = accented;
  if ((c == fcountry && s == fstate) || (s.empty() && c == fstate))
    return;
  std::string f = Family();
  if (f == "GC" || (!f.empty() && f[0] == 'O')) {
    if (!s.empty() && !ValidState(s))
      s.clear();
    if (!ValidCountry(c)) {
      std::string country = GetCountry(c);
      if (!country.empty()) {
        s = c;
        c = country;
      }
    }
  }
  fcountry = c;
  fstate = s;
}

// ----- images and attachments
// ----------------------------------------------------------------------------------

void TGeo::PurgeCache(const std::string& dir) {
  // Without a listing image cache (a build or start-up without one) no image of the code is cached.
  if (ServiceSlot<IListingServices>::current)
    ListingServices().DbImgClearID(fID);
}

void TGeo::PurgeListing(const std::string& dir) {
  RemoveListing();
  PurgeCache(dir);
}

std::string TGeo::AttachmentDir() const {
  // Only a valid point code becomes part of a path: it is then a single plain file name.
  if (!IsvalidID(fID))
    return {};
  return GetAttachDir(fID);
}

bool TGeo::HaveAttachment() const {
  std::string dir = AttachmentDir();
  if (dir.empty())
    return false;
  std::error_code ec;
  std::filesystem::path p(dir);
  // One look for the usual answer (no folder): a list's lines ask it of every cache.
  if (!std::filesystem::is_directory(p, ec))
    return false;
  if (std::filesystem::is_empty(p, ec))
    std::filesystem::remove(p, ec);
  return std::filesystem::is_directory(p, ec);
}

std::string TGeo::RTFAttachmentFile() const {
  std::string dir = AttachmentDir();
  if (dir.empty())
    return {};
  return (std::filesystem::path(dir) / (fID + ".rtf")).string();
}

bool TGeo::HaveRTFAttachment() const {
  std::string f = RTFAttachmentFile();
  std::error_code ec;
  return !f.empty() && std::filesystem::is_regular_file(f, ec);
}

void TGeo::OpenRTFAttachment() const {
  std::string f = RTFAttachmentFile();
  if (f.empty())
    return;
  if (!HaveRTFAttachment()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(f).parent_path(), ec);
    if (ec)
      throw EFileError("Cannot create folder " + std::filesystem::path(f).parent_path().string() + ": " +
                       ec.message());
    static const std::string kTemplate =
        std::string(
            "{\\rtf1\\ansi\\ansicpg1250\\deff0\\deflang1029{\\fonttbl{\\f0\\fnil "
            "Arial;}}\r\n\\viewkind4\\uc1\\pard\\f0\\fs16\r\n\\par }\r\n") +
        std::string(1, '\0');
    StringToFile(kTemplate, f);
  }
  RunShell(f);
}

}  // namespace hx
