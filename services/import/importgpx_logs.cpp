// The storing of a cache's logs, on the storing thread: each log looked up among the cache's stored rows
// and written when it is new or changed, a new cache's logs together; and the check that lets a stored
// cache's logs be read without asking row by row for their ids' first rows (TLogIdScope).

#include <pthread.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "core/geo/geodatabase.h"
#include "core/geo/geolog.h"
#include "core/geo/storedids.h"
#include "core/util/textutil.h"
#include "services/import/importgpx.h"
#include "services/import/importgpx_internal.h"
#include "services/import/importinfo.h"
#include "services/import/storedprefetch.h"
#include "services/import/xmlreader.h"

namespace hx {

// ----- the logs one import stored for a cache

void TWrittenLogs::stored(const TGeoLog& log, const std::string& logid, const std::string* dt) {
  count(log);
  if (!listed_)
    return;
  if (logs_.empty())
    logs_.reserve(8);  // a cache's logs: mostly five
  logs_.push_back({logid, log.SavedFields(dt)});
}

void TWrittenLogs::taken(TGeoLog& log, std::string& dt) {
  count(log);
  if (!listed_)
    return;
  if (logs_.empty())
    logs_.reserve(8);
  std::string logid = log.GivenLogID();
  Written& w = logs_.emplace_back();  // filled in place: nothing below throws
  w.logid = std::move(logid);
  log.TakeSavedFields(std::move(dt), w.saved);
}

void TWrittenLogs::handTo(TGeo& geo) {
  if (!complete_ || !listed_)
    return;
  // Newest first, then by service id, both as the stored texts compare; rows equal in both would come in an
  // order of the database's choosing.
  std::sort(logs_.begin(), logs_.end(), [](const Written& a, const Written& b) {
    return std::tie(b.saved.dt, b.logid) < std::tie(a.saved.dt, a.logid);
  });
  std::set<int64_t> keys;
  for (size_t i = 0; i < logs_.size(); ++i) {
    if (!keys.insert(logs_[i].saved.key).second)
      return;  // one row written twice
    if (i > 0 && logs_[i].saved.dt == logs_[i - 1].saved.dt && logs_[i].logid == logs_[i - 1].logid)
      return;
  }
  if (!noneBefore_) {
    TSQLiteDatabase& db = GeoDB();
    db.AddParamText(":id", geo.ID());
    if (db.GetTableValue("SELECT COUNT(*) FROM geolog WHERE id=:id") != static_cast<int64_t>(logs_.size()))
      return;  // rows of the cache stored before
  }
  std::vector<std::unique_ptr<TGeoLog>> lite;
  lite.reserve(logs_.size());
  for (const Written& w : logs_)
    lite.push_back(w.saved.Lite());
  geo.SetLogsLite(std::move(lite));
}

void TWrittenLogs::count(const TGeoLog& log) {
  ++count_;
  ownFind_ = ownFind_ ||
             (IsFoundLogType(TrimView(log.logtype())) && IsOwnFindRow(log.logtype(), TrimView(log.finder())));
  if (listed_ && logs_.size() >= kMaxListed) {
    listed_ = false;
    std::vector<Written>().swap(logs_);
  }
}

// ----- the logs a cache stored before holds

TStoredLogs::TStoredLogs(const std::string& code, const TStoredRows* ahead) {
  TSQLiteDatabase& db = GeoDB();
  TLogIdScope* scope = TLogIdScope::active(db);
  // With no id stored twice, each row that a look-up can find is its id's first.
  const bool unique = scope && scope->idsUnique();
  if (unique)
    TStoredPrefetch::NoteLogIdsUnique();
  if (ahead && !unique && !ahead->logsHaveFirst)
    ahead = nullptr;
  if (ahead) {
    for (const TStoredLogRow& r : ahead->logs) {
      const std::string_view id = r.id;
      addRow(r.key, r.hash, r.type, r.finder, r.idIsText ? &id : nullptr, r.first, unique);
    }
  } else {
    ReadStoredLogRows(db, code, !unique,
                      [&](int64_t key, int64_t hash, std::string_view type, std::string_view finder,
                          const std::string_view* id,
                          int64_t first) { addRow(key, hash, type, finder, id, first, unique); });
  }
  finish(scope, unique);
}

bool TStoredLogs::loadIfModified(TGeoLog& log, const std::string& id, int64_t hash) {
  First* f = find(id);
  return f ? log.LoadIfModified(id, hash, &f->stored) : log.LoadIfModified(id, hash);
}

void TStoredLogs::written(const std::string& id) {
  if (First* f = find(id))
    f->past = true;
  changed_ = true;
}

bool TStoredLogs::lookedUp(std::string_view id) {
  return !id.empty() && id != "0" && static_cast<unsigned char>(id.front()) > ' ' &&
         static_cast<unsigned char>(id.back()) > ' ';
}

void TStoredLogs::addRow(int64_t key, int64_t hash, std::string_view type, std::string_view finder,
                         const std::string_view* id, int64_t first, bool unique) {
  ++rows_;
  ownFind_ = ownFind_ || IsOwnFindRow(type, finder);
  if (!id)
    return;
  if (unique ? lookedUp(*id) : first == key)
    first_.push_back({std::string(*id), {key, hash}});
}

void TStoredLogs::finish(TLogIdScope* scope, bool unique) {
  if (scope && !unique)
    scope->readRowByRow(rows_);
  // An id's first row first, as the rows came (by key).
  std::sort(first_.begin(), first_.end(), [](const First& a, const First& b) {
    return a.id != b.id ? a.id < b.id : a.stored.key < b.stored.key;
  });
}

TStoredLogs::First* TStoredLogs::find(const std::string& id) {
  auto it = std::lower_bound(first_.begin(), first_.end(), id,
                             [](const First& f, const std::string& i) { return f.id < i; });
  return it != first_.end() && it->id == id && !it->past ? &*it : nullptr;
}

void TNewCacheRow::write(int64_t logsFound) {
  if (written_)
    return;
  written_ = true;
  geo_.Save(true, logsFound);  // made just now, inside the import's savepoint
  ++InfoForm().gccount;
}

namespace {

thread_local TLogIdScope* currentLogIdScope = nullptr;

// Ids stored more than once, counted on the id index: all ids less the distinct ones, less the repeats of the
// two texts of logs without a service id ('' and '0'), which are many and never looked up. A value of another
// type than text only ever counts as a repeat here (never as a look-up's match), so at worst the import keeps
// asking row by row.
constexpr const char* kIdsTwiceSql =
    "SELECT (SELECT COUNT(*) FROM geolog WHERE gs_logid IS NOT NULL) - (SELECT COUNT(DISTINCT gs_logid) FROM "
    "geolog) - (SELECT MAX(COUNT(*) - 1, 0) FROM geolog WHERE gs_logid='') - (SELECT MAX(COUNT(*) - 1, 0) "
    "FROM geolog WHERE gs_logid='0')";

}  // namespace

// The check on a read-only connection of its own. It sees what the import's connection saw at the start: that
// one was inside its transaction with nothing written, and holds the shared lock that keeps every other
// connection from committing until the transaction ends (a rollback journal's lock: under WAL another one
// could commit, so there the check gives up).
class TLogIdScope::TBackgroundCheck {
 public:
  enum class Result { pending, unique, twice, failed };
  explicit TBackgroundCheck(std::string uri)
      : thread_([this, uri = std::move(uri)] {
          pthread_setname_np(pthread_self(), "hx-logids");
          run(uri);
        }) {}
  ~TBackgroundCheck() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      if (reading_)
        sqlite3_interrupt(reading_);  // the import is over: its answer is not wanted
    }
    thread_.join();
  }
  TBackgroundCheck(const TBackgroundCheck&) = delete;
  TBackgroundCheck& operator=(const TBackgroundCheck&) = delete;
  Result result() const { return result_.load(std::memory_order_acquire); }

 private:
  void run(const std::string& uri) {
    Result result = Result::failed;
    // A failure here is not the import's: the storing thread then checks on its own connection, where a
    // failure is reported.
    try {
      TSQLiteDatabase reader(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
      // Waiting long for a lock is no use: the storing thread then checks on its own.
      reader.SetTimeout(100);
      struct Reading {
        TBackgroundCheck& check;
        ~Reading() {
          std::lock_guard<std::mutex> lock(check.mutex_);
          check.reading_ = nullptr;
        }
      } reading{*this};
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_)
          return;
        reading_ = reader.DB();
      }
      if (reader.GetTableString("PRAGMA journal_mode") != "wal")
        result = reader.GetTableValue(kIdsTwiceSql) == 0 ? Result::unique : Result::twice;
    } catch (const std::exception&) {
    }
    result_.store(result, std::memory_order_release);
  }

  std::atomic<Result> result_{Result::pending};
  std::mutex mutex_;
  sqlite3* reading_ = nullptr;  // the reading connection, while it may be interrupted
  bool stopped_ = false;
  std::thread thread_;  // last: it starts once the members it uses are made
};

