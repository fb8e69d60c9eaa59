#include "core/geo/geolog.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "core/base/configrec.h"
#include "core/db/importhash.h"
#include "core/db/murmurhash2.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geodatabase.h"
#include "core/geo/geoprivate.h"
#include "core/geo/storedids.h"
#include "core/geo/updatetimes.h"
#include "core/util/assert.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/numbers.h"
#include "core/util/textutil.h"

namespace hx {

using namespace geo_detail;

namespace {

// A service log id that names no log: an import must never match another cache's log through it.
bool isNoLogID(const std::string& id) {
  std::string t = Trim(id);
  return t.empty() || t == "0";
}

// The date of a stored dt text.
TDateTime readDate(const std::string& dt) {
  int64_t d = 0;
  auto [p, ec] = std::from_chars(dt.data(), dt.data() + dt.size(), d);
  if (ec != std::errc() || p != dt.data() + dt.size())
    d = 0;
  return StoredDate(d);
}

}  // namespace

bool IsFoundLogType(std::string_view type) {
  // Compared in place: a re-import asks this of every stored log it reads.
  auto is = [type](std::string_view lowered) {
    return type.size() == lowered.size() &&
           std::equal(type.begin(), type.end(), lowered.begin(), [](char a, char b) {
             return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
  };
  return is("found it") || is("attended") || is("webcam photo taken");
}

int64_t TGeoLog::ChangeHash(TDateTime date, const std::string& type, const std::string& text) {
  return MurmurHash2(geodate(date) + type + text);
}

void TGeoLog::Setdate(TDateTime value) {
  if (value != fdate)
    fmodified = true;
  fdate = value;
}

void TGeoLog::Setlogtype(const std::string& value) {
  if (value != ftype)
    fmodified = true;
  ftype = value;
}

void TGeoLog::Setfinder(const std::string& value) {
  if (value == ffinder)
    return;
  if (value.rfind("opted-", 0) == 0 && !ffinder.empty())
    return;
  ffinder = value;
  fmodified = true;
}

void TGeoLog::Settext(const std::string& value) {
  if (value == ftext)
    return;
  if (value.compare(0, 20, "Content unavailable.") == 0 && !ftext.empty())
    return;
  ftext = value;
  fmodified = true;
}

std::string TGeoLog::textHTML() const {
  return MDtoHTML(ftext);
}

std::string TGeoLog::LogID() const {
  if (fgslogid.empty() || fgslogid == "0")
    return std::to_string(fkey);
  return fgslogid;
}

void TGeoLog::SetLogID(const std::string& value) {
  if (value != fgslogid)
    fmodified = true;
  fgslogid = value;
}

std::string TGeoLog::LogIDcode() const {
  std::string id = LogID();
  int64_t n = 0;
  auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), n);
  if (ec != std::errc() || p != id.data() + id.size())
    n = 0;
  return "GL" + num2id(n);
}

void TGeoLog::SetFinderID(const std::string& value) {
  if (value != fgsfinderid)
    fmodified = true;
  fgsfinderid = value;
}

void TGeoLog::clear() {
  fmodified = false;
  fkey = 0;
  fOrigin.Forget();
  fdate = 0;
  fdtupdate = 0;
  ftype.clear();
  ffinder.clear();
  ftext.clear();
  fgslogid.clear();
  fgsfinderid.clear();
}

void TGeoLog::assign(const TGeoLog& value) {
  fkey = value.fkey;
  fOrigin = value.fOrigin;
  fdate = value.fdate;
  ftype = value.ftype;
  ffinder = value.ffinder;
  ftext = value.ftext;
  fgslogid = value.fgslogid;
  fgsfinderid = value.fgsfinderid;
  fmodified = value.fmodified;
  fhash = value.fhash;
  fdtupdate = value.fdtupdate;
}

void TGeoLog::LoadCurrentLite(TSQLiteTable& tab) {
  clear();
  auto col = [&](const char* name) { return static_cast<unsigned>(tab.FieldIndex(name)); };
  auto trimmed = [&](const char* name) { return Trim(tab.FieldAsString(col(name))); };
  fid = trimmed("id");
  ftype = trimmed("type");
  ffinder = trimmed("finder");
  fgslogid = trimmed("gs_logid");
  fgsfinderid = trimmed("gs_finderid");
  fkey = tab.FieldAsInteger(col("key"));
  fOrigin.NoteOf(tab);
  fdate = readDate(trimmed("dt"));
  fhash = tab.FieldAsInteger(col("hash"));
  fdtupdate = tab.FieldAsDouble(col("dtupdate2"));
}

void TGeoLog::LoadCurrentText(TSQLiteTable& tab) {
  std::string stored = tab.FieldAsString(static_cast<unsigned>(tab.FieldIndex("logtext")));
  ftext = stored.empty() ? std::string() : zDecompress(stored);
}

void TGeoLog::LoadCurrent(TSQLiteTable& tab) {
  LoadCurrentLite(tab);
  LoadCurrentText(tab);
}

void TGeoLog::LoadByLogID(const std::string& value) {
  clear();
  if (isNoLogID(value))
    return;
  TSQLiteDatabase& db = GeoDB();
  if (!TStoredIdScope::MayHold(db, TIdColumn::LogServiceId, value))
    return;
  db.AddParamText(":logid", value);
  auto tab = db.GetTable("SELECT * FROM geolog WHERE (gs_logid=:logid) LIMIT 1");
  if (!tab->Eof())
    LoadCurrent(*tab);
}

bool TGeoLog::LoadIfModified(const std::string& idlog, int64_t texthash) {
  clear();
  // Without a service id the log is new to us: it is never matched to a stored one.
  if (isNoLogID(idlog))
    return true;
  TSQLiteDatabase& db = GeoDB();
  if (!TStoredIdScope::MayHold(db, TIdColumn::LogServiceId, idlog))
    return true;
  db.AddParamText(":logid", idlog);
  TStoredHash stored;
  {
    auto tab = db.GetTable("SELECT key, hash FROM geolog WHERE (gs_logid=:logid) LIMIT 1");
    if (tab->Eof())
      return true;
    stored.key = tab->FieldAsInteger(0);
    stored.hash = tab->FieldAsInteger(1);
  }
  return LoadIfModified(idlog, texthash, &stored);
}

bool TGeoLog::LoadIfModified(const std::string& idlog, int64_t texthash, const TStoredHash* stored) {
  clear();
  if (isNoLogID(idlog) || !stored)
    return true;
  if (stored->hash == texthash)
    return false;
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":k", stored->key);
  auto tab = db.GetTable("SELECT * FROM geolog WHERE (key=:k) LIMIT 1");
  if (!tab->Eof())
    LoadCurrent(*tab);
  fmodified = true;
  return true;
}

