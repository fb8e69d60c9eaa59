/*
 * Moves a waypoint between its row in table waypoint and the object's fields, and answers
 * questions about its code, type and place in the main window's list. A load goes through
 * LoadCurrent, which also keeps what Save later compares: the indexed columns, the starting
 * coordinates and, after a look-up by code, the plain columns. A key of 0 means no row yet, so
 * Save inserts; any other key updates and is tied to its database through fOrigin. The coordinate
 * index, the batched update times and the set of known ids live outside the row, so each write
 * here has to keep them in step.
 */
#include "core/geo/wpt.h"

#include <algorithm>
#include <string_view>

#include "core/base/mainwindow.h"
#include "core/base/objectgone.h"
#include "core/coord/gpscoord.h"
#include "core/db/importhash.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/coordindex.h"
#include "core/geo/geodatabase.h"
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

// Uses freeParent rather than dropParent, because a destroyed waypoint must not stay in its
// cache's list.
TWpt::~TWpt() {
  freeParent();
  ObjectGone(this);
}

// An expired fParentAlive means the attached cache has been freed, so the pointer is reset here
// before anyone can follow it. An owned parent skips the test, as its lifetime is in this object's
// hands.
TGeo* TWpt::liveParent() {
  if (fParentGeo && !fownparent && fParentAlive.expired())
    fParentGeo = nullptr;
  return fParentGeo;
}

void TWpt::clear() {
  // Leaves an owned parent freed and any other parent detached, but stays in that parent's list.
  dropParent();
  // With the key at 0 the next Save inserts a new row instead of updating the one loaded before.
  fkey = 0;
  fOrigin.Forget();
  fparentKey = 0;
  fparentID.clear();
  fParentName.clear();
  fcoordX.clear();
  fcoordY.clear();
  fxnum = fynum = 0;
  fname.clear();
  fcomment.clear();
  fflags = 0;
  fdtupdate = 0;
  fguid.clear();
  fprefixid.clear();
  flookup.clear();
  fwpttype.clear();
  fcmt.clear();
  forgetStored();
}

// Drops the load-time copies of the row. Needed wherever the row changes outside Save, or a later
// Save(true) could take stale copies for the stored values and skip a write.
void TWpt::forgetStored() {
  fLoadedIndexed.clear();
  if (fLoadedPlain)
    fLoadedPlain->clear();
}

// Copies the row's fields and key but neither the parent pointer nor the load-time copies, so the
// target starts detached. The self-test matters because clear() would wipe the source first.
void TWpt::assign(const TWpt& value) {
  if (&value == this)
    return;
  clear();
  fkey = value.fkey;
  fOrigin = value.fOrigin;
  fparentKey = value.fparentKey;
  fparentID = value.fparentID;
  fcoordX = value.fcoordX;
  fcoordY = value.fcoordY;
  fxnum = value.fxnum;
  fynum = value.fynum;
  fname = value.fname;
  fcomment = value.fcomment;
  fflags = value.fflags;
  fdtupdate = value.fdtupdate;
  fguid = value.fguid;
  fprefixid = value.fprefixid;
  flookup = value.flookup;
  fwpttype = value.fwpttype;
  fcmt = value.fcmt;
  fParentName = value.fParentName;
}

TWptColumns::TWptColumns(const TSQLiteTable& tab) {
  auto col = [&](const char* name) { return static_cast<unsigned>(tab.FieldIndex(name)); };
  key = col("key");
  id = col("id");
  x = col("x");
  y = col("y");
  name = col("name");
  comment = col("comment");
  flag = col("flag");
  dtupdate2 = col("dtupdate2");
  dtupdate = col("dtupdate");
  guid = col("guid");
  prefixid = col("prefixid");
  lookup = col("lookup");
  wpttype = col("wpttype");
  cmt = col("cmt");
}

