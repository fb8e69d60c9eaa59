/*
 * Reads cache records from the geocache table into a record object and hands out their listing,
 * waypoints and logs on first use. The main loaders clear the record, run one query and pass the
 * row to one shared column reader, so a key of 0 afterwards means that no row was found. An import
 * can have a row read into a plain holder on another thread and let a record take it over later,
 * where the settings and the update times still pending are known. The remaining code links
 * waypoints to their cache, with or without owning it, builds ids and web links from the code, and
 * prunes stored logs, completing the found date from them on the way.
 */
#include "core/geo/geo.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <stdexcept>
#include <type_traits>

#include "core/base/configrec.h"
#include "core/base/listingservices.h"
#include "core/base/mainwindow.h"
#include "core/base/objectgone.h"
#include "core/coord/gpscoord.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geoprivate.h"
#include "core/geo/storedids.h"
#include "core/geo/updatetimes.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {

using namespace geo_detail;

TGeo::TGeo() {
  clear();
}

TGeo::~TGeo() {
  // The waypoints look for themselves in this list when freed; empty it while the record is still whole.
  FWaypoints.Clear();
  FLogs.Clear();
  FNearest.Clear();
  // Scripts may hold the lists as well as the record.
  if (fUnshared)
    return;
  // The lists are members and end with the record, so each of their addresses is reported by
  // itself, the record's own last.
  ObjectGone(&FWaypoints);
  ObjectGone(&FLogs);
  ObjectGone(&FNearest);
  ObjectGone(this);
}

// Brings the record back to the state of no row. The loaded flags go down together with the
// contents they stand for, so the next accessor queries again instead of handing out an empty
// list.
void TGeo::clear() {
  fKey = 0;
  fOrigin.Forget();
  fID.clear();
  fGuid.clear();
  fcoordX.clear();
  fcoordY.clear();
  fxnum = fynum = 0;
  fname.clear();
  fauthor.clear();
  fcachetype.clear();
  fcachesize.clear();
  fdifficulty.clear();
  fterrain.clear();
  fcomment.clear();
  fcountry.clear();
  fstate.clear();
  fcacheid.clear();
  fownerid.clear();
  FHint.clear();
  FShortDesc.clear();
  FlongDesc.clear();
  FShortDescFlag = FlongDescFlag = 0;
  fcachestatus = 0;
  userstatus = 0;
  fdthidden = fdtlast = fdtupdate = fdtfound = fdtfoundtime = fdtupdateList = 0;
  FHaveFinal = FHaveUserFinal = fisOwner = false;
  flistinghash = 0;
  // Not looked up yet. A 0 would mean looked up and not there, and LoadListKey would then skip its
  // query.
  flistkey = -1;
  fLoadedIndexed.clear();
  // The holder is emptied but kept, so a record reused for many rows does not allocate it again.
  if (fLoadedPlain)
    fLoadedPlain->clear();
  fListLoaded = flogloaded = fwptloaded = fTagsLoaded = false;
  FTags.clear();
  FLogs.Clear();
  FWaypoints.Clear();
  FNearest.Clear();
  flastnearest = 0;
  Node = nullptr;
}

// Copies field by field into a cleared record. fLoadedIndexed, fLoadedPlain, the nearest list and
// Node are not taken over and stay as clear() leaves them.
void TGeo::assign(const TGeo& value) {
  // Without this test clear() would wipe the source before anything is copied.
  if (&value == this)
    return;
  clear();
  fKey = value.fKey;
  fOrigin = value.fOrigin;
  fID = value.fID;
  fGuid = value.fGuid;
  fcoordX = value.fcoordX;
  fcoordY = value.fcoordY;
  fxnum = value.fxnum;
  fynum = value.fynum;
  fname = value.fname;
  fauthor = value.fauthor;
  fcachetype = value.fcachetype;
  fcachesize = value.fcachesize;
  fdifficulty = value.fdifficulty;
  fterrain = value.fterrain;
  fcachestatus = value.fcachestatus;
  userstatus = value.userstatus;
  fdthidden = value.fdthidden;
  fdtlast = value.fdtlast;
  fdtupdate = value.fdtupdate;
  fdtupdateList = value.fdtupdateList;
  fdtfound = value.fdtfound;
  fdtfoundtime = value.fdtfoundtime;
  fcomment = value.fcomment;
  FShortDesc = value.FShortDesc;
  FlongDesc = value.FlongDesc;
  FShortDescFlag = value.FShortDescFlag;
  FlongDescFlag = value.FlongDescFlag;
  FHint = value.FHint;
  FHaveFinal = value.FHaveFinal;
  FHaveUserFinal = value.FHaveUserFinal;
  fisOwner = value.fisOwner;
  fcountry = value.fcountry;
  fstate = value.fstate;
  fcacheid = value.fcacheid;
  fownerid = value.fownerid;
  flistinghash = value.flistinghash;
  flistkey = value.flistkey;
  fListLoaded = value.fListLoaded;
  flogloaded = value.flogloaded;
  fwptloaded = value.fwptloaded;
  fTagsLoaded = value.fTagsLoaded;
  FTags = value.FTags;
  FLogs.Assign(value.FLogs);
  FWaypoints.Assign(value.FWaypoints);
  // The copies belong to this record's list now, so their parent link and parent key must name
  // this record and not the source, which may be freed sooner.
  for (const auto& w : FWaypoints)
    w->AttachParent(this, fKey);
}

