#pragma once

// The cache record: one geocache as the cache database stores it, with its listing texts, waypoints, logs,
// tags and the caches near it. Every text holds the stored UTF-8 bytes. All database work runs on CacheDB
// (core/db/geodb.h), on the GUI thread. Logs, waypoints, listing and tags are read only when first asked for.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/mainwindow.h"
#include "core/geo/coordfields.h"
#include "core/geo/geodatabase.h"
#include "core/geo/geolog.h"
#include "core/geo/indexedcols.h"
#include "core/geo/ownedlist.h"
#include "core/geo/wpt.h"
#include "core/util/clock.h"

namespace hx {

class TSQLiteDatabase;
class TSQLiteTable;
class TGeo;

using TGeoList = TOwnedList<TGeo>;

// A cache's row with its listing key as LoadByGCWithListKey reads it, read on another connection (and thread)
// than the one that uses it: see TGeo::ReadStoredRow and TGeo::TakeStoredRow.
class TGeoStoredRow : public TCoordFields {
 public:
  int64_t Key() const { return fKey; }

 private:
  friend class TGeo;
  int64_t fKey = 0;
  std::string fID, fGuid, fname, fauthor, fcachetype, fcachesize, fdifficulty, fterrain, fcomment;
  std::string fcountry, fstate, fcacheid, fownerid, FHint;
  int fcachestatus = 0;
  int userstatus = 0;
  // The stored yyyymmdd dates and update times as read (taken, they are converted on the taking thread).
  int64_t fdthidden = 0, fdtlast = 0, fdtupdate = 0, fdtfound = 0;
  double fdtupdate2 = 0;
  TDateTime fdtfoundtime = 0;
  long double fcx = 0, fcy = 0;
  int64_t flistkey = -1, flistinghash = 0;
  TIndexedColumns fLoadedIndexed;
  TPlainCacheColumns fLoadedPlain;
};

// Where the cache's fields stand in a result of geocache rows: looked up by name once per query, then read by
// position row after row. Throws as FieldIndex does when a field is missing.
struct TGeoColumns {
  explicit TGeoColumns(const TSQLiteTable& tab);
  // For a query that selects kGeoColumnsSql first: the fields stand in the order declared below.
  static TGeoColumns InSelectOrder();
  unsigned key, guid, x, y, id, author, name, cachetype, cachesize, difficulty, terrain, comment, country,
      state, cacheid, ownerid, dthidden, dtfound, dtlast, dtfoundtime, dtupdate2, dtupdate, cachestatus,
      userstatus;

 private:
  TGeoColumns() = default;
};

// The cache's fields in TGeoColumns' order, for a SELECT list.
inline constexpr const char* kGeoColumnsSql =
    "key, guid, x, y, id, author, name, cachetype, cachesize, difficulty, terrain, comment, country, state, "
    "gs_cacheid, gs_ownerid, dthidden, dtfound, dtlast, dtfoundtime, dtupdate2, dtupdate, cachestatus, "
    "userstatus";

// Web hosts of the addresses the records build.
inline constexpr const char* kGcWebHost = "www.geocaching.com";
inline constexpr const char* kGcShortHost = "coord.info";
inline constexpr const char* kOxHost = "www.opencaching.com";
inline constexpr const char* kGsHost = "geocaching.su";

// A listing's descriptions as zCompress packs them, made already (on another thread); each stays as it is
// until the row is written.
struct TPackedListing {
  const std::string* longdesc = nullptr;
  const std::string* shortdesc = nullptr;
};

class TGeo : public TCoordFields {
 public:
  TGeo();
  // A record only the code that makes it ever holds, never handed to a script (an import's record of each
  // cache it stores): its end and its lists' are not announced to the scripts.
  struct TUnshared {};
  explicit TGeo(TUnshared) : TGeo() { fUnshared = true; }
  ~TGeo();
  TGeo(const TGeo&) = delete;
  TGeo& operator=(const TGeo&) = delete;