TLogIdScope::TLogIdScope(TSQLiteDatabase& db, double checkShare)
    : db_(db), previous_(currentLogIdScope), checkShare_(checkShare) {
  currentLogIdScope = this;
  startBackgroundCheck();
}

TLogIdScope::~TLogIdScope() {
  background_.reset();
  currentLogIdScope = previous_;
}

TLogIdScope* TLogIdScope::active(const TSQLiteDatabase& db) {
  return currentLogIdScope && &currentLogIdScope->db_ == &db ? currentLogIdScope : nullptr;
}

void TLogIdScope::startBackgroundCheck() {
  sqlite3* db = db_.DB();
  std::optional<std::string> uri = db ? SameFileUri(db) : std::nullopt;
  if (!uri)
    return;
  // The read takes the shared lock that the open transaction then holds; a failure leaves the check to
  // idsUnique, whose own read of the same value reports it.
  int64_t rows = 0;
  try {
    rows = db_.GetTableValue("SELECT MAX(key) FROM geolog");
  } catch (const ESQLiteException&) {
    return;
  }
  budget_ = static_cast<int64_t>(static_cast<double>(rows) * checkShare_);
  // Nothing written yet, inside a transaction that keeps its lock: the committed file is what it sees.
  if (rows == 0 || sqlite3_get_autocommit(db) || sqlite3_txn_state(db, "main") != SQLITE_TXN_READ)
    return;
  try {
    background_ = std::make_unique<TBackgroundCheck>(std::move(*uri));
  } catch (const std::system_error&) {
    // No thread: the check is made on this one.
  }
}