namespace {

bool ownerNamed(const std::string& author) {
  // Without a name of the user's nothing is theirs: that case spares lowering the author's name on each load.
  const std::string& owner = ConfigRec().gowner;
  // A name needs at least one character above the blank. The cast matters where char is signed:
  // the bytes of a UTF-8 letter would be negative there and fail the test.
  const bool named =
      std::any_of(owner.begin(), owner.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
  return named && IsSomeNameInside(author, owner);
}

}  // namespace

// Finds the columns by name, which suits a SELECT * whose order is that of the table. The places
// hold for all rows of one query, so a caller with many rows can build this once and pass it to
// LoadCurrent.
TGeoColumns::TGeoColumns(const TSQLiteTable& tab) {
  auto col = [&](const char* name) { return static_cast<unsigned>(tab.FieldIndex(name)); };
  key = col("key");
  guid = col("guid");
  x = col("x");
  y = col("y");
  id = col("id");
  author = col("author");
  name = col("name");
  cachetype = col("cachetype");
  cachesize = col("cachesize");
  difficulty = col("difficulty");
  terrain = col("terrain");
  comment = col("comment");
  country = col("country");
  state = col("state");
  cacheid = col("gs_cacheid");
  ownerid = col("gs_ownerid");
  dthidden = col("dthidden");
  dtfound = col("dtfound");
  dtlast = col("dtlast");
  dtfoundtime = col("dtfoundtime");
  dtupdate2 = col("dtupdate2");
  dtupdate = col("dtupdate");
  cachestatus = col("cachestatus");
  userstatus = col("userstatus");
}

// Numbers the columns from 0 for key to 23 for userstatus without looking up a name. The list must
// therefore keep the order of kGeoColumnsSql, and userstatus must stay last, because
// readWithListKey counts on from it to the listing's columns.
TGeoColumns TGeoColumns::InSelectOrder() {
  TGeoColumns c;
  unsigned i = 0;
  for (unsigned* f : {&c.key,     &c.guid,        &c.x,         &c.y,          &c.id,          &c.author,
                      &c.name,    &c.cachetype,   &c.cachesize, &c.difficulty, &c.terrain,     &c.comment,
                      &c.country, &c.state,       &c.cacheid,   &c.ownerid,    &c.dthidden,    &c.dtfound,
                      &c.dtlast,  &c.dtfoundtime, &c.dtupdate2, &c.dtupdate,   &c.cachestatus, &c.userstatus})
    *f = i++;
  return c;
}

void TGeo::LoadCurrent(TSQLiteTable& tab) {
  // Cleared even when the table has no row, so a look-up that finds nothing leaves key 0 and not
  // the cache loaded before.
  clear();
  if (tab.Eof())
    return;
  readRow(tab, TGeoColumns(tab));
}

void TGeo::LoadCurrent(TSQLiteTable& tab, const TGeoColumns& cols) {
  clear();
  if (!tab.Eof())
    readRow(tab, cols);
}

void TGeo::readRow(TSQLiteTable& tab, const TGeoColumns& cols) {
  readRowInto(*this, tab, cols);
}

// Fills a record or a TGeoStoredRow, which share their field names, from the current row. The
// target is not cleared here, that is up to the caller. A record gets converted dates, while a
// stored row keeps the raw numbers until TakeStoredRow converts them.
template <class T>
void TGeo::readRowInto(T& t, TSQLiteTable& tab, const TGeoColumns& cols) {
  // A stored row is read on another thread: what depends on this thread's import and on the user's settings
  // is left to TakeStoredRow.
  constexpr bool kRecord = std::is_same_v<T, TGeo>;
  t.fKey = tab.FieldAsInteger(cols.key);
  if constexpr (kRecord)
    t.fOrigin.NoteOf(tab);
  // Taken from the row itself and not from the fields below, which are partly trimmed or converted
  // and could differ from what the table holds.
  t.fLoadedIndexed.read(tab, t.fKey, {cols.id, cols.cachetype, cols.cachesize},
                        {cols.dthidden, cols.dtupdate});
  t.fGuid = Trim(tab.FieldAsView(cols.guid));
  t.fcoordX = Trim(tab.FieldAsView(cols.x));
  t.fcoordY = Trim(tab.FieldAsView(cols.y));
  t.fID = Trim(tab.FieldAsView(cols.id));
  t.fauthor = Trim(tab.FieldAsView(cols.author));
  t.fname = tab.FieldAsString(cols.name);
  t.fcachetype = tab.FieldAsString(cols.cachetype);
  t.fcachesize = tab.FieldAsString(cols.cachesize);
  t.fdifficulty = tab.FieldAsString(cols.difficulty);
  t.fterrain = tab.FieldAsString(cols.terrain);
  t.fcomment = tab.FieldAsString(cols.comment);
  t.fcountry = tab.FieldAsString(cols.country);
  t.fstate = tab.FieldAsString(cols.state);
  t.fcacheid = tab.FieldAsString(cols.cacheid);
  t.fownerid = tab.FieldAsString(cols.ownerid);
  t.fdtfoundtime = StoredTime(tab.FieldAsInteger(cols.dtfoundtime));
  if constexpr (kRecord) {
    t.fdthidden = StoredDate(tab.FieldAsInteger(cols.dthidden));
    t.fdtfound = StoredDate(tab.FieldAsInteger(cols.dtfound));
    t.fdtlast = StoredDate(tab.FieldAsInteger(cols.dtlast));
    // A time this import has yet to write is the row's own.
    const double* pending = TUpdateTimeScope::Pending(TUpdateTimeTable::Cache, t.fKey);
    t.fdtupdate = pending ? *pending : tab.FieldAsDouble(cols.dtupdate2);
    // dtupdate2 holds the time as a floating number. A row with 0 there falls back to the
    // whole-number date in dtupdate.
    if (t.fdtupdate == 0)
      t.fdtupdate = StoredDate(tab.FieldAsInteger(cols.dtupdate));
  } else {
    // An impossible stored date reads as the clock's today: made where the row is taken.
    t.fdthidden = tab.FieldAsInteger(cols.dthidden);
    t.fdtfound = tab.FieldAsInteger(cols.dtfound);
    t.fdtlast = tab.FieldAsInteger(cols.dtlast);
    t.fdtupdate2 = tab.FieldAsDouble(cols.dtupdate2);
    t.fdtupdate = tab.FieldAsInteger(cols.dtupdate);
  }
  t.fcachestatus = static_cast<int>(tab.FieldAsInteger(cols.cachestatus));
  t.userstatus = static_cast<int>(tab.FieldAsInteger(cols.userstatus));
  // Computed from the trimmed texts just stored, because text and number of a position have to
  // change together.
  t.fxnum = StoredCoordNum(t.fcoordX);
  t.fynum = StoredCoordNum(t.fcoordY);
  t.fcx = t.fxnum;
  t.fcy = t.fynum;
  if constexpr (kRecord)
    t.fisOwner = ownerNamed(t.fauthor);
}

void TGeo::LoadByKey(int64_t gkey) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":key", gkey);
  auto tab = db.GetTable("SELECT * FROM geocache WHERE key=:key LIMIT 1");
  LoadCurrent(*tab);
}