// Numbers the fields by position: key gets 0, id 1, and so on to cmt with 13. The list must follow
// the order of kWptColumnsSql exactly; a swapped pair would load values into the wrong fields
// without an error.
TWptColumns TWptColumns::InSelectOrder() {
  TWptColumns c;
  unsigned i = 0;
  for (unsigned* f : {&c.key, &c.id, &c.x, &c.y, &c.name, &c.comment, &c.flag, &c.dtupdate2, &c.dtupdate,
                      &c.guid, &c.prefixid, &c.lookup, &c.wpttype, &c.cmt})
    *f = i++;
  return c;
}

void TWpt::LoadCurrent(TSQLiteTable& tab) {
  LoadCurrent(tab, TWptColumns(tab));
}

void TWpt::LoadCurrent(TSQLiteTable& tab, const TWptColumns& cols) {
  fkey = tab.FieldAsInteger(cols.key);
  fOrigin.NoteOf(tab);
  fLoadedIndexed.read(tab, fkey, {cols.id}, {cols.dtupdate});
  fparentID = tab.FieldAsString(cols.id);
  fcoordX = tab.FieldAsString(cols.x);
  fcoordY = tab.FieldAsString(cols.y);
  fxnum = StoredCoordNum(fcoordX);
  fynum = StoredCoordNum(fcoordY);
  // Remembers the coordinates as loaded; Save compares against them to decide whether the
  // coordinate index needs a new entry.
  fcx = fxnum;
  fcy = fynum;
  fname = tab.FieldAsString(cols.name);
  fcomment = tab.FieldAsString(cols.comment);
  fflags = tab.FieldAsInteger(cols.flag);
  // An update time still waiting in a batch is newer than the one in the row, so it wins.
  const double* pending = TUpdateTimeScope::Pending(TUpdateTimeTable::Waypoint, fkey);
  fdtupdate = pending ? *pending : tab.FieldAsDouble(cols.dtupdate2);
  // Rows without a dtupdate2 value fall back to the date held in the integer column dtupdate.
  if (fdtupdate == 0)
    fdtupdate = StoredDate(tab.FieldAsInteger(cols.dtupdate));
  fguid = tab.FieldAsString(cols.guid);
  fprefixid = tab.FieldAsString(cols.prefixid);
  flookup = tab.FieldAsString(cols.lookup);
  fwpttype = tab.FieldAsString(cols.wpttype);
  fcmt = tab.FieldAsString(cols.cmt);
}

// When no row has this key the waypoint stays cleared, with Key() at 0. No plain copy is kept on
// this path, so a later Save(true) writes the plain columns in full.
void TWpt::LoadByKey(int64_t gkey) {
  clear();
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":key", gkey);
  auto tab = db.GetTable("SELECT * FROM waypoint WHERE key=:key LIMIT 1");
  if (!tab->Eof())
    LoadCurrent(*tab);
}

void TWpt::loadFirstKeepingStored(TSQLiteTable& tab) {
  static const TWptColumns kCols = TWptColumns::InSelectOrder();
  if (tab.Eof())
    return;
  // Before LoadCurrent's conversions, as the indexed columns are read.
  if (!fLoadedPlain)
    fLoadedPlain = std::make_unique<TPlainWptColumns>();
  const TWptColumns& c = kCols;
  // The column comment is left out because Save never writes it, and dtupdate2 because Save writes
  // it each time. The order of the text columns must match the list Save passes to same().
  fLoadedPlain->read(tab, tab.FieldAsInteger(c.key),
                     {c.guid, c.x, c.y, c.name, c.prefixid, c.lookup, c.wpttype, c.cmt}, {}, {c.flag});
  LoadCurrent(tab, kCols);
}