void TGeoLog::SetDefault() {
  ftype = "Write note";
  fdate = NowLocal();
}

void TGeoLog::Save() {
  SaveWith(TSaveWith{});
}

namespace {

// The parameter names of a row's values in an INSERT of up to kRowsAtOnce rows; the first row's are plain.
constexpr size_t kRowsAtOnce = 16;
enum TLogColumn { cId, cDt, cType, cFinder, cLogtext, cLid, cFid, cHash, cDtu, kLogColumns };
constexpr const char* kLogColumnParams[kLogColumns] = {":id",  ":dt",  ":type", ":finder", ":logtext",
                                                       ":lid", ":fid", ":hash", ":dtu"};
constexpr const char* kInsertLog =
    "INSERT INTO geolog (id, dt, type, finder, logtext, gs_logid, gs_finderid, hash, dtupdate2) VALUES ";

struct TLogInsertTexts {
  std::string param[kRowsAtOnce][kLogColumns];
  std::string sql[kRowsAtOnce];  // for 1..kRowsAtOnce rows
};

const TLogInsertTexts& logInsertTexts() {
  static const TLogInsertTexts texts = [] {
    TLogInsertTexts t;
    std::string values;
    for (size_t i = 0; i < kRowsAtOnce; ++i) {
      values += i ? ", (" : "(";
      for (size_t c = 0; c < kLogColumns; ++c) {
        t.param[i][c] = kLogColumnParams[c] + (i ? std::to_string(i) : std::string());
        values += (c ? ", " : "") + t.param[i][c];
      }
      values += ")";
      t.sql[i] = kInsertLog + values;
    }
    return t;
  }();
  return texts;
}

// Queues one row's values under the names of place i.
void bindLogRow(TSQLiteDatabase& db, size_t i, const TGeoLog& log, const std::string& dt,
                const std::string& packedText) {
  const std::string(&name)[kLogColumns] = logInsertTexts().param[i];
  db.AddParamText(name[cId], log.ID());
  db.AddParamText(name[cDt], dt);
  db.AddParamText(name[cType], log.logtype());
  db.AddParamText(name[cFinder], log.finder());
  db.AddParamTextBorrowed(name[cLogtext], packedText);  // the statement runs before the row goes
  db.AddParamText(name[cLid], log.GivenLogID());
  db.AddParamText(name[cFid], log.FinderID());
  db.AddParamInt(name[cHash], log.Hash());
  db.AddParamFloat(name[cDtu], log.Updated());
}

}  // namespace

std::string TGeoLog::storedDate(const TSaveWith& with) const {
  return with.dt ? *with.dt : geodate(fdate);
}

std::string TGeoLog::packed(const TSaveWith& with) const {
  if (!with.packedText)
    return zCompress(ftext);
  zCompressTakenAhead();  // as zCompress answering from the texts packed ahead counts
  return *with.packedText;
}

