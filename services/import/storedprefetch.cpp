#include "services/import/storedprefetch.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "core/db/sqlitewrap.h"

namespace hx {

std::optional<std::string> SameFileUri(sqlite3* db) {
  const char* file = sqlite3_db_filename(db, "main");
  sqlite3_vfs* vfs = nullptr;
  if (!file || !*file || sqlite3_file_control(db, "main", SQLITE_FCNTL_VFS_POINTER, &vfs) != SQLITE_OK ||
      !vfs)
    return std::nullopt;
  std::string uri = "file:";
  for (const char* c = file; *c; ++c) {
    if (*c == '%' || *c == '?' || *c == '#') {
      char esc[4];
      std::snprintf(esc, sizeof esc, "%%%02X", static_cast<unsigned char>(*c));
      uri += esc;
    } else {
      uri += *c;
    }
  }
  return uri + "?vfs=" + vfs->zName;
}

namespace {

// The scope whose reader takes requests; set and cleared on the storing thread while no preparing thread
// runs, read by those threads.
std::atomic<TStoredPrefetch*> activePrefetch{nullptr};

// A reader wakes once this many records wait (a wake-up costs more than a record's rows; records are
// prepared shortly before they are stored, so more would come too late) and reads up to kMaxBatch in one read
// transaction: short enough that a write of the storing connection that needs the file to itself (a spill of
// its cache) waits for a fraction of a millisecond. The last few records of a file are left to the storing
// thread.
constexpr size_t kWakeAt = 4, kMaxBatch = 16;
// The reader's niceness above the import's other threads.
constexpr int kReaderNice = 5;
// Records waiting beyond this many (a reader that fell behind) are not read ahead: memory stays bounded.
constexpr size_t kMaxQueued = 256;
// Pages of the reader's own cache: small, its rows are read once. The file is mapped: a page only read is
// used where it lies, not copied (SQLite lowers the size to the largest mapping it allows).
constexpr const char* kReaderPragmas[] = {"PRAGMA cache_size=-2048", "PRAGMA mmap_size=1099511627776"};

}  // namespace

bool& TStoredPrefetch::AwaitReads() {
  static bool await = false;
  return await;
}

TStoredPrefetch::TCounts& TStoredPrefetch::Counts() {
  static TCounts counts;
  return counts;
}

TStoredPrefetch::TStoredPrefetch(TSQLiteDatabase& db, bool threaded) : db_(db) {
  sqlite3* handle = db.DB();
  if (!threaded || !handle || activePrefetch.load() != nullptr)
    return;
  std::optional<std::string> uri = SameFileUri(handle);
  // Only with the read lock held and nothing written does the file hold what this connection sees; under WAL
  // another connection could commit meanwhile.
  if (!uri || sqlite3_get_autocommit(handle) || sqlite3_txn_state(handle, "main") != SQLITE_TXN_READ ||
      db.GetTableString("PRAGMA journal_mode") == "wal")
    return;
  {
    // No cache stored: nothing to read (a first import).
    // Each end by itself, so that it is read off the code index instead of a walk of the whole table.
    auto tab = db.GetTable(
        "SELECT lo, hi, typeof(lo), typeof(hi) FROM (SELECT MIN(id) AS lo FROM geocache), "
        "(SELECT MAX(id) AS hi FROM geocache)");
    if (tab->Eof() || tab->FieldIsNull(0))
      return;
    // The range only when both ends are texts (numbers sort before texts, blobs after them).
    if (tab->FieldAsString(2) == "text" && tab->FieldAsString(3) == "text") {
      low_ = tab->FieldAsString(0);
      high_ = tab->FieldAsString(1);
    }
  }
  try {
    thread_ = std::thread([this, uri = *uri] {
      pthread_setname_np(pthread_self(), "hx-prefetch");
      // Its work only spares the storing thread's: on a busy machine the parsing threads go first (a
      // priority that cannot be set leaves the thread as it is).
      const auto self = static_cast<id_t>(gettid());
      setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) + kReaderNice);
      run(uri);
    });
  } catch (const std::exception&) {
    return;  // no thread (no memory for one): the storing thread reads
  }
  // This connection's changes from now on, before any record is asked for: the update hook is this program's
  // only one but for the known records' (TKnownRecords), which passes every change on.
  sqlite3_update_hook(handle, &TStoredPrefetch::onChange, this);
  Counts() = {};
  activePrefetch.store(this);
}

TStoredPrefetch::~TStoredPrefetch() {
  TStoredPrefetch* self = this;
  activePrefetch.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (readingDb_)
      sqlite3_interrupt(readingDb_);
  }
  cv_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
    sqlite3_update_hook(db_.DB(), nullptr, nullptr);
  }
}