namespace {

// The first two characters of a cache code, "GC" when the code is too short to have them.
std::string familyOf(const std::string& parentID) {
  return parentID.size() < 2 ? std::string("GC") : parentID.substr(0, 2);
}

// What the look-ups by code ask of a waypoint row beside its cache code: its prefix, or its name where it
// has no prefix.
std::string prefixDetail(const std::string& prefix) {
  // The leading letter keeps the two kinds of detail apart: prefix "FI" becomes "pFI", while a
  // waypoint named "FI" becomes "nFI".
  return "p" + prefix;
}
std::string nameDetail(const std::string& name) {
  return "n" + name;
}

}  // namespace

// Splits a waypoint code into prefix and cache code: "FI12345" on a waypoint whose parent is of
// family "GC" looks for id "GC12345" with prefixid "FI". The family has to be taken before clear()
// empties fparentID. A code of two characters or fewer, or one without a row, leaves the waypoint
// cleared.
void TWpt::LoadByID(const std::string& value) {
  std::string family = familyOf(fparentID);
  clear();
  if (value.size() <= 2)
    return;
  TSQLiteDatabase& db = GeoDB();
  std::string parent = family + value.substr(2), prefix = value.substr(0, 2);
  // Saves the query when the known ids already rule out such a row; this relies on Save reporting
  // what it writes through Wrote.
  if (!TStoredIdScope::MayHold(db, TIdColumn::WaypointCache, parent, prefixDetail(prefix)))
    return;
  static const std::string kSql =
      std::string("SELECT ") + kWptColumnsSql + " FROM waypoint WHERE (id=:id) AND (prefixid=:pr) LIMIT 1";
  db.AddParamText(":id", parent);
  db.AddParamText(":pr", prefix);
  auto tab = db.GetTable(kSql);
  loadFirstKeepingStored(*tab);
}

// Tries the prefix first, and only if that finds nothing looks for a row of the same cache that
// has no prefix but bears the given name.
void TWpt::LoadByIDEx(const std::string& value, const std::string& name) {
  std::string family = familyOf(fparentID);
  fparentID = family;  // LoadByID reads the family from here
  LoadByID(value);
  if (value.size() <= 2 || fkey != 0)
    return;
  TSQLiteDatabase& db = GeoDB();
  std::string parent = family + value.substr(2);
  if (!TStoredIdScope::MayHold(db, TIdColumn::WaypointCache, parent, nameDetail(name)))
    return;
  static const std::string kSql =
      std::string("SELECT ") + kWptColumnsSql +
      " FROM waypoint WHERE (id=:id) AND ((prefixid='') OR (prefixid is null)) AND (name=:na) LIMIT 1";
  db.AddParamText(":id", parent);
  db.AddParamText(":na", name);
  auto tab = db.GetTable(kSql);
  loadFirstKeepingStored(*tab);
}

// Parent "GC12345" with prefix "FI" gives "FI12345". With a prefix shorter than two characters the
// result is the cache's own code.
std::string TWpt::ID() const {
  if (fparentID.size() > 2 && fprefixid.size() >= 2)
    return fprefixid.substr(0, 2) + fparentID.substr(2);
  return fparentID;
}

// Looked up on first need and kept until clear(); a result of 0 is not remembered, so the next
// call queries again.
int64_t TWpt::ParentKey() {
  if (fparentKey == 0) {
    TSQLiteDatabase& db = GeoDB();
    db.AddParamText(":id", fparentID);
    fparentKey = db.GetTableValue("select key from geocache where id=:id limit 1");
  }
  return fparentKey;
}

std::string TWpt::FullName() {
  return fname + " (" + ParentName() + ")";
}

void TWpt::SetDefault() {
  fname = "Final";
  fwpttype = "Final Location";
  fcoordX = fcoordY = "0";
  fxnum = fynum = 0;
  fcmt.clear();
  fprefixid = "FI";
  fcx = fcy = 0;
}