void TGeo::LoadByGC(const std::string& value) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", value);
  auto tab = db.GetTable("SELECT * FROM geocache WHERE ID=:id LIMIT 1");
  LoadCurrent(*tab);
  // Without a row the record still carries the code asked for, with key 0. LoadByKey has no code
  // to keep and leaves the record empty.
  if (fKey == 0)
    fID = value;
}

namespace {

// What LoadByGCWithListKey asks, the cache's columns in TGeoColumns' order.
const std::string& withListKeySql() {
  static const std::string kSql = [] {
    // The cache's columns named by table: the listing has some of the same names.
    std::string sql = "SELECT g.";
    // Each blank starts a new column name, so a list "key, guid" becomes "g.key, g.guid", the
    // first prefix coming from the opening text. This relies on a single blank after each comma
    // and none elsewhere.
    for (const char* c = kGeoColumnsSql; *c; ++c)
      sql += *c == ' ' ? std::string(" g.") : std::string(1, *c);
    // The LEFT JOIN keeps a cache that has no listing: its row comes back with NULL in the
    // listing's columns. Both codes are compared with the same parameter.
    return sql +
           ", l.key, l.hash, l.hint FROM geocache g LEFT JOIN geolist l ON l.id=:id WHERE g.id=:id LIMIT 1";
  }();
  return kSql;
}

// Two overloads let readWithListKey serve both kinds of target: a record makes its holder on first
// use, a stored row has it as a plain member.
TPlainCacheColumns& plainColumns(std::unique_ptr<TPlainCacheColumns>& held) {
  if (!held)
    held = std::make_unique<TPlainCacheColumns>();
  return *held;
}

TPlainCacheColumns& plainColumns(TPlainCacheColumns& held) {
  return held;
}

}  // namespace

// Reads one row of withListKeySql: the cache's columns at 0 to 23, then the listing's key, hash
// and hint at 24 to 26. Afterwards flistkey is settled as 0 or a real key, so LoadListKey asks
// nothing more.
template <class T>
void TGeo::readWithListKey(T& t, TSQLiteTable& tab) {
  static const TGeoColumns kCols = TGeoColumns::InSelectOrder();
  // Before readRow's conversions, as the indexed columns are read.
  const TGeoColumns& c = kCols;
  plainColumns(t.fLoadedPlain)
      .read(tab, tab.FieldAsInteger(c.key),
            {c.guid, c.x, c.y, c.name, c.author, c.difficulty, c.terrain, c.country, c.state, c.cacheid,
             c.ownerid},
            {c.dtlast}, {c.cachestatus, c.userstatus});
  readRowInto(t, tab, kCols);
  // As LoadListKey reads it: the row under the same code, the first the id index gives; its columns follow
  // the cache's.
  const unsigned kListKey = c.userstatus + 1;
  // NULL here means the join found no listing. The 0 records that answer, where -1 would cause
  // another query.
  if (tab.FieldIsNull(kListKey)) {
    t.flistkey = 0;
    return;
  }
  t.flistkey = tab.FieldAsInteger(kListKey);
  t.flistinghash = tab.FieldAsInteger(kListKey + 1);
  t.FHint = Trim(tab.FieldAsView(kListKey + 2));
}

void TGeo::LoadByGCWithListKey(const std::string& value) {
  TSQLiteDatabase& db = GeoDB();
  // A code no row can hold (a new cache of an import) finds nothing: no query.
  if (!TStoredIdScope::MayHold(db, TIdColumn::Cache, value)) {
    clear();
    fID = value;
    return;
  }
  db.AddParamText(":id", value);
  auto tab = db.GetTable(withListKeySql());
  clear();
  // A missing cache row says nothing about a listing under the same code, so flistkey keeps the -1
  // from clear() and LoadListKey will still look.
  if (tab->Eof()) {
    fID = value;
    return;
  }
  readWithListKey(*this, *tab);
}