bool TStoredPrefetch::IsHookArg(const void* arg) {
  return arg && arg == activePrefetch.load();
}

std::shared_ptr<TStoredRows> TStoredPrefetch::Request(const std::string& code) {
  TStoredPrefetch* self = activePrefetch.load(std::memory_order_acquire);
  if (!self || self->readerFailed_.load(std::memory_order_relaxed) ||
      self->cachesAddedOrRemoved_.load(std::memory_order_relaxed) ||
      self->listsChanged_.load(std::memory_order_relaxed))
    return nullptr;
  if (!self->low_.empty() && (code < self->low_ || code > self->high_))
    return nullptr;
  auto rows = std::make_shared<TStoredRows>(code);
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (self->stop_)
      return nullptr;
    if (self->queue_.size() >= kMaxQueued)
      return nullptr;
    self->queue_.push_back(rows);
    wake = self->queue_.size() == kWakeAt || AwaitReads();
  }
  if (wake)
    self->cv_.notify_one();
  return rows;
}

TStoredRows* TStoredPrefetch::Take(const std::shared_ptr<TStoredRows>& rows) {
  if (!rows)
    return nullptr;
  int state = rows->state.load(std::memory_order_acquire);
  while (AwaitReads() && (state == TStoredRows::kQueued || state == TStoredRows::kReading)) {
    std::this_thread::yield();
    state = rows->state.load(std::memory_order_acquire);
  }
  if (state == TStoredRows::kDone) {
    ++Counts().taken;
    return rows.get();
  }
  // Not read yet: the storing thread reads now, and the reader skips the record when it did not start it.
  int queued = TStoredRows::kQueued;
  rows->state.compare_exchange_strong(queued, TStoredRows::kDropped, std::memory_order_relaxed);
  ++Counts().notReady;
  return nullptr;
}

bool TStoredPrefetch::CacheRowsValid(const TStoredRows& rows) {
  TStoredPrefetch* self = activePrefetch.load(std::memory_order_relaxed);
  return self && rows.found && !self->cachesAddedOrRemoved_.load(std::memory_order_relaxed) &&
         !self->listsChanged_.load(std::memory_order_relaxed) && !self->cachesUpdated_.count(rows.geo.Key());
}

bool TStoredPrefetch::LogRowsValid() {
  TStoredPrefetch* self = activePrefetch.load(std::memory_order_relaxed);
  return self && !self->logsChanged_.load(std::memory_order_relaxed);
}

void TStoredPrefetch::NoteLogIdsUnique() {
  if (TStoredPrefetch* self = activePrefetch.load(std::memory_order_relaxed))
    if (!self->logIdsUnique_.load(std::memory_order_relaxed))
      self->logIdsUnique_.store(true, std::memory_order_relaxed);
}

bool TStoredPrefetch::TagRowsValid() {
  TStoredPrefetch* self = activePrefetch.load(std::memory_order_relaxed);
  return self && !self->tagsChanged_.load(std::memory_order_relaxed);
}

void TStoredPrefetch::onChange(void* p, int op, const char* dbName, const char* table, sqlite3_int64 rowid) {
  auto* self = static_cast<TStoredPrefetch*>(p);
  if (std::strcmp(dbName, "main") != 0)
    return;
  auto note = [](std::atomic<bool>& changed) {
    if (!changed.load(std::memory_order_relaxed))
      changed.store(true, std::memory_order_relaxed);
  };
  if (std::strcmp(table, "geocache") == 0) {
    // An update keeps the row's code (only a rename changes it, and no import renames): the rows read for
    // other caches stay as they were. A row added or removed may be any code's.
    if (op == SQLITE_UPDATE)
      self->cachesUpdated_.insert(rowid);
    else
      note(self->cachesAddedOrRemoved_);
  } else if (std::strcmp(table, "geolist") == 0) {
    note(self->listsChanged_);
  } else if (std::strcmp(table, "geolog") == 0) {
    // A log row may move to another cache, and a service id's first row may change: no row read is sure.
    note(self->logsChanged_);
  } else if (std::strcmp(table, "geotag") == 0) {
    note(self->tagsChanged_);
  }
}

