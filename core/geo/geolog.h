#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/objectgone.h"
#include "core/geo/geodatabase.h"
#include "core/geo/ownedlist.h"
#include "core/util/clock.h"

namespace hx {

class TSQLiteTable;
class TNewLogRows;

// One log of a cache, a row of table geolog that names its cache by code. Texts in the stored UTF-8 form.
class TGeoLog {
 public:
  TGeoLog() = default;
  // A log only the code that makes it ever holds, never handed to a script (an import's working copy of each
  // log it stores): its end is not announced to the scripts, a cost an import paid a hundred thousand times.
  struct TUnshared {};
  explicit TGeoLog(TUnshared) { fUnshared.value = true; }
  // A copy is a record of its own that anyone may hold; an assignment keeps whether this one is shared.
  TGeoLog(const TGeoLog&) = default;
  TGeoLog& operator=(const TGeoLog&) = default;
  ~TGeoLog() {
    if (!fUnshared.value)
      ObjectGone(this);
  }

  const std::string& ID() const { return fid; }
  void SetID(const std::string& value) { fid = value; }
  int64_t key() const { return fkey; }
  // A key given from outside belongs to the database now open.
  void Setkey(int64_t value) {
    fkey = value;
    fOrigin.Note();
  }
  TDateTime date() const { return fdate; }
  void Setdate(TDateTime value);
  const std::string& logtype() const { return ftype; }
  void Setlogtype(const std::string& value);
  const std::string& finder() const { return ffinder; }
  // A value beginning "opted-" never replaces a known finder.
  void Setfinder(const std::string& value);
  const std::string& text() const { return ftext; }
  // A value beginning "Content unavailable." never replaces a known text.
  void Settext(const std::string& value);
  std::string textHTML() const;
  // The service log id; the database key when there is none.
  std::string LogID() const;
  void SetLogID(const std::string& value);
  std::string LogIDcode() const;
  // The service log id as given, "" and "0" included.
  const std::string& GivenLogID() const { return fgslogid; }
  const std::string& FinderID() const { return fgsfinderid; }
  void SetFinderID(const std::string& value);
  int64_t Hash() const { return fhash; }
  TDateTime Updated() const { return fdtupdate; }
  void SetUpdated(TDateTime value) { fdtupdate = value; }
  bool Modified() const { return fmodified; }

  void clear();
  void assign(const TGeoLog& value);
  void LoadCurrentLite(TSQLiteTable& tab);
  void LoadCurrentText(TSQLiteTable& tab);
  void LoadCurrent(TSQLiteTable& tab);
  void LoadByLogID(const std::string& value);
  // False when the log of that service id is stored with that hash (nothing to do); true otherwise, with the
  // stored log loaded and marked modified when it exists under another hash.
  bool LoadIfModified(const std::string& idlog, int64_t texthash);
  // The same with the first stored log of that id (the lowest key) already looked up; nullptr: none stored.
  struct TStoredHash {
    int64_t key = 0;
    int64_t hash = 0;
  };
  bool LoadIfModified(const std::string& idlog, int64_t texthash, const TStoredHash* stored);
  void SetDefault();
  void Save();
  // What a caller saving many logs (an import) knows already or does itself.
  struct TSaveWith {
    // ChangeHash of the log's date, type and text as they are now.
    const int64_t* hash = nullptr;
    // A find's date (as StoreFoundDate takes it) goes here, the latest one kept, for the caller to store on
    // the cache once instead of an update of the cache for each find.
    int64_t* foundDate = nullptr;
    // The time of the update shared by the caller's logs: the first log written sets it when it is 0.
    TDateTime* updated = nullptr;
    // A new row waits here to go in with the caller's other new rows; its key is given when they do (the
    // log's own key stays 0).
    TNewLogRows* rows = nullptr;
    // The log's date as stored (geodate) and its text as zCompress packs it, made ahead for the date and
    // text the log holds now. A row waiting in rows reads the packed text where it is: it must last until
    // the rows are flushed.
    const std::string* dt = nullptr;
    const std::string* packedText = nullptr;
  };
  void SaveWith(const TSaveWith& with);
  // What saving a find does to its cache (code id): the date of its last find moves forward to date, a
  // yyyymmdd number.
  static void StoreFoundDate(const std::string& id, int64_t date);
  // After Save: the log as LoadCurrentLite reads its row back. dt: its date as stored, when known.
  std::unique_ptr<TGeoLog> SavedLite(const std::string* dt = nullptr) const;
  // The same in two steps: the values copied as they are now, the record made of them when it is wanted (an
  // import keeps every log it writes, for a pruning that mostly has nothing to do).
  struct TSavedFields {
    std::string id, type, finder, logid, finderid, dt;
    int64_t key = 0, hash = 0;
    TDateTime updated = 0;
    std::unique_ptr<TGeoLog> Lite() const;
  };
  TSavedFields SavedFields(const std::string* dt = nullptr) const;
  // The same into saved, the values moved out: this record's texts are left empty.
  void TakeSavedFields(std::string&& dt, TSavedFields& saved) noexcept;
  void Remove();
  bool IsMy() const;
  bool IsFound() const;