  // ----- fields and properties
  // ------------------------------------------------------------------------------
  TWptList& Waypoints();
  TGeoLogList& Logs();
  TGeoList& NearGeo() { return FNearest; }
  int64_t Key() const { return fKey; }
  // A key given from outside belongs to the database now open.
  void SetKey(int64_t value) {
    fKey = value;
    fOrigin.Note();
  }
  const std::string& ID() const { return fID; }
  void SetID(const std::string& value) { fID = value; }
  std::string CorrectedLat();
  std::string CorrectedLon();
  long double CorrectedLatNum();
  long double CorrectedLonNum();
  const std::string& GUID() const { return fGuid; }
  void SetGUID(const std::string& value) { fGuid = value; }
  const std::string& Name() const { return fname; }
  void SetName(const std::string& value) { fname = value; }
  const std::string& Author() const { return fauthor; }
  // A value beginning "opted-" never replaces a known author.
  void SetAuthor(const std::string& value);
  const std::string& CacheType() const { return fcachetype; }
  void SetCacheType(const std::string& value) { fcachetype = value; }
  const std::string& Size() const { return fcachesize; }
  void SetSize(const std::string& value) { fcachesize = value; }
  const std::string& Difficulty() const { return fdifficulty; }
  void SetDifficulty(const std::string& value) { fdifficulty = value; }
  const std::string& Terrain() const { return fterrain; }
  void SetTerrain(const std::string& value) { fterrain = value; }
  const std::string& Comment() const { return fcomment; }
  std::string ShortDescription();
  std::string LongDescription();
  int ShortDescFlag();
  int LongDescFlag();
  const std::string& Hint();
  TDateTime Hidden() const { return fdthidden; }
  void SetHidden(TDateTime value) { fdthidden = value; }
  TDateTime LastFound() const { return fdtlast; }
  void SetLastFound(TDateTime value) { fdtlast = value; }
  TDateTime Updated() const { return fdtupdate; }
  void SetUpdated(TDateTime value) { fdtupdate = value; }
  TDateTime UpdatedList() const { return fdtupdateList; }
  void SetUpdatedList(TDateTime value) { fdtupdateList = value; }
  TDateTime Found() const { return fdtfound; }
  TDateTime FoundTime() const { return fdtfoundtime; }
  bool IsOwner() const { return fisOwner; }
  int CacheStatus() const { return fcachestatus; }
  void SetCacheStatus(int value) { fcachestatus = value; }
  const std::string& Country() const { return fcountry; }
  void SetCountry(const std::string& value) { fcountry = value; }
  const std::string& State() const { return fstate; }
  void SetState(const std::string& value) { fstate = value; }
  // The service's cache id: the stored one, else decoded from a GC code, else the key.
  std::string CacheID() const;
  void SetCacheID(const std::string& value) { fcacheid = value; }
  const std::string& OwnerID() const { return fownerid; }
  void SetOwnerID(const std::string& value) { fownerid = value; }
  std::string StatusName() const { return GetStatusName(); }
  std::string GetStatusName() const;
  int64_t ListingHash() const { return flistinghash; }
  int64_t ListKey() const { return flistkey; }
  long double SortDistance() const { return fsortdistance; }

  // A status number of the user's own; no meaning to the records.
  int userstatus = 0;
  // The cache's line in the working list as its owner last set it; the records never rely on it.
  ListNode Node = nullptr;