// The half of the load that may run on another thread: it uses the connection it is given instead
// of GeoDB() and fills only row. It answers false, with row untouched, when no cache has the code.
// Pass a fresh row: it is not cleared here, so a reused one would keep the hash and hint of an
// earlier cache when this one has no listing.
bool TGeo::ReadStoredRow(TSQLiteDatabase& db, const std::string& value, TGeoStoredRow& row) {
  db.AddParamText(":id", value);
  auto tab = db.GetTable(withListKeySql());
  if (tab->Eof())
    return false;
  readWithListKey(row, *tab);
  return true;
}

// The second half, on the importing thread: moves the texts out of row and makes the conversions
// left open there, the dates and the ownership.
bool TGeo::TakeStoredRow(TGeoStoredRow&& row) {
  // An update time still waiting to be written makes the row's own time outdated. Record and row
  // are left as they were, and the caller has to load the cache another way.
  if (TUpdateTimeScope::Pending(TUpdateTimeTable::Cache, row.fKey))
    return false;
  clear();
  fKey = row.fKey;
  fOrigin.Note();
  fLoadedIndexed = row.fLoadedIndexed;
  plainColumns(fLoadedPlain) = std::move(row.fLoadedPlain);
  fGuid = std::move(row.fGuid);
  fcoordX = std::move(row.fcoordX);
  fcoordY = std::move(row.fcoordY);
  fID = std::move(row.fID);
  fauthor = std::move(row.fauthor);
  fname = std::move(row.fname);
  fcachetype = std::move(row.fcachetype);
  fcachesize = std::move(row.fcachesize);
  fdifficulty = std::move(row.fdifficulty);
  fterrain = std::move(row.fterrain);
  fcomment = std::move(row.fcomment);
  fcountry = std::move(row.fcountry);
  fstate = std::move(row.fstate);
  fcacheid = std::move(row.fcacheid);
  fownerid = std::move(row.fownerid);
  fdthidden = StoredDate(row.fdthidden);
  fdtfound = StoredDate(row.fdtfound);
  fdtlast = StoredDate(row.fdtlast);
  fdtfoundtime = row.fdtfoundtime;
  fdtupdate = row.fdtupdate2;
  // The same fallback as in readRowInto, which must stay in step with it.
  if (fdtupdate == 0)
    fdtupdate = StoredDate(row.fdtupdate);
  fcachestatus = row.fcachestatus;
  userstatus = row.userstatus;
  fxnum = row.fxnum;
  fynum = row.fynum;
  fcx = row.fcx;
  fcy = row.fcy;
  // Reads the record's author, since the row's has been moved away by now.
  fisOwner = ownerNamed(fauthor);
  flistkey = row.flistkey;
  flistinghash = row.flistinghash;
  FHint = std::move(row.FHint);
  return true;
}

// Tries the key first and the code only when the key is not positive or finds no row. If both
// fail, the record holds the code with key 0, as LoadByGC leaves it.
void TGeo::LoadByKeyGC(int64_t gkey, const std::string& value) {
  // Needed for a gkey of 0: the key of the cache loaded before would otherwise survive, and the
  // test below would skip the look-up by code.
  clear();
  if (gkey > 0)
    LoadByKey(gkey);
  if (fKey == 0)
    LoadByGC(value);
}

// Sets nothing but the key and its origin. The code stays empty even when the row is found.
void TGeo::LoadKeyByGC(const std::string& value) {
  clear();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", value);
  auto tab = db.GetTable("SELECT key FROM geocache WHERE ID=:id LIMIT 1");
  if (!tab->Eof()) {
    fKey = tab->FieldAsInteger(0);
    fOrigin.Note();
  }
}

// Loads a partial record: key, code, and the found and last dates. The other fields stay empty
// although the key is set, so they say nothing about the stored cache.
void TGeo::LoadFoundByGC(const std::string& value) {
  clear();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", value);
  auto tab = db.GetTable("SELECT key, id, dtfound, dtfoundtime, dtlast FROM geocache WHERE ID=:id LIMIT 1");
  if (tab->Eof())
    return;
  fKey = tab->FieldAsInteger(0);
  fOrigin.Note();
  fID = Trim(tab->FieldAsString(1));
  fdtfound = StoredDate(tab->FieldAsInteger(2));
  fdtfoundtime = StoredTime(tab->FieldAsInteger(3));
  fdtlast = StoredDate(tab->FieldAsInteger(4));
}

// Finds a cache whose code is value, a hyphen and any ending, and whose name is exactly the given
// one. A value of "AB_1" gives the pattern "AB\_1-%", which matches "AB_1-5" but not "ABx1-5".
// Without a match the record is left empty, code included.
void TGeo::LoadByLabID(const std::string& value, const std::string& name) {
  clear();
  // The code is matched literally: its own % and _ are no wildcards.
  std::string pattern;
  for (char c : value) {
    if (c == '\\' || c == '%' || c == '_')
      pattern += '\\';
    pattern += c;
  }
  pattern += "-%";
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", pattern);
  db.AddParamText(":name", name);
  auto tab = db.GetTable("SELECT * FROM geocache WHERE (ID LIKE :id ESCAPE '\\') AND (name = :name) LIMIT 1");
  LoadCurrent(*tab);
}

// ----- parts loaded on first use
// ------------------------------------------------------------------------------