void TGeoLog::SaveWith(const TSaveWith& with) {
  if (!fmodified)
    return;
  fhash = with.hash ? *with.hash : ChangeHash(fdate, ftype, ftext);
  if (with.updated && *with.updated == 0)
    *with.updated = TRecordTimeScope::Now();
  fdtupdate = with.updated ? *with.updated : TRecordTimeScope::Now();
  TSQLiteDatabase& db = GeoDB();
  if (fkey == 0 && with.rows) {
    with.rows->add(*this, with);
    // A look-up of what was written asks these first, and flushes the rows before it reads.
    TStoredIdScope::Wrote(db, TIdColumn::LogServiceId, fgslogid);
    TStoredIdScope::Wrote(db, TIdColumn::LogCache, fid);
    return;
  }
  const std::string dt = storedDate(with);
  const std::string text = packed(with);  // queued without a copy: kept until the statement ran
  try {
    bindLogRow(db, 0, *this, dt, text);
    if (fkey != 0) {
      fOrigin.Check();
      db.AddParamInt(":key", fkey);
      db.ExecSQL(
          "UPDATE geolog SET id=:id, dt=:dt, type=:type, finder=:finder, logtext=:logtext, gs_logid=:lid, "
          "gs_finderid=:fid, hash=:hash, dtupdate2=:dtu WHERE key=:key");
    } else {
      db.ExecSQL(logInsertTexts().sql[0]);
    }
  } catch (...) {
    db.ParamsClear();  // nothing left pointing at the text
    throw;
  }
  if (fkey == 0) {
    fkey = db.LastInsertRowID();
    fOrigin.Note();
  }
  TStoredIdScope::Wrote(db, TIdColumn::LogServiceId, fgslogid);
  TStoredIdScope::Wrote(db, TIdColumn::LogCache, fid);
  noteFound(with.foundDate, dt);
}

void TGeoLog::noteFound(int64_t* foundDate, const std::string& dt) const {
  if (!IsFound())
    return;
  const int64_t found = std::stoll(dt);
  if (foundDate)
    *foundDate = std::max(*foundDate, found);
  else
    StoreFoundDate(fid, found);
}

namespace {

// The list of the last rows ended on this thread, kept with its room: an import makes one for each cache.
thread_local std::vector<TNewLogRows::TRowList> spareRows;

}  // namespace

TNewLogRows::TNewLogRows(TStored stored) : stored_(std::move(stored)) {
  if (!spareRows.empty()) {
    rows_ = std::move(spareRows.back());
    spareRows.pop_back();
  }
  if (rows_.capacity() < kRowsAtOnce)
    rows_.reserve(kRowsAtOnce);  // a row holds a whole log: growing the list would copy each again
}

TNewLogRows::~TNewLogRows() {
  HX_ASSERT(rows_.empty());
  rows_.clear();
  if (spareRows.empty())
    spareRows.push_back(std::move(rows_));
}

void TNewLogRows::add(const TGeoLog& log, const TGeoLog::TSaveWith& with) {
  TRow& row = rows_.emplace_back();
  // The text goes in packed (packed now, while the packer's results for this record are at hand).
  row.log.fid = log.fid;
  row.log.fdate = log.fdate;
  row.log.ftype = log.ftype;
  row.log.ffinder = log.ffinder;
  row.log.fgslogid = log.fgslogid;
  row.log.fgsfinderid = log.fgsfinderid;
  row.log.fmodified = true;
  row.log.fhash = log.fhash;
  row.log.fdtupdate = log.fdtupdate;
  row.dt = log.storedDate(with);
  if (with.packedText) {
    zCompressTakenAhead();  // as packed() counts it
    row.packedAhead = with.packedText;
  } else {
    row.packedOwn = log.packed(with);
  }
  row.foundDate = with.foundDate;
}