  // ----- identity and loading ------------------------------------------------------------------------------
  void clear();
  void assign(const TGeo& value);
  void LoadCurrent(TSQLiteTable& tab);
  // The same with the columns found already: for loops over many rows.
  void LoadCurrent(TSQLiteTable& tab, const TGeoColumns& cols);
  void LoadByKey(int64_t gkey);
  void LoadByGC(const std::string& value);
  // LoadByGC and LoadListKey in one read.
  void LoadByGCWithListKey(const std::string& value);
  // The same read on a connection of its own, on any thread (this program's scopes of the thread are not
  // asked): false when no row holds the code. Its values are taken as they are read, without conversion
  // that depends on the caller.
  static bool ReadStoredRow(TSQLiteDatabase& db, const std::string& value, TGeoStoredRow& row);
  // As LoadByGCWithListKey when it reads what row holds (the connection's row unchanged since): false, and
  // nothing changed, when this thread's import holds an update time for the row yet to be written, which a
  // load on its connection would read instead.
  bool TakeStoredRow(TGeoStoredRow&& row);
  void LoadByKeyGC(int64_t gkey, const std::string& value);
  void LoadKeyByGC(const std::string& value);
  void LoadFoundByGC(const std::string& value);
  void LoadByLabID(const std::string& value, const std::string& name);
  void LoadListKey();
  void LoadListing();
  void LoadLogs();
  void LoadLogsLite();
  // Instead of LoadLogsLite, for a caller that holds exactly the cache's stored logs as it reads them, in its
  // order (newest first).
  void SetLogsLite(std::vector<std::unique_ptr<TGeoLog>> logs);
  void LoadWaypoints();
  void LoadTags();
  std::string Family() const;
  std::string NameSplit() const;
  std::string url() const;
  std::string SimpleUrl() const;
  std::string TypeID() const;
  std::string SizeID() const;
  std::string DiffID() const;
  std::string TerrID() const;
  std::string IDTag() const;
  // IDTag with the type letter given (TypeID(), made once for many records of one type).
  std::string IDTagWithType(std::string_view typeLetter) const;
  bool IsArchived() const { return fcachestatus == 2; }
  bool IsDisabled() const { return fcachestatus > 0; }
  bool IsFound() const { return fdtfound > 0; }
  bool HaveWaypoint();
  bool HaveFinal();
  bool HaveUserFinal();
  TWpt* FinalWpt();
  bool IsListed();
  bool IsSelected();
  bool IsFiltered();
  void ListAdd();
  void ListDel();
  void ShowListing();
  void GetListing(std::vector<std::string>& value, const std::string& prefix);

  // ----- saving and state updates
  // ----------------------------------------------------------------------------
  void SetDefault();
  // rowAsLoaded: this record loaded its row inside the transaction it saves in, and nothing else wrote the
  // row since; indexed columns that still hold what the load read are then not written again, nor (after
  // LoadByGCWithListKey) the other columns but the update time.
  // logsFound: for a new row, the latest find date (yyyymmdd) of the cache's logs written before it; the row
  // takes it as its last find when later than its own, as the logs' own update would have moved it.
  void Save(bool rowAsLoaded = false, int64_t logsFound = 0);
  void UpdateBasicInfo();
  // hash: ListingChangeHash of these texts when the caller made it already (on another thread); packed: the
  // descriptions packed there.
  bool UpdateListing(const std::string& longdesc, const std::string& shortdesc, const std::string& hint,
                     int longdescflag, int shortdescflag, const int64_t* hash = nullptr,
                     const TPackedListing& packed = {});
  // The listing row's change hash of these texts: what UpdateListing compares with the stored one.
  static int64_t ListingChangeHash(const std::string& longdesc, const std::string& shortdesc,
                                   const std::string& hint);
  void UpdateShortListing(const std::string& shortdesc, int shortdescflag);
  void UpdateLongListing(const std::string& longdesc, int longdescflag);
  bool HaveListing();
  void UpdateFound(TDateTime value);
  void UpdateFoundDate(TDateTime value);
  void UpdateLastFound(TDateTime value);
  void UpdateComment(const std::string& value);
  // Gives the cache a new code in every table, all or nothing. False (and nothing changed) for an empty code
  // or a code another cache holds already.
  bool ChangeID(const std::string& value);
  void Remove();
  void RemoveListing();
  void RemoveLogs();
  void RemoveTags();
  void RemoveWaypoints();
  TGeoLog* AddLog();
  int RefineLogs(int LeaveCount, bool LeaveOwned, bool LeaveImportant, const std::string& LeaveUsers);
  int FindNear(int Distance);
  void CountryState(const std::string& xcountry, const std::string& xstate);
  void PurgeCache(const std::string& dir);
  void PurgeListing(const std::string& dir);
  void PurgeMaps(const std::string& dir) {}
  // Empty for a code that is not a valid point code: no path is built from it.
  std::string AttachmentDir() const;
  bool HaveAttachment() const;
  std::string RTFAttachmentFile() const;
  bool HaveRTFAttachment() const;
  void OpenRTFAttachment() const;