void TGeo::LoadListKey() {
  // Only -1 leads to a query: 0 is the settled answer that there is no listing, and a value above
  // 0 is its key.
  if (flistkey >= 0)
    return;
  TSQLiteDatabase& db = GeoDB();
  // A new cache of an import: no listing row can carry its code yet.
  if (!TStoredIdScope::MayHold(db, TIdColumn::ListCache, fID)) {
    flistkey = 0;
    return;
  }
  db.AddParamText(":id", fID);
  auto tab = db.GetTable("SELECT key, hash, hint FROM geolist WHERE id=:id LIMIT 1");
  if (tab->Eof()) {
    flistkey = 0;  // none: an import asks whether there is one and then writes it
    return;
  }
  flistkey = tab->FieldAsInteger(0);
  flistinghash = tab->FieldAsInteger(1);
  FHint = Trim(tab->FieldAsString(2));
}

void TGeo::LoadListKeyBeforeWrite() {
  // A row found missing earlier may have been written since by another record of the cache: a second row
  // under one code would hide one of them. A new cache of an import costs no query (LoadListKey).
  if (flistkey == 0)
    flistkey = -1;
  // Returns at once for a key above 0. A former 0 is now -1 and is looked up again.
  LoadListKey();
}

void TGeo::LoadListing() {
  if (fListLoaded)
    return;
  TSQLiteDatabase& db = GeoDB();
  std::unique_ptr<TSQLiteTable> tab;
  if (flistkey < 0) {
    // Key, hash, hint and texts in one read when the key is not known yet.
    db.AddParamText(":id", fID);
    tab = db.GetTable("SELECT * FROM geolist WHERE id=:id LIMIT 1");
    // A miss leaves flistkey and the loaded flag as they were, so a listing written later is found
    // by the next call.
    if (tab->Eof())
      return;
    flistkey = tab->FieldAsInteger(static_cast<unsigned>(tab->FieldIndex("key")));
    flistinghash = tab->FieldAsInteger(static_cast<unsigned>(tab->FieldIndex("hash")));
    FHint = Trim(tab->FieldAsString(static_cast<unsigned>(tab->FieldIndex("hint"))));
  } else {
    // Known to have no listing: the texts stay empty without a query.
    if (flistkey == 0)
      return;
    db.AddParamInt(":key", flistkey);
    tab = db.GetTable("SELECT * FROM geolist WHERE key=:key LIMIT 1");
    if (tab->Eof())
      return;
  }
  auto col = [&](const char* name) { return static_cast<unsigned>(tab->FieldIndex(name)); };
  fdtupdateList = tab->FieldAsDouble(col("dtupdate2"));
  // Both texts are kept packed as stored. description() unpacks them on each request.
  FShortDesc = tab->FieldAsString(col("shortdesc"));
  FlongDesc = tab->FieldAsString(col("longdesc"));
  FShortDescFlag = static_cast<int>(tab->FieldAsInteger(col("shortdescflag")));
  FlongDescFlag = static_cast<int>(tab->FieldAsInteger(col("longdescflag")));
  fListLoaded = true;
}