bool TLogIdScope::checking() const {
  return background_ && background_->result() == TBackgroundCheck::Result::pending;
}

bool TLogIdScope::idsUnique() {
  if (state_ != State::unknown)
    return state_ == State::unique;
  if (background_) {
    switch (background_->result()) {
      case TBackgroundCheck::Result::pending:
        return false;  // asked row by row meanwhile
      case TBackgroundCheck::Result::unique:
        state_ = State::unique;
        return true;
      case TBackgroundCheck::Result::twice:
        state_ = State::twice;
        return false;
      case TBackgroundCheck::Result::failed:
        background_.reset();
        break;
    }
  }
  if (budget_ < 0)
    budget_ = static_cast<int64_t>(static_cast<double>(db_.GetTableValue("SELECT MAX(key) FROM geolog")) *
                                   checkShare_);
  if (rowByRow_ < budget_)
    return false;
  const int64_t twice = db_.GetTableValue(kIdsTwiceSql);
  state_ = twice == 0 ? State::unique : State::twice;
  return state_ == State::unique;
}

// ----- a cache's logs

namespace {

void parseOneLog(const TLogFields& log, const std::string& code, TStoredLogs* stored, TWrittenLogs* written,
                 TGeoLog::TSaveWith with, TNewCacheRow* row);

}  // namespace

// logs: the values of every log element, as prepared. row: the cache's row when it is still to be written,
// which then takes the logs' last find in its INSERT.
void parseLogs(TCacheLogs& logs, const std::string& code, TStoredLogs* stored, TWrittenLogs* written,
               TNewCacheRow* row) {
  if (written && !TStoredIdScope::MayHold(GeoDB(), TIdColumn::LogCache, code))
    written->noneBefore();
  // The cache's date of its last find is moved once, to its latest find, after all its logs; also when a log
  // fails, so that the logs stored before it have their effect as each would have had on its own.
  TGeoLog::TSaveWith with;
  int64_t found = 0;
  with.foundDate = &found;
  TDateTime updated = 0;  // one time for the cache's logs
  with.updated = &updated;
  // A new cache's logs go in together (a stored cache's are mostly unchanged).
  std::optional<TNewLogRows> rows;
  if (!stored) {
    rows.emplace([written](TGeoLog& log, std::string& dt) {
      if (written)
        written->taken(log, dt);
    });
    with.rows = &*rows;
  }
  auto storeFound = [&] {
    if (row && !row->written())
      row->write(found);
    else if (found != 0)
      TGeoLog::StoreFoundDate(code, found);
  };
  try {
    if (logs.spill) {
      // A batch's new rows go in before the next batch is read over them.
      std::vector<TLogFields> batch;
      batch.reserve(logs.spill->batch());
      while (logs.spill->read(batch)) {
        for (const TLogFields& f : batch)
          parseOneLog(f, code, stored, written, with, row);
        if (rows)
          rows->flush();
      }
    }
    for (const TLogFields& f : logs.kept)
      parseOneLog(f, code, stored, written, with, row);
    if (rows)
      rows->flush();
  } catch (...) {
    // The logs before the one that failed go in; a failure of theirs goes up instead of this one (the
    // database's failures undo the whole import). The cache's row goes in as when it came first.
    if (rows)
      rows->flush();
    storeFound();
    throw;
  }
  storeFound();
}