  // The change hash of a log with this date, type and text.
  static int64_t ChangeHash(TDateTime date, const std::string& type, const std::string& text);

 private:
  friend class TNewLogRows;
  // A find moves the found date: into *foundDate when given, else onto the cache at once. dt: the stored
  // form of the log's date.
  void noteFound(int64_t* foundDate, const std::string& dt) const;
  // The date and the text as stored: made now, or as with made them ahead.
  std::string storedDate(const TSaveWith& with) const;
  std::string packed(const TSaveWith& with) const;

  std::string fid;
  int64_t fkey = 0;
  TDbOrigin fOrigin;  // the database fkey belongs to
  TDateTime fdate = 0;
  std::string ftype;
  std::string ffinder;
  std::string ftext;
  std::string fgslogid;
  std::string fgsfinderid;
  bool fmodified = false;
  int64_t fhash = 0;
  TDateTime fdtupdate = 0;
  // Not taken over by a copy, kept by an assignment: whether this record is one only its maker holds.
  struct TUnsharedFlag {
    bool value = false;
    TUnsharedFlag() = default;
    TUnsharedFlag(const TUnsharedFlag&) {}
    TUnsharedFlag& operator=(const TUnsharedFlag&) { return *this; }
  } fUnshared;
};

using TGeoLogList = TOwnedList<TGeoLog>;

// New log rows inserted together, a few statements for many rows: SQLite's work for one statement hardly
// grows with its rows, so a cache's logs cost about what one log did. The keys are those that inserting the
// rows one by one gives (each row the largest key + 1), and so are the found dates and the fingerprints of
// what was written. Whoever reads table geolog flushes first.
class TNewLogRows {
 public:
  // stored: called with each row (and its date as stored) once it is in the table, in the order the rows
  // were added; it may take their values, which are not used after it.
  using TStored = std::function<void(TGeoLog&, std::string& dt)>;
  explicit TNewLogRows(TStored stored = {});
  TNewLogRows(const TNewLogRows&) = delete;
  TNewLogRows& operator=(const TNewLogRows&) = delete;
  // Flushing is the caller's step, so that its failure is reported: rows left waiting are a caller's fault.
  ~TNewLogRows();

  bool empty() const { return rows_.empty(); }
  // log's row as SaveWith would insert it; found dates go to with.foundDate as SaveWith puts them.
  void add(const TGeoLog& log, const TGeoLog::TSaveWith& with);
  // Inserts the waiting rows. When a statement fails, its rows and those after it are dropped.
  void flush();

 private:
  struct TRow {
    TGeoLog log{TGeoLog::TUnshared()};  // without its text
    std::string dt;
    std::string packedOwn;                     // packed here when it was not made ahead
    const std::string* packedAhead = nullptr;  // else the one made ahead
    int64_t* foundDate = nullptr;
    const std::string& packedText() const { return packedAhead ? *packedAhead : packedOwn; }
  };
  void written(TRow& row);

 public:
  using TRowList = std::vector<TRow>;

 private:
  TRowList rows_;
  TStored stored_;
};

// "found it", "attended" or "webcam photo taken", in any case.
bool IsFoundLogType(std::string_view type);

// Whether a stored log row (its type and finder as stored) is a find of the user's: pruning may complete the
// cache's found date from it.
bool IsOwnFindRow(std::string_view type, std::string_view finder);
// Whether pruning the logs of a cache (TGeo::RefineLogs) can change nothing: with no find of the user's among
// its rows, no more rows than leaveCount (negative: all are kept) means none is deleted, since each row
// either stays for who wrote it or takes one of the kept places.
inline bool PruningChangesNothing(int rows, bool ownFind, int leaveCount) {
  return !ownFind && (leaveCount < 0 || rows <= leaveCount);
}

}  // namespace hx