void TStoredPrefetch::run(const std::string& uri) {
  std::unique_ptr<TSQLiteDatabase> reader;
  try {
    reader = std::make_unique<TSQLiteDatabase>(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    // A lock the storing connection holds for a write is not waited for.
    reader->SetTimeout(0);
    for (const char* pragma : kReaderPragmas)
      reader->ExecSQL(pragma);
  } catch (const std::exception&) {
    return;  // no reader: the storing thread reads every record
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stop_)
      return;
    readingDb_ = reader->DB();
  }
  std::vector<std::shared_ptr<TStoredRows>> batch;
  for (;;) {
    batch.clear();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait(lock, [&] { return stop_ || queue_.size() >= kWakeAt || (AwaitReads() && !queue_.empty()); });
      if (stop_)
        break;
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        std::shared_ptr<TStoredRows> r = std::move(queue_.front());
        queue_.pop_front();
        int queued = TStoredRows::kQueued;
        if (r->state.compare_exchange_strong(queued, TStoredRows::kReading, std::memory_order_relaxed))
          batch.push_back(std::move(r));
      }
    }
    if (batch.empty())
      continue;
    // One read transaction for the batch; every statement is reset by the end of each read. A failure (the
    // storing connection holding the file to itself: it does until the import ends) ends the reading ahead;
    // the storing thread reads, where a failure is reported.
    bool failed = false;
    auto fail = [&] {
      failed = true;
      readerFailed_.store(true, std::memory_order_relaxed);  // before a record tells of the failure
    };
    try {
      reader->ExecSQL("BEGIN");
    } catch (const std::exception&) {
      fail();
    }
    for (auto& r : batch) {
      int result = TStoredRows::kFailed;
      if (!failed) {
        try {
          readOne(*reader, *r);
          result = TStoredRows::kDone;
        } catch (const std::exception&) {
          fail();
        }
      }
      r->state.store(result, std::memory_order_release);
    }
    try {
      reader->ExecSQL(failed ? "ROLLBACK" : "COMMIT");  // what was read stands
    } catch (const std::exception&) {
      fail();
    }
    if (failed)
      break;  // the connection's end ends its transaction
  }
  std::lock_guard<std::mutex> lock(mutex_);
  readingDb_ = nullptr;
}

void TStoredPrefetch::readOne(TSQLiteDatabase& reader, TStoredRows& rows) {
  rows.found = TGeo::ReadStoredRow(reader, rows.code, rows.geo);
  if (!rows.found)
    return;
  if (!logsChanged_.load(std::memory_order_relaxed)) {
    // The first keys cost a look-up a row, only of use while the storing thread does not know every id
    // stored once.
    rows.logsHaveFirst = !logIdsUnique_.load(std::memory_order_relaxed);
    ReadStoredLogRows(reader, rows.code, rows.logsHaveFirst,
                      [&](int64_t key, int64_t hash, std::string_view type, std::string_view finder,
                          const std::string_view* id, int64_t first) {
                        TStoredLogRow& row = rows.logs.emplace_back();
                        row.key = key;
                        row.hash = hash;
                        row.type = type;
                        row.finder = finder;
                        row.idIsText = id != nullptr;
                        if (id)
                          row.id = *id;
                        row.first = first;
                      });
  }
  if (!tagsChanged_.load(std::memory_order_relaxed))
    ReadStoredTagRows(reader, rows.code, rows.tags);
}

void ReadStoredLogRows(TSQLiteDatabase& db, const std::string& code, bool withFirst,
                       const TStoredLogVisitor& visit) {
  db.AddParamText(":id", code);
  static const std::string kSql = "SELECT key, hash, type, finder, gs_logid FROM geolog WHERE id=:id";
  static const std::string kWithFirstSql =
      "SELECT key, hash, type, finder, gs_logid, (SELECT MIN(g.key) FROM geolog g WHERE "
      "g.gs_logid=geolog.gs_logid) FROM geolog WHERE id=:id";
  auto tab = db.GetTable(withFirst ? kWithFirstSql : kSql);
  // Read in place: the caller copies what it keeps.
  auto view = [&tab](unsigned i) {
    int n = 0;
    const void* p = tab->FieldAsBlobPtr(i, n);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
  };
  for (; !tab->Eof(); tab->Next()) {
    std::string_view id;
    const bool text = tab->FieldStoredText(4, id);
    visit(tab->FieldAsInteger(0), tab->FieldAsInteger(1), view(2), view(3), text ? &id : nullptr,
          withFirst ? tab->FieldAsInteger(5) : 0);
  }
}

void ReadStoredTagRows(TSQLiteDatabase& db, const std::string& code, std::vector<TStoredTagRow>& rows) {
  db.AddParamText(":id", code);
  static const std::string kSql = "SELECT ptrkat, ptrvalue FROM geotag INDEXED BY gtididx WHERE id=:id";
  auto tab = db.GetTable(kSql);
  auto key = [&tab](unsigned i) {
    return tab->FieldIsInteger(i) ? std::optional(tab->FieldAsInteger(i)) : std::nullopt;
  };
  for (; !tab->Eof(); tab->Next())
    rows.push_back({key(0), key(1)});
}

}  // namespace hx