void TNewLogRows::flush() {
  if (rows_.empty())
    return;
  TSQLiteDatabase& db = GeoDB();
  // Each row gets the largest key + 1, as one by one; only at the top of the key range would SQLite choose
  // keys at random, and there the rows go in one by one, their keys read back. The largest key is asked for
  // only when no bound of it is known that lies well below the top: an import's rows then cost no query.
  const int64_t count = static_cast<int64_t>(rows_.size());
  const std::optional<int64_t> bound = TStoredIdScope::LogKeyBound(db);
  const bool bounded = bound && *bound <= INT64_MAX - count;
  const int64_t largest = bounded ? *bound : db.GetTableValue("SELECT max(key) FROM geolog");
  const bool inOrder = largest <= INT64_MAX - count;
  size_t done = 0;
  int64_t last = 0;
  try {
    while (done < rows_.size()) {
      const size_t n = inOrder ? std::min(kRowsAtOnce, rows_.size() - done) : 1;
      for (size_t i = 0; i < n; ++i)
        bindLogRow(db, i, rows_[done + i].log, rows_[done + i].dt, rows_[done + i].packedText());
      {
        // Mostly the logs of one cache: then the keeper need not read each row back.
        const std::string& id = rows_[done].log.ID();
        const bool oneCache = std::all_of(rows_.begin() + static_cast<std::ptrdiff_t>(done + 1),
                                          rows_.begin() + static_cast<std::ptrdiff_t>(done + n),
                                          [&id](const TRow& r) { return r.log.ID() == id; });
        std::optional<TOwnInserts> own;
        if (oneCache)
          own.emplace(db, TCacheRows::Log, id);
        db.ExecSQL(logInsertTexts().sql[n - 1]);
      }
      last = db.LastInsertRowID();
      if (inOrder) {  // else at the top of the key range, where the sum would overflow
        const int64_t expected = largest + static_cast<int64_t>(done + n);
        if (!HX_ASSERT(bounded ? last <= expected : last == expected))
          throw std::logic_error("geolog: the new rows did not get the keys after the largest");
      }
      for (size_t i = 0; i < n; ++i) {
        rows_[done + i].log.fkey = last - static_cast<int64_t>(n - 1 - i);
        rows_[done + i].log.fOrigin.Note();
      }
      for (size_t i = 0; i < n; ++i)
        written(rows_[done + i]);
      done += n;
    }
    if (inOrder)
      TStoredIdScope::NoteLargestLogKey(db, last);
  } catch (...) {
    // The failed statement's rows and those after them are not written: the caller reports the failure. A
    // text still queued would point into a row that goes now.
    db.ParamsClear();
    rows_.clear();
    throw;
  }
  rows_.clear();
}

void TNewLogRows::written(TRow& row) {
  row.log.noteFound(row.foundDate, row.dt);
  if (stored_)
    stored_(row.log, row.dt);
}

void TGeoLog::StoreFoundDate(const std::string& id, int64_t date) {
  TSQLiteDatabase& db = GeoDB();
  db.AddParamInt(":fd", date);
  db.AddParamText(":id", id);
  db.ExecSQL("UPDATE geocache SET dtlast=:fd WHERE (id=:id) AND (dtlast<:fd)");
}

std::unique_ptr<TGeoLog> TGeoLog::SavedLite(const std::string* dt) const {
  return SavedFields(dt).Lite();
}

TGeoLog::TSavedFields TGeoLog::SavedFields(const std::string* dt) const {
  return {fid, ftype, ffinder, fgslogid, fgsfinderid, dt ? *dt : geodate(fdate), fkey, fhash, fdtupdate};
}

void TGeoLog::TakeSavedFields(std::string&& dt, TSavedFields& saved) noexcept {
  saved.id = std::move(fid);
  saved.type = std::move(ftype);
  saved.finder = std::move(ffinder);
  saved.logid = std::move(fgslogid);
  saved.finderid = std::move(fgsfinderid);
  saved.dt = std::move(dt);
  saved.key = fkey;
  saved.hash = fhash;
  saved.updated = fdtupdate;
}

std::unique_ptr<TGeoLog> TGeoLog::TSavedFields::Lite() const {
  auto lite = std::make_unique<TGeoLog>();
  lite->fid = Trim(id);
  lite->ftype = Trim(type);
  lite->ffinder = Trim(finder);
  lite->fgslogid = Trim(logid);
  lite->fgsfinderid = Trim(finderid);
  lite->fkey = key;
  lite->fOrigin.Note();
  lite->fdate = readDate(Trim(dt));
  lite->fhash = hash;
  lite->fdtupdate = updated;
  return lite;
}

void TGeoLog::Remove() {
  fOrigin.Check();
  GeoDB().ExecSQL("DELETE FROM geolog WHERE key=" + std::to_string(fkey));
}

bool TGeoLog::IsMy() const {
  return IsNameInside(ffinder, ConfigRec().gowner);
}

bool TGeoLog::IsFound() const {
  return IsFoundLogType(ftype);
}

// ----- pruning
// -------------------------------------------------------------------------------------------------

bool IsOwnFindRow(std::string_view type, std::string_view finder) {
  size_t b = 0, e = type.size();
  while (b < e && static_cast<unsigned char>(type[b]) <= ' ')
    ++b;
  while (e > b && static_cast<unsigned char>(type[e - 1]) <= ' ')
    --e;
  if (!IsFoundLogType(type.substr(b, e - b)))
    return false;
  const std::string& owner = ConfigRec().gowner;
  // Without a name of the user's nothing is theirs: that case spares lowering the finder's name.
  const bool named =
      std::any_of(owner.begin(), owner.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; });
  return named && IsNameInside(finder, owner);
}

}  // namespace hx