void ParseLogs(const TXmlNode& logs, const std::string& code) {
  TCacheLogs fields;
  prepareLogs(logs, nullptr, fields);
  TStoredLogs stored(code);
  parseLogs(fields, code, &stored, nullptr);
}

void ParseOneLog(const TXmlNode& log, const std::string& code) {
  parseOneLog(readLog(log), code, nullptr, nullptr, {}, nullptr);
}

namespace {

// with: what the caller knows and does for the cache's logs.
void parseOneLog(const TLogFields& log, const std::string& code, TStoredLogs* stored, TWrittenLogs* written,
                 TGeoLog::TSaveWith with, TNewCacheRow* row) {
  TInfoStats& info = InfoForm();
  const std::string& logid = log.logid;
  const TDateTime date = log.date;
  const std::string& type = log.type;
  const std::string& finder = log.finder;
  const std::string& finderid = log.finderid;
  const std::string& text = log.text;
  const int64_t hash = log.hash;

  if (logid == "-2" && finder == "GSAK") {
    if (row)
      row->write(0);  // read below; the logs' finds then move its date after them, as for a stored cache
    TGeo geo;
    geo.LoadByGC(code);
    if (geo.Key() != 0 && geo.Comment().empty())
      geo.UpdateComment(text);
    return;
  }
  if (date <= 0)
    return;
  ++info.logcount;
  TGeoLog l{TGeoLog::TUnshared()};  // this function's alone
  // The log is looked up under the id it is stored with: a look-up by the trimmed id found another log's row
  // and stored this one's untrimmed id in it, so each import took the row from the other cache again.
  const std::string& id = logid;
  const std::string trimmedId = Trim(logid);
  const bool noId = trimmedId.empty() || trimmedId == "0";
  TSQLiteDatabase& db = GeoDB();
  // Whether the look-up below can find a row; asked once, for the flush and the look-up both (writing the
  // waiting rows changes no answer: they were noted as written when they were added). A stored cache's logs
  // with an id are looked up among the rows read for it instead (and wait in no rows).
  const bool mayBeStored =
      (noId || !stored) &&
      TStoredIdScope::MayHold(db, noId ? TIdColumn::LogCache : TIdColumn::LogServiceId, noId ? code : id);
  // A look-up below reads the table: the cache's new logs before this one go in first.
  if (with.rows && !with.rows->empty() && mayBeStored)
    with.rows->flush();
  if (noId) {
    // Without a service id a log can only be the same one of this very cache, recognised by its content.
    bool same = false;
    if (mayBeStored) {
      db.AddParamText(":id", code);
      db.AddParamInt(":h", hash);
      same = db.GetTableValue(
                 "SELECT COUNT(*) FROM geolog WHERE id=:id AND hash=:h AND "
                 "(gs_logid IS NULL OR trim(gs_logid) IN ('', '0'))") > 0;
    }
    if (same) {
      ++info.logcountign;
      if (written)
        written->unknown();
      return;
    }
    l.clear();
  } else if (!stored && !mayBeStored) {
    l.clear();  // as the look-up by id answers for an id no row holds
  } else if (!(stored ? stored->loadIfModified(l, id, hash) : l.LoadIfModified(id, hash))) {
    ++info.logcountign;
    if (written)
      written->unknown();
    return;
  }
  // A new log gets every field below, so the record's defaults (a note dated now) would only be overwritten.
  if (l.key() == 0)
    ++info.logcountadd;
  l.SetLogID(logid);
  l.SetID(code);
  l.Setdate(date);
  l.Setlogtype(type);
  l.Setfinder(finder);
  l.SetFinderID(finderid);
  // A new log's row waiting with the cache's others takes the text packed ahead and nothing else of it: the
  // text is not copied into the record (the setters take every value of a new log, so the row is the same).
  const bool textAhead = l.key() == 0 && with.rows && log.ahead.batch;
  if (!textAhead)
    l.Settext(text);
  // The hash made on the reading thread holds when the setters took every value (a new log always), and so
  // do the stored date and the packed text.
  if (textAhead || (l.date() == date && l.logtype() == type && l.text() == text)) {
    with.hash = &hash;
    with.dt = &log.dt;
    if (const std::string* packed = log.ahead.packed())
      with.packedText = packed;
  }
  l.SaveWith(with);
  if (stored && l.Modified())
    stored->written(id);
  if (with.rows && l.key() == 0 && l.Modified())
    return;  // waiting to go in with the cache's other new logs, which hand it to written then
  if (written) {
    if (l.Modified())
      written->stored(l, logid);
    else
      written->unknown();  // Save wrote nothing
  }
}

}  // namespace

}  // namespace hx