// Writes the row, then reports its code to the known ids and refreshes the coordinate index if
// needed. The text in fcomment is not among the columns written; UpdateComment stores that.
void TWpt::Save(bool rowAsLoaded) {
  if (fkey != 0)
    fOrigin.Check();
  TSQLiteDatabase& db = GeoDB();
  auto bindPlain = [&] {
    db.AddParamText(":guid", fguid);
    db.AddParamText(":x", fcoordX);
    db.AddParamText(":y", fcoordY);
    db.AddParamText(":name", fname);
    db.AddParamInt(":flag", fflags);
    db.AddParamFloat(":dtupdate2", fdtupdate);
    db.AddParamText(":prefixid", fprefixid);
    db.AddParamText(":lookup", flookup);
    db.AddParamText(":wpttype", fwpttype);
    db.AddParamText(":cmt", fcmt);
  };
  auto bindIndexed = [&] {
    db.AddParamText(":id", fparentID);
    db.AddParamText(":dtupdate", geodate(fdtupdate));
  };
  // A new row always gets its index row: a waypoint reused through clear may hold the old load-time copy.
  const bool inserted = fkey == 0;
  if (inserted) {
    // In one statement, so that each index takes its entry once.
    bindPlain();
    bindIndexed();
    const TOwnInserts own(db, fparentID, fprefixid);
    db.ExecSQL(
        "INSERT INTO waypoint (guid, x, y, name, flag, dtupdate2, prefixid, lookup, wpttype, cmt, id, "
        "dtupdate) "
        "VALUES (:guid, :x, :y, :name, :flag, :dtupdate2, :prefixid, :lookup, :wpttype, :cmt, :id, "
        ":dtupdate)");
    // Read straight after the insert, before the index write below could insert a row of its own.
    fkey = db.LastInsertRowID();
    fOrigin.Note();
  } else {
    // The load-time copies count only if the caller vouches for the row and a transaction is open;
    // otherwise both updates are issued.
    const bool asLoaded = rowAsLoaded && db.InTransaction();
    if (asLoaded && fLoadedPlain &&
        fLoadedPlain->same(fkey, {&fguid, &fcoordX, &fcoordY, &fname, &fprefixid, &flookup, &fwpttype, &fcmt},
                           {}, {fflags})) {
      // An unchanged re-import moves only the update time, which the import writes every time; inside an
      // import's scope with others of its batch.
      TUpdateTimeScope::Write(db, TUpdateTimeTable::Waypoint, fkey, fdtupdate);
    } else {
      if (fLoadedPlain)
        fLoadedPlain->clear();
      TUpdateTimeScope::FlushFor(db, TUpdateTimeTable::Waypoint, fkey);  // this write's time must come last
      bindPlain();
      db.AddParamInt(":key", fkey);
      db.ExecSQL(
          "UPDATE waypoint SET guid=:guid, x=:x, y=:y, name=:name, flag=:flag, dtupdate2=:dtupdate2, "
          "prefixid=:prefixid, lookup=:lookup, wpttype=:wpttype, cmt=:cmt WHERE key=:key");
    }
    // The indexed columns apart, and only when one of them would change, as for a cache: SQLite rewrites the
    // index entries of every indexed column an UPDATE sets, and a re-import mostly changes none of them.
    if (!asLoaded || !fLoadedIndexed.same(fkey, {&fparentID}, {geodate(fdtupdate)})) {
      // The WHERE clause below skips a row that already holds both values. It uses IS because a
      // comparison with NULL by = would leave such a row unwritten, and typeof makes a date stored
      // as another type be rewritten.
      fLoadedIndexed.clear();
      bindIndexed();
      db.AddParamInt(":key", fkey);
      db.ExecSQL(
          "UPDATE waypoint SET id=:id, dtupdate=:dtupdate WHERE key=:key AND NOT (id IS :id AND "
          "typeof(dtupdate)='integer' AND dtupdate IS :dtupdate)");
    }
  }
  // The row holds all three now, whichever statement wrote them.
  if (fprefixid.empty())
    TStoredIdScope::Wrote(db, TIdColumn::WaypointCache, fparentID,
                          {prefixDetail(fprefixid), nameDetail(fname)});
  else
    TStoredIdScope::Wrote(db, TIdColumn::WaypointCache, fparentID, {prefixDetail(fprefixid)});
  // A new row needs its entry whatever fcx and fcy hold, since clear() leaves them from an earlier
  // load. The entry is a tiny box rather than a point: an x of 14.5 is stored as 14.5 to 14.50001.
  if (inserted || fxnum != fcx || fynum != fcy) {
    TCoordIndexScope::Write(db, TCoordIndexTable::Waypoint, fkey, static_cast<double>(fxnum),
                            static_cast<double>(fxnum + 0.00001L), static_cast<double>(fynum),
                            static_cast<double>(fynum + 0.00001L));
  }
}