namespace {

void readLogs(TGeo& geo, TGeoLogList& list, bool withText) {
  geo_detail::ReadLogs(geo.ID(), withText,
                       [&list](std::unique_ptr<TGeoLog> log) { list.Add(std::move(log)); });
}

// "A" for the first row, "B" for the second; past "Z" the characters that follow it, as UTF-8.
std::string positionLetter(int position) {
  // Position 25 gives 90, "Z", and 26 gives 91, "[". From position 63 on the code is 128 or more
  // and takes two bytes, so 63 becomes C2 80; from 1983 on it takes three. The position must not
  // be negative.
  unsigned cp = 65u + static_cast<unsigned>(position);
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

}  // namespace

// Row 0 gives "XA" and row 2 gives "XC". The name follows the row's place in the query and not
// anything stored with the waypoint.
std::string UnnamedWaypointPrefix(int position) {
  return "X" + positionLetter(position);
}

// Reads the logs anew even if they are loaded, which frees the log objects handed out before.
// Logs() is the way to read them only once.
void TGeo::LoadLogs() {
  FLogs.Clear();
  readLogs(*this, FLogs, true);
  flogloaded = true;
}

// Raises the same flag as the full read, so Logs() afterwards hands out entries without their
// texts. RefineLogs fetches a single text where it needs one.
void TGeo::LoadLogsLite() {
  FLogs.Clear();
  readLogs(*this, FLogs, false);
  flogloaded = true;
}

// Takes over logs that were read elsewhere and marks them as loaded, so that Logs() does not query
// for them.
void TGeo::SetLogsLite(std::vector<std::unique_ptr<TGeoLog>> logs) {
  FLogs.Clear();
  for (auto& log : logs)
    FLogs.Add(std::move(log));
  flogloaded = true;
}

void TGeo::LoadWaypoints() {
  // Raised before the rows are read, so a call of Waypoints() during the load gets the list as far
  // as it is filled instead of starting a second load.
  fwptloaded = true;
  FWaypoints.Clear();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", fID);
  auto tab = db.GetTable("SELECT * FROM waypoint WHERE id=:id ORDER BY prefixid");
  int position = 0;
  while (!tab->Eof()) {
    TWpt* w = FWaypoints.Add(std::make_unique<TWpt>());
    w->LoadCurrent(*tab);
    w->AttachParent(this, fKey);
    // The position counts all rows, named ones too, but empty prefixes sort first, so the first
    // two unnamed rows become XA and XB.
    if (w->PrefixID().empty())
      w->SetPrefixID(UnnamedWaypointPrefix(position));
    if (w->IsFinal()) {
      FHaveFinal = true;
      if (w->IsUserWaypoint())
        FHaveUserFinal = true;
    }
    ++position;
    tab->Next();
  }
}

TWptList& TGeo::Waypoints() {
  if (!fwptloaded)
    LoadWaypoints();
  return FWaypoints;
}

TGeoLogList& TGeo::Logs() {
  if (!flogloaded)
    LoadLogs();
  return FLogs;
}

// The hint arrives together with the listing's key, so looking up the key is enough and the large
// listing texts are not read for it.
const std::string& TGeo::Hint() {
  if (flistkey < 0)
    LoadListKey();
  return FHint;
}

// Unpacks and trims a stored text. With a flag other than 0 it is returned as it is; with 0 it is
// plain text and gets a break tag at each line end. An empty text is not handed to the unpacker.
std::string TGeo::description(const std::string& stored, int flag) const {
  std::string t = stored.empty() ? std::string() : zDecompress(stored);
  t = Trim(t);
  if (flag != 0)
    return t;
  // Plain text breaks its lines at CR (CR LF), or at a lone LF as other programs write it.
  std::string out;
  out.reserve(t.size() + t.size() / 16);
  for (size_t i = 0; i < t.size(); ++i) {
    // The tag goes in front of the line end, which is kept. "a", CR, LF, "b" gets one tag at the
    // CR, and the LF is passed over because a CR precedes it; a lone LF gets its own.
    if (t[i] == '\r' || (t[i] == '\n' && (i == 0 || t[i - 1] != '\r')))
      out += "<br>";
    out += t[i];
  }
  return out;
}

std::string TGeo::ShortDescription() {
  LoadListing();
  return description(FShortDesc, FShortDescFlag);
}

std::string TGeo::LongDescription() {
  LoadListing();
  return description(FlongDesc, FlongDescFlag);
}

int TGeo::ShortDescFlag() {
  LoadListing();
  return FShortDescFlag;
}

int TGeo::LongDescFlag() {
  LoadListing();
  return FlongDescFlag;
}

// ----- identity
// -------------------------------------------------------------------------------------------------

std::string TGeo::Family() const {
  // Upper case, so "gc12" and "GC12" are one family. A code shorter than two characters gives what
  // there is, an empty one an empty text.
  return UpperCase(fID.substr(0, 2));
}

std::string TGeo::NameSplit() const {
  // The test for an empty code is needed: size() - 1 would wrap around and substr would throw.
  return fID.empty() ? std::string() : fID.substr(fID.size() - 1);
}

// Tries three sources in turn: the stored id, for a GC code the number behind its prefix, and at
// last the row's key. An empty text and "0" both count as missing at each step.
std::string TGeo::CacheID() const {
  std::string r = fcacheid;
  if ((r.empty() || r == "0") && Family() == "GC" && fID.size() > 2)
    r = std::to_string(id2num(fID.substr(2)));
  if (r.empty() || r == "0")
    r = std::to_string(fKey);
  return r;
}

std::string TGeo::url() const {
  if (Family() == "GC" && !fGuid.empty())
    return std::string("https://") + kGcWebHost + "/seek/cache_details.aspx?guid=" + fGuid;
  return SimpleUrl();
}

std::string TGeo::SimpleUrl() const {
  std::string f = Family();
  if (f == "GC" || f == "WM")
    return std::string("http://") + kGcShortHost + "/" + fID;
  if (f == "OX")
    return std::string("http://") + kOxHost + "/#geocache/" + fID;
  if (f == "GS")
    return std::string("http://") + kGsHost + "/object/" + fID;
  std::string rest = fID.size() > 2 ? fID.substr(2) : std::string();
  // Other families get a link only if exactly four digits follow the two-character prefix:
  // "AB1234" does, while "AB123" and "AB12C4" end in the empty text below.
  if (rest.size() == 4 && rest.find_first_not_of("0123456789") == std::string::npos)
    return std::string("http://") + kGcWebHost + "/mark/details.aspx?PID=" + fID;
  return {};
}

// ----- a waypoint's link to its cache
// ------------------------------------------------------------------------------
// TWpt's side of the link: it makes, frees and detaches caches, so it lives with them.

void TWpt::freeParent() {
  // An owned cache is deleted, while one that only lists this waypoint is told to let go of it.
  // The link is emptied before the delete, so nothing that runs while the cache is freed can reach
  // it through this waypoint.
  if (fownparent) {
    TGeo* g = fParentGeo;
    fParentGeo = nullptr;
    fownparent = false;
    delete g;
  } else if (TGeo* g = liveParent()) {
    // Still in the cache's list: leave it without the list freeing this waypoint a second time.
    g->FWaypoints.Detach(this);
  }
  // Also reached when the cache is already gone and the pointer is stale.
  fParentGeo = nullptr;
  fParentAlive.reset();
}

// Unlike freeParent this leaves the list of a cache it does not own alone, so a waypoint still in
// that list remains there.
void TWpt::dropParent() {
  if (fownparent)
    delete fParentGeo;
  fParentGeo = nullptr;
  fParentAlive.reset();
  fownparent = false;
}

// Links to a cache without taking ownership. The weak copy of alive_ does not keep the cache in
// memory but lets the waypoint notice that it is gone.
void TWpt::AttachParent(TGeo* geo, int64_t parentKey) {
  // An owned cache is freed before the new link is made, so geo must not be that same cache.
  if (fownparent) {
    delete fParentGeo;
    fownparent = false;
  }
  fParentGeo = geo;
  fParentAlive = geo ? geo->alive_ : std::weak_ptr<TGeo*>();
  fparentKey = parentKey;
}

// Answers the linked cache while it lives, and otherwise loads a copy by the parent key, which
// then belongs to the waypoint. The result is not null, but it has key 0 when no such row exists.
TGeo* TWpt::ParentGeo() {
  if (!liveParent()) {
    // Held here until the load is done, so that an exception from the query frees it.
    auto g = std::make_unique<TGeo>();
    g->LoadByKey(ParentKey());
    fParentGeo = g.release();
    fownparent = true;
  }
  return fParentGeo;
}

std::string TWpt::ParentName() {
  // A name once filled in is not asked for again here, so renaming the cache later does not show.
  // An empty name is looked up on each call.
  if (fParentName.empty())
    fParentName = ParentGeo()->Name();
  return fParentName;
}

std::string TWpt::url() {
  if (!fguid.empty())
    return std::string("https://") + kGcWebHost + "/seek/wpt.aspx?WID=" + fguid;
  return ParentGeo()->url();
}

// ----- waypoints and corrected coordinates
// ------------------------------------------------------------------------

bool TGeo::HaveWaypoint() {
  return Waypoints().Count() > 0;
}

bool TGeo::HaveFinal() {
  // The order matters: HaveWaypoint() loads the waypoints, and that load raises FHaveFinal. Turned
  // round, a record without loaded waypoints would answer false.
  return HaveWaypoint() && FHaveFinal;
}

bool TGeo::HaveUserFinal() {
  return HaveWaypoint() && FHaveUserFinal;
}

// The first final in list order if there are several. The list keeps ownership, so the pointer
// ends with the next reload or clear().
TWpt* TGeo::FinalWpt() {
  for (const auto& w : Waypoints())
    if (w->IsFinal())
      return w.get();
  return nullptr;
}

// The final waypoint's position replaces the cache's own when there is one. The three functions
// after it choose in the same way, so the texts and numbers name the same point.
std::string TGeo::CorrectedLat() {
  TWpt* f = HaveFinal() ? FinalWpt() : nullptr;
  return f ? f->Lat() : fcoordX;
}

std::string TGeo::CorrectedLon() {
  TWpt* f = HaveFinal() ? FinalWpt() : nullptr;
  return f ? f->Lon() : fcoordY;
}

long double TGeo::CorrectedLatNum() {
  TWpt* f = HaveFinal() ? FinalWpt() : nullptr;
  return f ? f->LatNum() : fxnum;
}

long double TGeo::CorrectedLonNum() {
  TWpt* f = HaveFinal() ? FinalWpt() : nullptr;
  return f ? f->LonNum() : fynum;
}

// ----- the working list
// -----------------------------------------------------------------------------------------

bool TGeo::IsListed() {
  // Asked each time: a line remembered from an earlier look-up may have been freed since.
  ListNode n = MainWindow().memNodeById(fID);
  return n && !MainWindow().NodeIsDummy(n);
}

bool TGeo::IsSelected() {
  ListNode n = MainWindow().memNodeById(fID);
  // Overwritten on each call, with null too, so a line freed since the last look-up does not stay
  // in Node.
  Node = n;
  return n && !MainWindow().NodeIsDummy(n) && MainWindow().NodeIsSelected(n);
}

bool TGeo::IsFiltered() {
  return MainWindow().filtercache(*this);
}

void TGeo::ListAdd() {
  MainWindow().AddorFocusJustGeo(*this);
}

void TGeo::ListDel() {
  ListNode n = MainWindow().FindGeoID(fID);
  if (n)
    MainWindow().DeleteNode(n);
  // Dropped in either case, since a remembered line may be the one just deleted.
  Node = nullptr;
}

void TGeo::ShowListing() {
  MainWindow().ShowListing(*this);
}

void TGeo::GetListing(std::vector<std::string>& value, const std::string& prefix) {
  ListingServices().GenHtmlListing(value, *this);
  ListingServices().ConvertHXfile(value, prefix);
}

// Strips the characters 1 to 32 from both ends within SQL. expr goes into the statement as it
// stands, so it has to be an SQL expression and not a value.
std::string TrimmedSql(const std::string& expr) {
  return "trim(" + expr +
         ", char(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32))";
}

std::string RecordCodeSql(const std::string& column) {
  // An index on a code column still serves a join by it: the trimmed code is the value looked up.
  return TrimmedSql(column);
}

// More than a look-up: for an unknown code it saves a new cache with default values and that code,
// and answers its key.
int64_t GetGeocacheKey(const std::string& ID) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", ID);
  auto tab = db.GetTable("SELECT key FROM geocache WHERE id=:id LIMIT 1");
  if (!tab->Eof())
    return tab->FieldAsInteger(0);
  TGeo geo;
  geo.SetDefault();
  geo.SetID(ID);
  geo.Save();
  return geo.Key();
}

