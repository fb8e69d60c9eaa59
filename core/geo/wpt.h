#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/geo/coordfields.h"
#include "core/geo/geodatabase.h"
#include "core/geo/indexedcols.h"
#include "core/geo/ownedlist.h"
#include "core/util/clock.h"

namespace hx {

class TGeo;
class TSQLiteTable;

// Where the waypoint's fields stand in a result of waypoint rows: looked up by name once per query, then read
// by position row after row. Throws as FieldIndex does when a field is missing.
struct TWptColumns {
  explicit TWptColumns(const TSQLiteTable& tab);
  // For a query that selects kWptColumnsSql first: the fields stand in the order declared below.
  static TWptColumns InSelectOrder();
  unsigned key, id, x, y, name, comment, flag, dtupdate2, dtupdate, guid, prefixid, lookup, wpttype, cmt;

 private:
  TWptColumns() = default;
};

// The waypoint's fields in TWptColumns' order, for a SELECT list.
inline constexpr const char* kWptColumnsSql =
    "key, id, x, y, name, comment, flag, dtupdate2, dtupdate, guid, prefixid, lookup, wpttype, cmt";

// One additional waypoint of a cache, a row of table waypoint that names its cache by code.
// A waypoint loaded with its cache points back to it without owning it; one loaded on its own loads and owns
// its cache on demand. Freeing a waypoint that is still in its cache's list takes it out of that list.
class TWpt : public TCoordFields {
 public:
  TWpt() = default;
  ~TWpt();
  TWpt(const TWpt&) = delete;
  TWpt& operator=(const TWpt&) = delete;

  int64_t Key() const { return fkey; }
  // A key given from outside belongs to the database now open.
  void SetKey(int64_t value) {
    fkey = value;
    fOrigin.Note();
  }
  int64_t ParentKey();
  const std::string& ParentID() const { return fparentID; }
  void SetParentID(const std::string& value) { fparentID = value; }
  // The waypoint code: the parent code with its family replaced by the prefix.
  std::string ID() const;
  std::string ParentName();
  TGeo* ParentGeo();
  // Attaches the cache that lists this waypoint (not owned); used by the cache's loader.
  void AttachParent(TGeo* geo, int64_t parentKey);
  bool HasParent() const { return fownparent || (fParentGeo && !fParentAlive.expired()); }

  const std::string& Name() const { return fname; }
  void SetName(const std::string& value) { fname = value; }
  const std::string& Comment() const { return fcomment; }
  TDateTime Updated() const { return fdtupdate; }
  void SetUpdated(TDateTime value) { fdtupdate = value; }
  const std::string& GUID() const { return fguid; }
  void SetGUID(const std::string& value) { fguid = value; }
  const std::string& PrefixID() const { return fprefixid; }
  void SetPrefixID(const std::string& value) { fprefixid = value; }
  const std::string& Lookup() const { return flookup; }
  void SetLookup(const std::string& value) { flookup = value; }
  const std::string& WptType() const { return fwpttype; }
  void SetWptType(const std::string& value) { fwpttype = value; }
  const std::string& Description() const { return fcmt; }
  void SetDescription(const std::string& value) { fcmt = value; }
  int64_t Flags() const { return fflags; }
  void SetFlags(int64_t value) { fflags = value; }

  void clear();
  void assign(const TWpt& value);
  void LoadCurrent(TSQLiteTable& tab);
  // The same for one row of a read whose columns were found once.
  void LoadCurrent(TSQLiteTable& tab, const TWptColumns& cols);
  void LoadByKey(int64_t gkey);
  // The look-ups by code also keep what Save(true) compares (an import loads and saves each waypoint).
  void LoadByID(const std::string& value);
  void LoadByIDEx(const std::string& value, const std::string& name);
  void SetDefault();
  // rowAsLoaded as for TGeo::Save: a row that a look-up by code read and that still holds every column the
  // save would write gets only its update time written.
  void Save(bool rowAsLoaded = false);
  void UpdateComment(const std::string& value);
  void Remove();
  std::string FullName();
  bool IsUserWaypoint() const { return (fflags & 1) == 0; }
  bool IsWebWaypoint() const { return (fflags & 2) != 0; }
  bool IsVisitedWaypoint() const { return (fflags & 4) != 0; }
  bool IsFinal() const;
  std::string TypeID() const;
  std::string url();
  bool IsListed();
  bool IsSelected();
  bool IsFiltered();
  void ListAdd();
  void ListDel();

 private:
  void freeParent();
  // Frees an owned parent and forgets any other, leaving this waypoint in that parent's list.
  void dropParent();
  // Reads the first row of a query that selects kWptColumnsSql, keeping the plain columns as stored.
  void loadFirstKeepingStored(TSQLiteTable& tab);
  void forgetStored();
  // The attached parent, or nullptr; a parent freed before this waypoint counts as detached.
  TGeo* liveParent();

  long double fcx = 0;
  long double fcy = 0;
  int64_t fkey = 0;
  int64_t fparentKey = 0;
  TDbOrigin fOrigin;  // the database fkey belongs to
  std::string fparentID;
  TGeo* fParentGeo = nullptr;
  std::weak_ptr<TGeo*> fParentAlive;
  std::string fParentName;
  std::string fname;
  std::string fcomment;
  int64_t fflags = 0;
  TDateTime fdtupdate = 0;
  std::string fguid;
  std::string fprefixid;
  std::string flookup;
  std::string fwpttype;
  std::string fcmt;
  bool fownparent = false;
  TIndexedColumns fLoadedIndexed;
  // Only a look-up by code makes it: a list fill loads many waypoints and saves none.
  std::unique_ptr<TPlainWptColumns> fLoadedPlain;
};

using TWptList = TOwnedList<TWpt>;

// The prefix a cache's loader gives the waypoint at that position (from 0) when it has none: "XA", "XB", ...;
// past "Z" the characters that follow it.
std::string UnnamedWaypointPrefix(int position);

}  // namespace hx