  // ----- tags
  // ------------------------------------------------------------------------------------------------ Lines
  // "category=value" as loaded.
  const std::vector<std::string>& Tags();
  std::string TagCategories();
  std::string TagValues(const std::string& Category);
  bool TagHaveCategory(const std::string& category);
  TDateTime TagCategoryLastUpdate(const std::string& Category);
  void TagAdd(const std::string& Category, const std::string& value);
  void TagReplace(const std::string& Category, const std::string& value);
  void TagReplaceList(const std::string& Category, const std::vector<std::string>& value);
  // TagReplaceList for a cache the caller knows holds no tag of the category: nothing is looked up first.
  void TagAddNew(const std::string& Category, const std::vector<std::string>& value);
  // The same for several categories (with their values) at once: their rows go in together.
  void TagAddNew(const std::vector<std::pair<std::string, std::vector<std::string>>>& lists);
  void TagDel(const std::string& Category, const std::string& value);
  void TagClear(const std::string& Category);
  void TagInvalid();

 private:
  // LoadListKey before the listing row is written: a row found missing is asked for again.
  void LoadListKeyBeforeWrite();
  void PrepareListingUpdate();
  friend class TWpt;
  void readRow(TSQLiteTable& tab, const TGeoColumns& cols);
  // readRow and the listing key of LoadByGCWithListKey for a record or a stored row.
  template <class T>
  static void readRowInto(T& t, TSQLiteTable& tab, const TGeoColumns& cols);
  template <class T>
  static void readWithListKey(T& t, TSQLiteTable& tab);
  std::string description(const std::string& stored, int flag) const;
  void insertIfNew();
  void writeCoordIndex();

  long double fcx = 0;
  long double fcy = 0;
  TGeoLogList FLogs;
  TWptList FWaypoints;
  TGeoList FNearest;
  bool FHaveFinal = false;
  bool FHaveUserFinal = false;
  int64_t fKey = 0;
  TDbOrigin fOrigin;  // the database fKey and flistkey belong to
  std::string fID;
  std::string fGuid;
  std::string fname, fauthor, fcachetype, fcachesize, fdifficulty, fterrain, fcomment;
  int fcachestatus = 0;
  std::string fcountry, fstate, fcacheid, fownerid;
  std::string FShortDesc, FlongDesc;
  int FShortDescFlag = 0, FlongDescFlag = 0;
  std::string FHint;
  TDateTime fdthidden = 0, fdtlast = 0, fdtupdate = 0, fdtfound = 0, fdtfoundtime = 0, fdtupdateList = 0;
  bool fisOwner = false;
  int64_t flistkey = -1;  // -1: not looked up yet; 0: the cache has no listing row
  TIndexedColumns fLoadedIndexed;
  // Only an import's load keeps these: a list of loaded caches does not carry them.
  std::unique_ptr<TPlainCacheColumns> fLoadedPlain;
  bool fListLoaded = false;
  bool flogloaded = false;
  bool fwptloaded = false;
  int64_t flistinghash = 0;
  std::vector<std::string> FTags;
  bool fTagsLoaded = false;
  int flastnearest = 0;
  long double fsortdistance = 0;
  // Expires with this record, so that its waypoints never reach a freed parent.
  std::shared_ptr<TGeo*> alive_ = std::make_shared<TGeo*>(this);
  bool fUnshared = false;
};

// The key of the cache with that code; a default cache of that code is stored first when there is none.
int64_t GetGeocacheKey(const std::string& ID);

// SQL for `expr` as Trim leaves a text: without the characters up to the blank at either end.
std::string TrimmedSql(const std::string& expr);
// SQL for the cache code in `column` as a record holds it (LoadCurrent trims it). A record finds its
// waypoints, tags and listing by that code.
std::string RecordCodeSql(const std::string& column);

}  // namespace hx