// Hands each log over, ownership included, as soon as its row is read, while the query is still
// open. The newest come first, which RefineLogs relies on when it counts the logs to leave.
void geo_detail::ReadLogs(const std::string& id, bool withText,
                          const std::function<void(std::unique_ptr<TGeoLog>)>& each) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", id);
  // Without the texts the lite read neither copies nor sorts them (every import prunes every cache's logs).
  auto tab =
      db.GetTable(withText ? "SELECT * FROM geolog WHERE id=:id ORDER BY dt DESC, gs_logid DESC"
                           : "SELECT key, id, dt, type, finder, gs_logid, gs_finderid, hash, dtupdate2 "
                             "FROM geolog WHERE id=:id ORDER BY dt DESC, gs_logid DESC");
  while (!tab->Eof()) {
    auto log = std::make_unique<TGeoLog>();
    if (withText)
      log->LoadCurrent(*tab);
    else
      log->LoadCurrentLite(*tab);
    each(std::move(log));
    tab->Next();
  }
}

// ----- pruning the logs
// -------------------------------------------------------------------------------------------------

namespace {

// Pruning that can change nothing ends after two columns of each row instead of every log read and sorted.
bool pruningChangesNothing(const std::string& id, int leaveCount) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamText(":id", id);
  auto tab = db.GetTable("SELECT type, finder FROM geolog WHERE id=:id");
  // A cache without logs does not enter the loop and answers true.
  int rows = 0;
  for (; !tab->Eof(); tab->Next())
    if (!PruningChangesNothing(++rows, IsOwnFindRow(tab->FieldAsString(0), tab->FieldAsString(1)),
                               leaveCount))
      return false;  // the rows after it need not be read
  return true;
}

}  // namespace