// Stores the user's text in column comment, which is separate from the description in cmt, and
// stamps both time columns with the same moment.
void TWpt::UpdateComment(const std::string& value) {
  fOrigin.Check();
  fcomment = value;
  fdtupdate = TRecordTimeScope::Now();
  forgetStored();
  TSQLiteDatabase& db = GeoDB();
  // Writes out a waiting update time first, so that it cannot later replace the newer one set
  // here.
  TUpdateTimeScope::FlushFor(db, TUpdateTimeTable::Waypoint, fkey);
  db.AddParamText(":cmt", fcomment);
  db.AddParamText(":dtupdate", geodate(fdtupdate));
  db.AddParamFloat(":dtupdate2", fdtupdate);
  db.AddParamInt(":key", fkey);
  db.ExecSQL("UPDATE waypoint SET comment=:cmt, dtupdate=:dtupdate, dtupdate2=:dtupdate2 WHERE key=:key");
}

void TWpt::Remove() {
  fOrigin.Check();
  forgetStored();
  TSQLiteDatabase& db = GeoDB();
  TUpdateTimeScope::FlushFor(db, TUpdateTimeTable::Waypoint, fkey);  // no other row may take its pending time
  db.AddParamInt(":key", fkey);
  db.ExecSQL("DELETE FROM waypoint WHERE key=:key");
  // The index entry is not part of the row and has to be removed separately. The object itself
  // keeps its fields and key.
  TCoordIndexScope::Remove(db, TCoordIndexTable::Waypoint, fkey);
}

// True for a type starting with "final" in any case, such as "Final Location", provided the
// waypoint has coordinates.
bool TWpt::IsFinal() const {
  if (IsEmptyCoord())
    return false;
  // Plain ASCII at the start decides without lower-casing the whole text (a list fill asks every waypoint).
  constexpr std::string_view kFinal = "final";
  if (fwpttype.size() >= kFinal.size() &&
      std::all_of(fwpttype.begin(), fwpttype.begin() + kFinal.size(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (size_t i = 0; i < kFinal.size(); ++i) {
      char c = fwpttype[i];
      if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kFinal[i])
        return false;
    }
    return true;
  }
  // Reached when the type is shorter than five bytes or has a non-ASCII byte among the first five.
  return AnsiLowerCase(fwpttype).rfind("final", 0) == 0;
}

std::string TWpt::TypeID() const {
  return fwpttype.empty() ? std::string() : UpperCase(fwpttype.substr(0, 1));
}

bool TWpt::IsListed() {
  return MainWindow().FindWptNode(fparentID, fkey) != nullptr;
}

// A waypoint without a node in the list counts as not selected.
bool TWpt::IsSelected() {
  ListNode n = MainWindow().FindWptNode(fparentID, fkey);
  return n && MainWindow().NodeIsSelected(n);
}

bool TWpt::IsFiltered() {
  return MainWindow().filterwaypoint(*this);
}

void TWpt::ListAdd() {
  MainWindow().AddorFocusJustWpt(*this);
}

void TWpt::ListDel() {
  ListNode n = MainWindow().FindWptNode(fparentID, fkey);
  if (n)
    MainWindow().DeleteNode(n);
}

}  // namespace hx