// Removes the logs that no rule keeps and returns their number. Logs of the cache's owner or of
// LeaveUsers stay without using up LeaveCount. Of the others the first LeaveCount stay, and past
// those only the user's own or the important ones, as the flags say. With a LeaveCount of 2, no
// flags and five logs of strangers, two stay and the result is 3. Own finds may also complete the
// found date.
int TGeo::RefineLogs(int LeaveCount, bool LeaveOwned, bool LeaveImportant, const std::string& LeaveUsers) {
  // The quick check reads the table, so it is used only when no list is loaded.
  if (!flogloaded && pruningChangesNothing(fID, LeaveCount))
    return 0;
  // A negative count means that no log is removed for being too many.
  int leave = LeaveCount < 0 ? INT_MAX : LeaveCount;
  const std::string me = ConfigRec().gowner;
  const std::string& users = LeaveUsers;
  bool seenStatus = false, seenCoord = false, seenMaint = false;
  bool lastStatus = false, lastCoord = false, lastMaint = false;
  int deleted = 0;
  bool first = true;
  auto refine = [&](TGeoLog& log) {
    // The kinds of a log count as seen only from the next log on. Of two "coord" logs past the
    // count, the first finds seenCoord false and stays, the second finds it true and may go. Logs
    // kept by the count mark their kind as seen as well.
    if (!first) {
      seenStatus = seenStatus || lastStatus;
      seenCoord = seenCoord || lastCoord;
      seenMaint = seenMaint || lastMaint;
    }
    first = false;
    bool mine = IsNameInside(log.finder(), me);
    if (!mine && log.FinderID() == fownerid)
      return;
    if (!mine && !users.empty() && IsNameInside(log.finder(), users))
      return;
    std::string type = LowerCase(log.logtype());
    // A found date of 0 passes for each log, while a stored one rules out finds that are older.
    if (IsFoundLogType(type) && mine && fdtfound <= log.date()) {
      // Logs of a lite read carry no text, so it is fetched for just this one.
      if (log.text().empty()) {
        TSQLiteDatabase& db = GeoDB();
        db.AddParamInt(":k", log.key());
        auto tab = db.GetTable("SELECT logtext FROM geolog WHERE (key=:k) LIMIT 1");
        if (!tab->Eof())
          log.LoadCurrentText(*tab);
      }
      // Stays 0 when the text gives no time, as from_chars leaves its target alone if it finds no
      // digits.
      int64_t hhmm = 0;
      std::string lt = GetLogTime(log.text());
      std::from_chars(lt.data(), lt.data() + lt.size(), hhmm);
      TDateTime t = StoredTime(hhmm);
      // Without a found date the log supplies date and time. With the same date only a missing
      // time is added, and only if the log has one; a later find changes nothing.
      if (fdtfound == 0)
        UpdateFound(log.date() + t);
      else if (fdtfound == log.date() && fdtfoundtime == 0 && t != 0)
        UpdateFound(log.date() + t);
    }
    // On the user's own cache no log is removed. The test stands after the found date so that this
    // is still completed.
    if (fisOwner)
      return;
    // Parts of words are enough on the lowered type: "able" is in both "enable" and "disable",
    // which therefore count as one kind.
    lastStatus = type.find("able") != std::string::npos;
    lastCoord = type.find("coord") != std::string::npos;
    lastMaint = type.find("main") != std::string::npos;
    bool keep;
    if (leave > 0) {
      --leave;
      keep = true;
    } else if (LeaveOwned && mine) {
      keep = true;
    } else if (!LeaveImportant) {
      keep = false;
    } else {
      keep = (lastStatus && !seenStatus) || (lastCoord && !seenCoord) || (lastMaint && !seenMaint) ||
             type.find("publish") != std::string::npos;
    }
    if (!keep) {
      log.Remove();
      ++deleted;
    }
  };
  if (flogloaded) {
    for (const auto& logp : FLogs)
      refine(*logp);
  } else {
    // Read a row at a time: a cache may hold very many logs, and each is decided on its own in turn.
    geo_detail::ReadLogs(fID, false, [&refine](std::unique_ptr<TGeoLog> log) { refine(*log); });
  }
  // A loaded list still holds the logs just removed, so it is dropped and the next Logs() reads
  // what is left.
  FLogs.Clear();
  flogloaded = false;
  return deleted;
}

}  // namespace hx
