#include "core/db/sqlitewrap.h"

#include <locale.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <exception>
#include <map>
#include <new>
#include <thread>

#include "core/base/objectgone.h"
#include "core/db/filegrowth.h"
#include "core/db/pagememory.h"
#include "core/db/writecombine.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"

namespace hx {
namespace {

const std::map<int, const char*>& errorNames() {
  static const std::map<int, const char*> names = {
      {0, "SQLITE_OK"},
      {1, "SQLITE_ERROR"},
      {2, "SQLITE_INTERNAL"},
      {3, "SQLITE_PERM"},
      {4, "SQLITE_ABORT"},
      {5, "SQLITE_BUSY"},
      {6, "SQLITE_LOCKED"},
      {7, "SQLITE_NOMEM"},
      {8, "SQLITE_READONLY"},
      {9, "SQLITE_INTERRUPT"},
      {10, "SQLITE_IOERR"},
      {11, "SQLITE_CORRUPT"},
      {12, "SQLITE_NOTFOUND"},
      {13, "SQLITE_FULL"},
      {14, "SQLITE_CANTOPEN"},
      {15, "SQLITE_PROTOCOL"},
      {16, "SQLITE_EMPTY"},
      {17, "SQLITE_SCHEMA"},
      {18, "SQLITE_TOOBIG"},
      {19, "SQLITE_CONSTRAINT"},
      {20, "SQLITE_MISMATCH"},
      {21, "SQLITE_MISUSE"},
      {22, "SQLITE_NOLFS"},
      {23, "SQLITE_AUTH"},
      {24, "SQLITE_FORMAT"},
      {25, "SQLITE_RANGE"},
      {26, "SQLITE_NOTADB"},
      {100, "SQLITE_ROW"},
      {101, "SQLITE_DONE"},
      {261, "SQLITE_BUSY_RECOVERY"},
      {262, "SQLITE_LOCKED_SHAREDCACHE"},
      {264, "SQLITE_READONLY_RECOVERY"},
      {266, "SQLITE_IOERR_READ"},
      {267, "SQLITE_CORRUPT_VTAB"},
      {270, "SQLITE_CANTOPEN_NOTEMPDIR"},
      {516, "SQLITE_ABORT_ROLLBACK"},
      {520, "SQLITE_READONLY_CANTLOCK"},
      {522, "SQLITE_IOERR_SHORT_READ"},
      {526, "SQLITE_CANTOPEN_ISDIR"},
      {778, "SQLITE_IOERR_WRITE"},
      {782, "SQLITE_CANTOPEN_FULLPATH"},
      {1034, "SQLITE_IOERR_FSYNC"},
      {1290, "SQLITE_IOERR_DIR_FSYNC"},
      {1546, "SQLITE_IOERR_TRUNCATE"},
      {1802, "SQLITE_IOERR_FSTAT"},
      {2058, "SQLITE_IOERR_UNLOCK"},
      {2314, "SQLITE_IOERR_RDLOCK"},
      {2570, "SQLITE_IOERR_DELETE"},
      {2826, "SQLITE_IOERR_BLOCKED"},
      {3082, "SQLITE_IOERR_NOMEM"},
      {3338, "SQLITE_IOERR_ACCESS"},
      {3594, "SQLITE_IOERR_CHECKRESERVEDLOCK"},
      {3850, "SQLITE_IOERR_LOCK"},
      {4106, "SQLITE_IOERR_CLOSE"},
      {4362, "SQLITE_IOERR_DIR_CLOSE"},
      {4618, "SQLITE_IOERR_SHMOPEN"},
      {4874, "SQLITE_IOERR_SHMSIZE"},
      {5130, "SQLITE_IOERR_SHMLOCK"},
      {5386, "SQLITE_IOERR_SHMMAP"},
      {5642, "SQLITE_IOERR_SEEK"},
      {5898, "SQLITE_IOERR_DELETE_NOENT"},
  };
  return names;
}

std::string doublePercent(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '%')
      out += '%';
  }
  return out;
}

std::string errorText(const char* msg) {
  return (msg && *msg) ? std::string(msg) : std::string("Unknown error description");
}

std::string formatMessage(const std::string& operation, int code, const std::string& msg,
                          const std::string& sql) {
  std::string text = msg;
  if ((code & 0xff) == SQLITE_BUSY)
    text += " - " + std::string(_("the database is in use by another program (another Harlix?); try again "
                                  "when it has finished."));
  return operation + "\r\n" + SQLiteErrorType(code) + " [" + std::to_string(code) + "]: " + text + "\r\n" +
         sql;
}

const char* typeWord(int32_t t) {
  switch (t) {
    case TSQliteParam::kInteger:
      return "INTEGER";
    case TSQliteParam::kFloat:
      return "FLOAT";
    case TSQliteParam::kText:
      return "TEXT";
    case TSQliteParam::kBlob:
      return "BLOB";
    default:
      return "NULL";
  }
}

// ASCII letters only, as the field look-up compares them: the C library's toupper follows the user's locale,
// and a Turkish one leaves "i" as it is.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string readStream(std::istream& in, int len) {
  if (len <= 0)
    return {};
  std::string buf(static_cast<size_t>(len), '\0');
  in.read(buf.data(), len);
  buf.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
  return buf;
}

// Decodes native UTF-16 into wide characters for wcscoll; lone surrogates pass through as they are.
std::wstring fromUtf16(const void* buf, int bytes) {
  const auto* p = static_cast<const char16_t*>(buf);
  size_t n = static_cast<size_t>(std::max(0, bytes)) / 2;
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = p[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (p[i + 1] - 0xDC00);
      ++i;
    }
    out += static_cast<wchar_t>(c);
  }
  return out;
}

locale_t collateLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_COLLATE_MASK, "", static_cast<locale_t>(nullptr));
    if (!l)
      l = newlocale(LC_COLLATE_MASK, "C", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

int systemCompare(void*, int len1, const void* buf1, int len2, const void* buf2) noexcept {
  try {
    std::wstring a = fromUtf16(buf1, len1);
    std::wstring b = fromUtf16(buf2, len2);
    // wcscoll stops at a NUL; SQLite's texts may hold one, so compare what precedes it.
    int r = wcscoll_l(a.c_str(), b.c_str(), collateLocale());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  } catch (...) {
    return 0;
  }
}

// Prepares the first statement of the text. Null without an error: nothing to run.
SQLiteStmtPtr prepare(TSQLiteDatabase& db, const std::string& sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db.DB(), sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  SQLiteStmtPtr p(stmt);
  if (rc != SQLITE_OK)
    db.RaiseError("Error executing SQL", sql);
  if (!p)
    db.RaiseError("Could not prepare SQL statement", sql);
  return p;
}

int bindValue(sqlite3_stmt* stmt, int index, const TParamQueue::Item& p, std::string_view data, bool copy) {
  switch (p.type) {
    case TSQliteParam::kInteger:
      return sqlite3_bind_int64(stmt, index, p.integer);
    case TSQliteParam::kFloat:
      return sqlite3_bind_double(stmt, index, p.number);
    case TSQliteParam::kText:
      // Never a null pointer, even for an empty text: SQLite would bind NULL.
      return sqlite3_bind_text64(stmt, index, data.empty() ? "" : data.data(), data.size(),
                                 copy ? SQLITE_TRANSIENT : SQLITE_STATIC, SQLITE_UTF8);
    case TSQliteParam::kBlob:
      if (data.empty())
        return sqlite3_bind_zeroblob(stmt, index, 0);
      return sqlite3_bind_blob64(stmt, index, data.data(), data.size(),
                                 copy ? SQLITE_TRANSIENT : SQLITE_STATIC);
    default:
      return sqlite3_bind_null(stmt, index);
  }
}

// One close attempt of a temporary connection; the handle is always released.
struct ConnCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using ConnPtr = std::unique_ptr<sqlite3, ConnCloser>;

int openTemp(const std::string& fileName, int flags, ConnPtr& out) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(fileName.c_str(), &db, flags, nullptr);
  out.reset(db);
  if (db)
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
  return rc;
}

}  // namespace

std::string SQLiteErrorType(int code) {
  auto& names = errorNames();
  auto it = names.find(code);
  if (it != names.end())
    return it->second;
  return "Unknown SQLite Error Code \"" + std::to_string(code) + "\"";
}

void SQLiteInitialize() {
  // Every connection of this program lives on one thread at a time (the backup and other workers open their
  // own), so SQLite's per-call connection mutexes and its global memory statistics only cost time: a pocket
  // query import makes millions of calls. Settings only take before SQLite's first initialisation.
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MULTITHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    InstallSQLitePageMemory();
    if (sqlite3_initialize() != SQLITE_OK)
      return false;
    InstallFileGrowth();
    InstallWriteCombining();
    return true;
  }();
  (void)configured;
}

void SQLiteShutdown() {
  sqlite3_shutdown();
}

void SQLiteStmtFinalizer::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

// ---------------------------------------------------------------------------------------------------------
// TSQLiteDatabase

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName) {
  open(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

TSQLiteDatabase::TSQLiteDatabase(const std::string& fileName, int openFlags) {
  open(fileName, openFlags);
}

void TSQLiteDatabase::open(const std::string& fileName, int flags) {
  SQLiteInitialize();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(fileName.c_str(), &db, flags, nullptr);
  if (rc == SQLITE_OK) {
    fDB = db;
    sqlite3_busy_timeout(fDB, kBusyTimeoutMs);
    const char* file = sqlite3_db_filename(fDB, "main");
    if (file && *file) {
      identity_ = std::hash<std::string_view>()(file) | (uint64_t{1} << 63);
    } else {
      static std::atomic<uint64_t> unnamed{0};
      identity_ = ++unnamed;  // below every file's number
    }
    return;
  }
  std::string message;
  int code = rc;
  if (db) {
    code = sqlite3_extended_errcode(db);
    message = formatMessage("Failed to open database", code, errorText(sqlite3_errmsg(db)),
                            doublePercent(fileName));
    sqlite3_close_v2(db);
  } else {
    message = formatMessage("Failed to open database", rc, errorText(sqlite3_errstr(rc)), fileName);
  }
  throw ESQLiteException(message, code);
}

TSQLiteDatabase::~TSQLiteDatabase() {
  // A script may still hold the connection (a copy of the main database's after a switch): it is told.
  ObjectGone(this);
  watch_.reset();
  dropKeptStatements();
  while (openTables_)
    openTables_->detach();
  if (fDB) {
    // Every statement of this layer is finalized now, so the close is immediate; one still held outside the
    // layer (a backup run elsewhere) only delays the release of the handle until it ends, never this close.
    sqlite3_close_v2(fDB);
    fDB = nullptr;
  }
}

void TSQLiteDatabase::RaiseError(const std::string& operation, const std::string& sql) const {
  int code = sqlite3_extended_errcode(fDB);
  if (code == SQLITE_OK || code == SQLITE_DONE)
    return;
  ESQLiteException error(formatMessage(operation, code, errorText(sqlite3_errmsg(fDB)), doublePercent(sql)),
                         code);
  // Back in autocommit mode after a failure: a transaction open before it is gone (Start forgets older ones).
  if (sqlite3_get_autocommit(fDB))
    rolledBackBy_ = error;
  throw error;
}

void TSQLiteDatabase::Trace(const std::string& text) {
  if (FOnQuery)
    FOnQuery(*this, text);
}

void TParamQueue::swap(TParamQueue& other) noexcept {
  items_.swap(other.items_);
  names_.swap(other.names_);
  values_.swap(other.values_);
}

void TParamQueue::Bytes::swap(Bytes& other) noexcept {
  std::swap(at, other.at);
  std::swap(size, other.size);
  std::swap(capacity, other.capacity);
}

void TParamQueue::Bytes::grow(size_t n) {
  const size_t want = std::max(size + n, std::max<size_t>(2 * capacity, 256));
  std::unique_ptr<char[]> bigger(new char[want]);
  if (size)
    std::memcpy(bigger.get(), at, size);
  delete[] at;
  at = bigger.release();
  capacity = want;
}

void TParamQueue::Bytes::release() noexcept {
  delete[] at;
  at = nullptr;
  size = capacity = 0;
}

void TParamQueue::add(std::string_view name, int32_t type, int64_t integer, double number,
                      std::string_view data) {
  Item& item = items_.emplace_back();
  // The layout: the length in one byte, or 255 and the length's bytes.
  const bool shortName = name.size() < 255;
  char* n = names_.extend(name.size() + (shortName ? 1 : 1 + sizeof(size_t)));
  if (shortName) {
    *n++ = static_cast<char>(name.size());
  } else {
    *n++ = static_cast<char>(255);
    const size_t len = name.size();
    std::memcpy(n, &len, sizeof len);
    n += sizeof len;
  }
  if (!name.empty())
    std::memcpy(n, name.data(), name.size());
  item.name = static_cast<size_t>(n - names_.at);
  item.nameLen = static_cast<uint32_t>(name.size());
  item.dataLen = data.size();
  item.data = values_.size;
  if (!data.empty())
    std::memcpy(values_.extend(data.size()), data.data(), data.size());
  item.type = type;
  item.integer = integer;
  item.number = number;
}

void TParamQueue::addBorrowed(std::string_view name, int32_t type, std::string_view data) {
  add(name, type, 0, 0, {});
  Item& item = items_.back();
  item.borrowed = data.data();
  item.dataLen = data.size();
}

void TParamQueue::clear() noexcept {
  items_.clear();
  names_.size = values_.size = 0;
  // A huge blob queued once should not stay in memory as long as the connection.
  if (values_.capacity > 1024 * 1024)
    values_.release();
}

void TSQLiteDatabase::BindQueuedParams(sqlite3_stmt* stmt) {
  TParamQueue queue;
  TQueueBack back{*this, queue};
  takeQueue(queue);
  TParamSlots slots;
  bool bound = false;  // the caller's statement keeps whatever the queue leaves out
  bindQueue(stmt, queue, slots, bound, true);
}

void TSQLiteDatabase::takeQueue(TParamQueue& into) {
  into.swap(fParams);
  fParams.swap(spare_);  // empty, with the storage of a queue bound earlier
}

void TSQLiteDatabase::recycleQueue(TParamQueue& used) noexcept {
  used.clear();
  if (used.holdsStorage())  // not a queue that was never taken
    spare_.swap(used);
}

namespace {

// Finds where the statement names each queued parameter, and whether they are all of its parameters.
void findSlots(sqlite3_stmt* stmt, const TParamQueue& queue, TParamSlots& slots) {
  const std::vector<TParamQueue::Item>& items = queue.items();
  const int count = sqlite3_bind_parameter_count(stmt);
  std::vector<char> seen(static_cast<size_t>(count) + 1, 0);
  slots.indexes.assign(items.size(), 0);
  int next = 1;
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string_view name = queue.name(items[i]);
    if (name.empty())
      continue;
    // Parameters are mostly queued in the order the statement names them: the name at the next index is
    // checked first, which SQLite finds by number, before it is looked up by comparing it with every name.
    int index = 0;
    if (next <= count) {
      const char* guess = sqlite3_bind_parameter_name(stmt, next);
      if (guess && name == guess)
        index = next;
    }
    if (index == 0)
      index = sqlite3_bind_parameter_index(stmt, std::string(name).c_str());
    slots.indexes[i] = index;
    if (index == 0)
      continue;
    seen[static_cast<size_t>(index)] = 1;
    next = index + 1;
  }
  slots.covers = std::find(seen.begin() + 1, seen.end(), 0) == seen.end();
  slots.layout = queue.layout();
}

}  // namespace

void TSQLiteDatabase::bindQueue(sqlite3_stmt* stmt, const TParamQueue& queue, TParamSlots& slots, bool& bound,
                                bool copy) {
  if (!stmt)
    return;
  const std::vector<TParamQueue::Item>& items = queue.items();
  // The same names in the same order as at the last run: the same places. (An empty queue before any lookup
  // counts as covering nothing, which only costs a clear.)
  if (slots.indexes.size() != items.size() || slots.layout != queue.layout())
    findSlots(stmt, queue, slots);
  // Values left from the last run must not show where this one binds nothing.
  if (bound && !slots.covers)
    sqlite3_clear_bindings(stmt);
  bound = !items.empty();
  for (size_t i = 0; i < items.size(); ++i) {
    const int index = slots.indexes[i];
    if (index == 0)
      continue;
    const TParamQueue::Item& p = items[i];
    if (FOnQuery) {
      std::string value;
      switch (p.type) {
        case TSQliteParam::kInteger:
          value = std::to_string(p.integer);
          break;
        case TSQliteParam::kFloat:
          value = FloatToStr(p.number);
          break;  // the user's number format
        case TSQliteParam::kText:
          value = queue.data(p);
          break;
        case TSQliteParam::kBlob:
          value = "BLOB";
          break;
        default:
          value = "NULL";
          break;
      }
      Trace("Parameter: " + std::string(queue.name(p)) + " (" + typeWord(p.type) + ") = " + value);
    }
    // A value SQLite does not take (too long, no memory) would leave NULL in its place.
    if (bindValue(stmt, index, p, queue.data(p), copy) != SQLITE_OK) {
      const char* sql = sqlite3_sql(stmt);
      RaiseError("Could not bind parameter " + std::string(queue.name(p)), sql ? sql : "");
    }
  }
}

namespace {

std::string firstWord(const std::string& sql) {
  size_t a = 0;
  while (a < sql.size() && std::isspace(static_cast<unsigned char>(sql[a])))
    ++a;
  size_t e = a;
  while (e < sql.size() && std::isalpha(static_cast<unsigned char>(sql[e])))
    ++e;
  return upper(sql.substr(a, e - a));
}

// Plain data statements are kept prepared; anything else may change the schema and drops what was kept,
// except the transaction statements, which change nothing a statement depends on.
enum class CacheUse { Keep, Leave, Drop };

CacheUse cacheUse(const std::string& sql) {
  std::string w = firstWord(sql);
  if (w == "INSERT" || w == "UPDATE" || w == "DELETE" || w == "REPLACE" || w == "SELECT")
    return CacheUse::Keep;
  if (w == "BEGIN" || w == "COMMIT" || w == "END" || w == "SAVEPOINT" || w == "RELEASE")
    return CacheUse::Leave;
  return CacheUse::Drop;
}

}  // namespace

void TSQLiteDatabase::dropKeptStatements() {
  execCache_.clear();
  ++execGeneration_;
}

std::pair<const std::string, TSQLiteDatabase::TKeptPtr>* TSQLiteDatabase::findKept(const std::string& sql) {
  const size_t n = sql.size();
  uint64_t first = 0, middle = 0, last = 0;
  if (n >= sizeof first) {
    std::memcpy(&first, sql.data(), sizeof first);
    std::memcpy(&middle, sql.data() + (n - sizeof middle) / 2, sizeof middle);
    std::memcpy(&last, sql.data() + n - sizeof last, sizeof last);
  } else if (n > 0) {
    std::memcpy(&first, sql.data(), n);
  }
  uint64_t h = (first * 0x9E3779B97F4A7C15ull) ^ (middle * 0xC2B2AE3D27D4EB4Full) ^
               (last * 0x165667B19E3779F9ull) ^ (n * 0xFF51AFD7ED558CCDull);
  h ^= h >> 32;
  TRecentEntry& recent = recent_[(h ^ (h >> 16)) % recent_.size()];
  if (recent.entry && recent.generation == execGeneration_ && recent.entry->first == sql)
    return recent.entry;
  auto it = execCache_.find(sql);
  if (it == execCache_.end())
    return nullptr;
  recent.entry = &*it;  // entries never move, and are dropped only together (execGeneration_)
  recent.generation = execGeneration_;
  return recent.entry;
}

void TSQLiteDatabase::SetStatementGuard(std::string word, std::function<void()> guard) {
  guardWord_ = std::move(word);
  guard_ = std::move(guard);
  ++guardEpoch_;
}

bool TSQLiteDatabase::checkGuard(const std::string& sql, TKeptStatement* idle) {
  bool named;
  if (idle) {
    if (idle->guardEpoch != guardEpoch_) {
      idle->guardEpoch = guardEpoch_;
      idle->guarded = sql.find(guardWord_) != std::string::npos;
    }
    named = idle->guarded;
  } else {
    named = sql.find(guardWord_) != std::string::npos;
  }
  if (!named)
    return false;
  // The statement's values stay queued for it while the guard runs its own statements.
  TParamQueue waiting;
  waiting.swap(fParams);
  struct Restore {
    TSQLiteDatabase& db;
    TParamQueue& waiting;
    ~Restore() {
      db.inGuard_ = false;
      db.fParams.swap(waiting);
    }
  } restore{*this, waiting};
  inGuard_ = true;
  guard_();
  return true;
}

TSQLiteDatabase::TKeptPtr TSQLiteDatabase::takeStatement(const std::string& sql, bool& keep) {
  auto* entry = findKept(sql);
  // The guard's statements may have dropped the kept ones: the entry is looked up again.
  if (guard_ && !inGuard_ && checkGuard(sql, entry ? entry->second.get() : nullptr))
    entry = findKept(sql);
  if (entry && entry->second) {
    keep = true;  // only kept texts have entries
    TKeptPtr kept = std::move(entry->second);
    kept->home = &entry->second;
    kept->generation = execGeneration_;
    return kept;
  }
  const CacheUse use = cacheUse(sql);
  if (use == CacheUse::Drop)
    dropKeptStatements();
  keep = use == CacheUse::Keep;
  auto kept = std::make_unique<TKeptStatement>();
  kept->stmt = prepare(*this, sql);
  if (entry && use != CacheUse::Drop) {
    kept->home = &entry->second;  // the entry of a run still out
    kept->generation = execGeneration_;
  }
  return kept;
}

void TSQLiteDatabase::giveBackStatement(const std::string& sql, TKeptPtr&& kept) {
  // Unbinding here would cost a pass over every parameter at every run; the values left point into queue
  // storage that is recycled, which SQLite reads only at a step, and the next run binds or clears them first.
  sqlite3_reset(kept->stmt.get());
  // Its entry, found again without a look-up while none was dropped (entries never move).
  TKeptPtr* home = kept->generation == execGeneration_ ? kept->home : nullptr;
  if (!home) {
    auto it = execCache_.find(sql);
    if (it == execCache_.end()) {
      if (execCache_.size() >= 64)
        dropKeptStatements();
      execCache_.emplace(sql, std::move(kept));
      return;
    }
    home = &it->second;
  }
  if (!*home)
    *home = std::move(kept);
  // else another run of the same text came back first: this statement is finalized.
}

void TSQLiteDatabase::ExecSQL(const std::string& sql) {
  bool cacheable = false;
  // The bound values are read in place until the statement is reset: the queue is declared first, so that it
  // goes last.
  TParamQueue queue;
  TQueueBack back{*this, queue};
  TKeptPtr kept = takeStatement(sql, cacheable);
  // Whatever happens, the statement ends idle, and its next run starts as a fresh one would.
  struct Keep {
    TSQLiteDatabase& db;
    const std::string& sql;
    TKeptPtr& kept;
    bool keep;
    ~Keep() {
      if (kept->stmt && keep)
        db.giveBackStatement(sql, std::move(kept));
    }
  } keep{*this, sql, kept, cacheable};
  Trace(sql);
  // The queue is consumed whatever happens once binding began.
  takeQueue(queue);
  sqlite3_stmt* stmt = kept->stmt.get();
  bindQueue(stmt, queue, kept->slots, kept->bound, false);
  if (!stmt)
    return;
  int rc = sqlite3_step(stmt);
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
    sqlite3_reset(stmt);
    RaiseError("Error executing SQL statement", sql);
  }
  if (watch_)
    noteChanges(stmt, rc);
  afterStatement();
}

void TSQLiteDatabase::noteChanges(sqlite3_stmt* stmt, int rc) {
  if (rc == SQLITE_DONE && !sqlite3_stmt_readonly(stmt))
    watchedChanges_ = sqlite3_changes64(fDB);
}

void TSQLiteDatabase::SetWatch(std::unique_ptr<TConnectionWatch> watch) {
  watch_ = std::move(watch);
  watchDue_ = false;
}

void TSQLiteDatabase::tellWatch() {
  watchDue_ = false;
  if (!watch_ || inWatch_)
    return;
  inWatch_ = true;
  struct Leave {
    TSQLiteDatabase& db;
    int64_t changes;  // the caller's statement's, whatever the watch runs
    ~Leave() {
      db.inWatch_ = false;
      db.watchedChanges_ = changes;
    }
  } leave{*this, watchedChanges_};
  watch_->afterStatement();
}

std::unique_ptr<TSQLiteTable> TSQLiteDatabase::GetTable(const std::string& sql, bool prepareOnly) {
  return std::make_unique<TSQLiteTable>(*this, sql, prepareOnly);
}

int64_t TSQLiteDatabase::GetTableValue(const std::string& sql) {
  TSQLiteTable t(*this, sql, false);
  return t.Eof() ? 0 : t.FieldAsInteger(0);
}

std::string TSQLiteDatabase::GetTableString(const std::string& sql) {
  TSQLiteTable t(*this, sql, false);
  return t.Eof() ? std::string() : t.FieldAsString(0);
}

std::string TSQLiteDatabase::GetTableStringUnicode(const std::string& sql) {
  return GetTableString(sql);
}

void TSQLiteDatabase::GetTableStrings(const std::string& sql, std::vector<std::string>& value) {
  value.clear();
  TSQLiteTable t(*this, sql, false);
  while (!t.Eof()) {
    value.push_back(t.FieldAsString(0));
    t.Next();
  }
}

void TSQLiteDatabase::GetTableStringsUnicode(const std::string& sql, std::vector<std::string>& value) {
  GetTableStrings(sql, value);
}

bool TSQLiteDatabase::InTransaction() const {
  return fDB && sqlite3_get_autocommit(fDB) == 0;
}

void TSQLiteDatabase::Start(const std::string& name, const std::string& param) {
  if (!InTransaction())
    rolledBackBy_.reset();
  if (!name.empty())
    ExecSQL("SAVEPOINT " + name);
  else
    ExecSQL(param.empty() ? std::string("BEGIN") : "BEGIN " + param);
}

void TSQLiteDatabase::Commit(const std::string& name) {
  ExecSQL(name.empty() ? std::string("COMMIT") : "RELEASE " + name);
}

void TSQLiteDatabase::Rollback(const std::string& name) {
  ExecSQL(name.empty() ? std::string("ROLLBACK") : "ROLLBACK TO " + name);
}

int64_t TSQLiteDatabase::LastInsertRowID() const {
  return sqlite3_last_insert_rowid(fDB);
}

int64_t TSQLiteDatabase::LastChangedRows() const {
  // A watch's own statements after the caller's would answer for themselves.
  if (watch_)
    return watchedChanges_;
  return sqlite3_changes64(fDB);
}

int64_t TSQLiteDatabase::TotalChanges() const {
  return sqlite3_total_changes64(fDB);
}

void TSQLiteDatabase::SetTimeout(int value) {
  sqlite3_busy_timeout(fDB, value);
}

std::string TSQLiteDatabase::Version() const {
  return sqlite3_libversion();
}

void TSQLiteDatabase::EnableLoadExtension(bool value) {
  // The db_config switch opens the C API only; the SQL function load_extension() stays refused.
  sqlite3_db_config(fDB, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, value ? 1 : 0, nullptr);
}

void TSQLiteDatabase::LoadExtension(const std::string& file, const std::string& entryPoint) {
  char* err = nullptr;
  int rc = sqlite3_load_extension(fDB, file.c_str(), entryPoint.empty() ? nullptr : entryPoint.c_str(), &err);
  if (rc != SQLITE_OK) {
    std::string msg = errorText(err);
    sqlite3_free(err);
    throw ESQLiteException(formatMessage("Could not load extension", rc, msg, doublePercent(file)), rc);
  }
}

void TSQLiteDatabase::SetChunkSize(const std::string& databaseName, int value) {
  sqlite3_file_control(fDB, databaseName.c_str(), SQLITE_FCNTL_CHUNK_SIZE, &value);
}

void TSQLiteDatabase::AddCustomCollate(const std::string& name, TCollateXCompare xCompare) {
  sqlite3_create_collation(fDB, name.c_str(), SQLITE_UTF8, nullptr, xCompare);
}

void TSQLiteDatabase::AddSystemCollate() {
  sqlite3_create_collation(fDB, "SYSTEM", SQLITE_UTF16, nullptr, systemCompare);
}

void TSQLiteDatabase::ParamsClear() {
  fParams.clear();
}

const std::vector<TSQliteParam>& TSQLiteDatabase::Params() const {
  paramsCopy_.clear();
  for (const TParamQueue::Item& item : fParams.items()) {
    TSQliteParam& p = paramsCopy_.emplace_back();
    p.name = fParams.name(item);
    p.valuetype = item.type;
    p.valueinteger = item.integer;
    p.valuefloat = item.number;
    p.valuedata = fParams.data(item);
  }
  return paramsCopy_;
}

void TSQLiteDatabase::AddParamInt(const std::string& name, int64_t value) {
  fParams.add(name, TSQliteParam::kInteger, value, 0, {});
}

void TSQLiteDatabase::AddParamFloat(const std::string& name, double value) {
  fParams.add(name, TSQliteParam::kFloat, 0, value, {});
}

void TSQLiteDatabase::AddParamText(const std::string& name, const std::string& value) {
  fParams.add(name, TSQliteParam::kText, 0, 0, value);
}

void TSQLiteDatabase::AddParamTextBorrowed(const std::string& name, const std::string& value) {
  fParams.addBorrowed(name, TSQliteParam::kText, value);
}

void TSQLiteDatabase::AddParamTextUnicode(const std::string& name, const std::string& value) {
  AddParamText(name, value);
}

void TSQLiteDatabase::AddParamNull(const std::string& name) {
  fParams.add(name, TSQliteParam::kNull, 0, 0, {});
}

void TSQLiteDatabase::AddParamBlobPtr(const std::string& name, const void* buffer, int len) {
  std::string_view bytes;
  if (buffer && len > 0)
    bytes = std::string_view(static_cast<const char*>(buffer), static_cast<size_t>(len));
  fParams.add(name, TSQliteParam::kBlob, 0, 0, bytes);
}

void TSQLiteDatabase::AddParamBlobText(const std::string& name, const std::string& value) {
  fParams.add(name, TSQliteParam::kBlob, 0, 0, value);
}

void TSQLiteDatabase::AddParamBlob(const std::string& name, std::istream& value, int len) {
  AddParamBlobText(name, readStream(value, len));
}

int TSQLiteDatabase::DBLoadHandle(TSQLiteDB sourceDB) {
  dropKeptStatements();  // the whole schema is about to be replaced
  sqlite3_backup* b = sqlite3_backup_init(fDB, "main", sourceDB, "main");
  if (b) {
    sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
  }
  return sqlite3_errcode(fDB);
}

int TSQLiteDatabase::DBLoadFile(const std::string& fileName) {
  ConnPtr src;
  int rc = openTemp(fileName, SQLITE_OPEN_READONLY, src);
  if (rc != SQLITE_OK)
    return rc;
  return DBLoadHandle(src.get());
}

int TSQLiteDatabase::DBSaveHandle(TSQLiteDB destinationDB) {
  sqlite3_backup* b = sqlite3_backup_init(destinationDB, "main", fDB, "main");
  if (b) {
    sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
  }
  return sqlite3_errcode(destinationDB);
}

int TSQLiteDatabase::DBSaveFile(const std::string& fileName) {
  ConnPtr dst;
  int rc = openTemp(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, dst);
  if (rc != SQLITE_OK)
    return rc;
  return DBSaveHandle(dst.get());
}

int TSQLiteDatabase::DBBackupHandle(TSQLiteDB destinationDB, const std::atomic<bool>* cancel) {
  FBackupStop = false;
  sqlite3_backup* b = sqlite3_backup_init(destinationDB, "main", fDB, "main");
  if (!b)
    return sqlite3_errcode(destinationDB);
  int rc;
  // A destination that stays locked (another writer, or the source's own file) ends the copy as busy rather
  // than waiting for ever.
  constexpr auto kMostBusy = std::chrono::seconds(10);
  auto progressed = std::chrono::steady_clock::now();
  bool gaveUp = false;
  for (;;) {
    rc = sqlite3_backup_step(b, 64);
    if (rc == SQLITE_OK)
      progressed = std::chrono::steady_clock::now();
    if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (FBackupStop || (cancel && *cancel))
      break;
    if (rc != SQLITE_OK && rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
      break;
    if (rc != SQLITE_OK && std::chrono::steady_clock::now() - progressed > kMostBusy) {
      gaveUp = true;
      break;
    }
  }
  int finish = sqlite3_backup_finish(b);
  int result = sqlite3_errcode(destinationDB);
  if (rc == SQLITE_DONE || result != SQLITE_OK)
    return result;
  // Not complete: never report success, so nobody takes the partial copy for a good one.
  if (finish != SQLITE_OK)
    return finish;
  if (gaveUp)
    return rc;
  if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
    return SQLITE_INTERRUPT;
  return rc;
}

int TSQLiteDatabase::DBBackupFile(const std::string& fileName, const std::atomic<bool>* cancel) {
  ConnPtr dst;
  int rc = openTemp(fileName, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, dst);
  if (rc != SQLITE_OK)
    return rc;
  return DBBackupHandle(dst.get(), cancel);
}

// ---------------------------------------------------------------------------------------------------------
// TSQLiteTable

namespace {

// Whether the kept names still are the statement's (SQLite prepares a statement again after a schema change).
bool sameColumns(sqlite3_stmt* stmt, const TSQLiteColumns& columns, unsigned count) {
  if (columns.raw.size() != count)
    return false;
  for (unsigned i = 0; i < count; ++i) {
    const char* n = sqlite3_column_name(stmt, static_cast<int>(i));
    if (std::strcmp(n ? n : "", columns.raw[i].c_str()) != 0)
      return false;
  }
  return true;
}

const std::shared_ptr<const TSQLiteColumns>& noColumns() {
  static const auto none = std::make_shared<const TSQLiteColumns>();
  return none;
}

}  // namespace

void* TSQLiteTable::operator new(size_t bytes) {
  if (void* p = sqlite3_malloc64(bytes))
    return p;
  throw std::bad_alloc();
}

void TSQLiteTable::operator delete(void* p) noexcept {
  sqlite3_free(p);
}

TSQLiteTable::Listing::Listing(TSQLiteTable& t, TSQLiteDatabase& d) : table(t), db(&d), next(d.openTables_) {
  if (next)
    next->fListing.prev = &table;
  d.openTables_ = &table;
}

void TSQLiteTable::Listing::leave() {
  if (!db)
    return;
  (prev ? prev->fListing.next : db->openTables_) = next;
  if (next)
    next->fListing.prev = prev;
  db = nullptr;
  prev = next = nullptr;
}

void TSQLiteTable::detach() {
  fListing.leave();
  fStmt.reset();
  fEOF = true;
  fCacheable = false;
}

TSQLiteTable::TSQLiteTable(TSQLiteDatabase& db, const std::string& sql, bool prepareOnly)
    : fDB(&db), fAlive(db.alive_), fListing(*this, db) {
  // The record layer runs the same few queries for every cache: reuse their prepared statements.
  fKept = db.takeStatement(sql, fCacheable);
  fStmt = std::move(fKept->stmt);
  fColumns = std::move(fKept->columns);
  fSQL = fKept->text ? std::move(fKept->text) : std::make_shared<const std::string>(sql);
  db.Trace(sql);
  if (!prepareOnly) {
    db.takeQueue(fBound);
    db.bindQueue(fStmt.get(), fBound, fKept->slots, fKept->bound, false);
    Next();
  } else if (fKept->bound && fStmt) {
    // Its values come one by one: none may be left from the statement's last run.
    sqlite3_clear_bindings(fStmt.get());
    fKept->bound = false;
  }
  // The columns once it stepped: only then has SQLite seen a schema another connection changed, and prepared
  // the statement again (a prepared-only table reads them before that).
  if (fStmt) {
    fColCount = static_cast<unsigned>(sqlite3_column_count(fStmt.get()));
    // SQLite prepares a kept statement again after a schema change: only then can the names have changed.
    const int prepared = sqlite3_stmt_status(fStmt.get(), SQLITE_STMTSTATUS_REPREPARE, 0);
    if (fColumns && prepared != fKept->columnsPrepared && sameColumns(fStmt.get(), *fColumns, fColCount))
      fKept->columnsPrepared = prepared;
    if (!fColumns || prepared != fKept->columnsPrepared) {
      fKept->columnsPrepared = prepared;
      auto columns = std::make_shared<TSQLiteColumns>();
      for (unsigned i = 0; i < fColCount; ++i) {
        const char* n = sqlite3_column_name(fStmt.get(), static_cast<int>(i));
        columns->raw.emplace_back(n ? n : "");
        columns->names.push_back(upper(columns->raw.back()));
      }
      std::vector<std::string> sorted = columns->names;
      std::sort(sorted.begin(), sorted.end());
      columns->unique = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
      fColumns = std::move(columns);
    }
  } else {
    fColumns = noColumns();
  }
}

TSQLiteTable::~TSQLiteTable() {
  if (fAlive.expired())
    return;  // the connection finalized the statement; the bound values go with the table
  if (fStmt && fCacheable) {
    fKept->stmt = std::move(fStmt);
    fKept->columns = std::move(fColumns);
    fKept->text = std::move(fSQL);
    const std::string& sql = *fKept->text;  // stays where it is, owned by the statement given back
    fDB->giveBackStatement(sql, std::move(fKept));
  }
  fStmt.reset();  // read in place until here
  fDB->recycleQueue(fBound);
}

bool TSQLiteTable::Next() {
  fEOF = true;
  if (!fStmt)
    return false;
  int rc = sqlite3_step(fStmt.get());
  if (rc == SQLITE_ROW) {
    fEOF = false;
    ++fRow;
  } else if (rc != SQLITE_DONE) {
    sqlite3_reset(fStmt.get());
    fDB->RaiseError("Could not retrieve data", *fSQL);
  }
  if (fDB->watch_)
    fDB->noteChanges(fStmt.get(), rc);
  fDB->afterStatement();
  return !fEOF;
}

void TSQLiteTable::Reset() {
  if (fStmt)
    sqlite3_reset(fStmt.get());
}

void TSQLiteTable::ParamsClear() {
  if (fStmt)
    sqlite3_clear_bindings(fStmt.get());
  fKept->bound = false;
}

int TSQLiteTable::paramIndex(const std::string& name) {
  if (name.empty() || !fStmt)
    return 0;
  const int index = sqlite3_bind_parameter_index(fStmt.get(), name.c_str());
  if (index)
    fKept->bound = true;
  return index;
}

void TSQLiteTable::checkBound(int rc, const std::string& name) const {
  // A value SQLite does not take (too long, no memory) would leave NULL in its place.
  if (rc != SQLITE_OK)
    fDB->RaiseError("Could not bind parameter " + name, *fSQL);
}

void TSQLiteTable::AddParamInt(const std::string& name, int64_t value) {
  if (int i = paramIndex(name))
    checkBound(sqlite3_bind_int64(fStmt.get(), i, value), name);
}

void TSQLiteTable::AddParamFloat(const std::string& name, double value) {
  if (int i = paramIndex(name))
    checkBound(sqlite3_bind_double(fStmt.get(), i, value), name);
}

void TSQLiteTable::AddParamText(const std::string& name, const std::string& value) {
  if (int i = paramIndex(name))
    checkBound(sqlite3_bind_text64(fStmt.get(), i, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
               name);
}

void TSQLiteTable::AddParamTextUnicode(const std::string& name, const std::string& value) {
  AddParamText(name, value);
}

void TSQLiteTable::AddParamNull(const std::string& name) {
  if (int i = paramIndex(name))
    checkBound(sqlite3_bind_null(fStmt.get(), i), name);
}

void TSQLiteTable::AddParamBlobPtr(const std::string& name, const void* buffer, int len) {
  std::string bytes;
  if (buffer && len > 0)
    bytes.assign(static_cast<const char*>(buffer), static_cast<size_t>(len));
  AddParamBlobText(name, bytes);
}

void TSQLiteTable::AddParamBlobText(const std::string& name, const std::string& value) {
  int i = paramIndex(name);
  if (!i)
    return;
  if (value.empty())
    checkBound(sqlite3_bind_zeroblob(fStmt.get(), i, 0), name);
  else
    checkBound(sqlite3_bind_blob64(fStmt.get(), i, value.data(), value.size(), SQLITE_TRANSIENT), name);
}

void TSQLiteTable::AddParamBlob(const std::string& name, std::istream& value, int len) {
  AddParamBlobText(name, readStream(value, len));
}

int64_t TSQLiteTable::FieldAsInteger(unsigned i) const {
  return fStmt ? sqlite3_column_int64(fStmt.get(), static_cast<int>(i)) : 0;
}

double TSQLiteTable::FieldAsDouble(unsigned i) const {
  return fStmt ? sqlite3_column_double(fStmt.get(), static_cast<int>(i)) : 0.0;
}

std::string TSQLiteTable::FieldAsString(unsigned i) const {
  return std::string(FieldAsView(i));
}

std::string_view TSQLiteTable::FieldAsView(unsigned i) const {
  if (!fStmt)
    return {};
  // One call into the statement (each takes the connection's mutex), then the value's own accessors. A null
  // pointer for a value that is not NULL (a failed conversion) is asked again the statement's way, which
  // leaves the failure on the statement.
  sqlite3_value* v = sqlite3_column_value(fStmt.get(), static_cast<int>(i));
  const unsigned char* p = sqlite3_value_text(v);
  if (p)
    return {reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v))};
  if (sqlite3_value_type(v) == SQLITE_NULL)
    return {};
  p = sqlite3_column_text(fStmt.get(), static_cast<int>(i));
  if (!p)
    return {};
  return {reinterpret_cast<const char*>(p),
          static_cast<size_t>(sqlite3_column_bytes(fStmt.get(), static_cast<int>(i)))};
}

bool TSQLiteTable::FieldStoredText(unsigned i, std::string_view& text) const {
  if (!fStmt)
    return false;
  sqlite3_value* v = sqlite3_column_value(fStmt.get(), static_cast<int>(i));
  if (sqlite3_value_type(v) != SQLITE_TEXT)
    return false;
  const int n = sqlite3_value_bytes(v);
  if (n <= 0) {
    text = {};
    return true;
  }
  // A text's bytes need no conversion; a null pointer is a failure, left on the statement its way.
  const void* p = sqlite3_value_blob(v);
  if (!p) {
    sqlite3_column_blob(fStmt.get(), static_cast<int>(i));
    return false;
  }
  text = {static_cast<const char*>(p), static_cast<size_t>(n)};
  return true;
}

bool TSQLiteTable::FieldStoredInteger(unsigned i, int64_t& value) const {
  if (!fStmt)
    return false;
  sqlite3_value* v = sqlite3_column_value(fStmt.get(), static_cast<int>(i));
  if (sqlite3_value_type(v) != SQLITE_INTEGER)
    return false;
  value = sqlite3_value_int64(v);
  return true;
}

std::string TSQLiteTable::FieldAsStringUnicode(unsigned i) const {
  return FieldAsString(i);
}

bool TSQLiteTable::FieldIsNull(unsigned i) const {
  return !fStmt || sqlite3_column_text(fStmt.get(), static_cast<int>(i)) == nullptr;
}

bool TSQLiteTable::FieldIsText(unsigned i) const {
  return fStmt && sqlite3_column_type(fStmt.get(), static_cast<int>(i)) == SQLITE_TEXT;
}

bool TSQLiteTable::FieldIsInteger(unsigned i) const {
  return fStmt && sqlite3_column_type(fStmt.get(), static_cast<int>(i)) == SQLITE_INTEGER;
}

std::string TSQLiteTable::FieldAsBlob(unsigned i) const {
  return FieldAsBlobText(i);
}

const void* TSQLiteTable::FieldAsBlobPtr(unsigned i, int& iNumBytes) const {
  iNumBytes = 0;
  if (!fStmt)
    return nullptr;
  sqlite3_value* v = sqlite3_column_value(fStmt.get(), static_cast<int>(i));  // as in FieldAsString
  if (const void* p = sqlite3_value_blob(v); p || sqlite3_value_type(v) == SQLITE_NULL) {
    iNumBytes = sqlite3_value_bytes(v);
    return p;
  }
  const void* p = sqlite3_column_blob(fStmt.get(), static_cast<int>(i));
  iNumBytes = sqlite3_column_bytes(fStmt.get(), static_cast<int>(i));
  return p;
}

std::string TSQLiteTable::FieldAsBlobText(unsigned i) const {
  int n = 0;
  const void* p = FieldAsBlobPtr(i, n);
  if (!p || n <= 0)
    return {};
  return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

int TSQLiteTable::FieldIndex(const std::string& fieldName) const {
  const std::vector<std::string>& cols = fColumns->names;
  if (cols.empty())
    throw ESQLiteException("Field " + fieldName + " Not found. Empty dataset");
  // Called for every field of every row: compare in place instead of building an upper-cased copy.
  auto sameName = [&fieldName](const std::string& col) {
    return col.size() == fieldName.size() &&
           std::equal(col.begin(), col.end(), fieldName.begin(), [](char a, char b) {
             return a == (b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : b);
           });
  };
  if (fColumns->unique && fNextCol < cols.size() && sameName(cols[fNextCol]))
    return static_cast<int>(fNextCol++);
  auto it = std::find_if(cols.begin(), cols.end(), sameName);
  if (it == cols.end())
    throw ESQLiteException("Field not found in dataset: " + fieldName);
  fNextCol = static_cast<size_t>(it - cols.begin()) + 1;
  return static_cast<int>(it - cols.begin());
}

std::string TSQLiteTable::FieldByName(const std::string& fieldName) const {
  return FieldAsString(static_cast<unsigned>(FieldIndex(fieldName)));
}

// ---------------------------------------------------------------------------------------------------------
// Guards

namespace {

// Undoes a transaction or savepoint after its end failed or was not reached. Errors here are not reported:
// SQLite may already have rolled back, and the failure that brought us here is the one to report. A savepoint
// that began the transaction ends it in any case (after a failed write the file needs the full ROLLBACK).
void undo(TSQLiteDatabase& db, const std::string& name, bool outermost) noexcept {
  try {
    db.ParamsClear();
    db.Rollback(name);
    if (!name.empty())
      db.Commit(name);  // ROLLBACK TO keeps the savepoint open
  } catch (...) {
  }
  if (outermost && db.InTransaction()) {
    try {
      db.Rollback("");
    } catch (...) {
    }
  }
}

// Ends the work (COMMIT or RELEASE); on failure rolls it back and throws the failure.
void finish(TSQLiteDatabase& db, const std::string& name, bool outermost) {
  // Nothing of the work is left to store: the failure that undid it is the error, not the missing
  // transaction.
  if (!db.InTransaction() && db.RolledBackBy())
    throw *db.RolledBackBy();
  try {
    db.ParamsClear();
    db.Commit(name);
  } catch (...) {
    undo(db, name, outermost);
    throw;
  }
}

bool unwinding(int exceptionsAtStart) {
  return std::uncaught_exceptions() > exceptionsAtStart;
}

}  // namespace

TTransactionGuard::TTransactionGuard(TSQLiteDatabase& db, const std::string& mode)
    : db_(db), exceptions_(std::uncaught_exceptions()) {
  db_.Start("", mode);
}

TTransactionGuard::~TTransactionGuard() noexcept(false) {
  if (!open_)
    return;
  if (unwinding(exceptions_)) {
    undo(db_, "", true);
    return;
  }
  // SQLite may have rolled it back already, after a failure the caller was told of.
  if (db_.InTransaction())
    db_.Rollback("");
}

void TTransactionGuard::commit() {
  open_ = false;
  finish(db_, "", true);
}

TReadBatch::TReadBatch(TSQLiteDatabase& db) : db_(db), exceptions_(std::uncaught_exceptions()) {
  resume();
}

TReadBatch::~TReadBatch() noexcept(false) {
  if (!open_)
    return;
  if (unwinding(exceptions_)) {
    open_ = false;
    if (db_.InTransaction())
      undo(db_, "", true);
    return;
  }
  pause();
}

void TReadBatch::pause() {
  if (!open_)
    return;
  open_ = false;
  // Only reads ran inside: ending it gives the lock back; a failure is reported all the same.
  if (db_.InTransaction())
    finish(db_, "", true);
}

void TReadBatch::resume() {
  if (open_ || db_.InTransaction())
    return;
  db_.Start("", "DEFERRED");
  open_ = true;
}

template <SavepointEnd End>
TBasicSavepointGuard<End>::TBasicSavepointGuard(TSQLiteDatabase& db, std::string name, bool onlyOutside)
    : db_(db),
      name_(std::move(name)),
      exceptions_(std::uncaught_exceptions()),
      outermost_(!db.InTransaction()) {
  if (onlyOutside && !outermost_)
    return;
  db_.Start(name_);
  open_ = true;
}

template <SavepointEnd End>
TBasicSavepointGuard<End>::~TBasicSavepointGuard() noexcept(false) {
  if (!open_)
    return;
  if (!unwinding(exceptions_)) {
    if constexpr (End == SavepointEnd::Release)
      release();
    else
      rollback();
    return;
  }
  open_ = false;
  if constexpr (End == SavepointEnd::Release) {
    try {
      finish(db_, name_, outermost_);
    } catch (...) {
      // Rolled back by finish; the exception on its way is the error that gets reported.
    }
  } else {
    undo(db_, name_, outermost_);
  }
}

template <SavepointEnd End>
void TBasicSavepointGuard<End>::release() {
  if (!open_)
    return;
  open_ = false;
  finish(db_, name_, outermost_);
}

template <SavepointEnd End>
void TBasicSavepointGuard<End>::rollback() {
  if (!open_)
    return;
  open_ = false;
  if (!db_.InTransaction())
    return;  // SQLite rolled it back already
  db_.Rollback(name_);
  db_.Commit(name_);
}

template class TBasicSavepointGuard<SavepointEnd::Rollback>;
template class TBasicSavepointGuard<SavepointEnd::Release>;

TPragmaScope::TPragmaScope(TSQLiteDatabase& db, std::string pragma, int64_t value)
    : db_(db), pragma_(std::move(pragma)), previous_(db.GetTableValue("PRAGMA " + pragma_)) {
  changed_ = previous_ != value;
  if (changed_)
    db_.ExecSQL("PRAGMA " + pragma_ + "=" + std::to_string(value));
}

void TPragmaScope::restore() {
  if (!changed_)
    return;
  changed_ = false;
  db_.ExecSQL("PRAGMA " + pragma_ + "=" + std::to_string(previous_));
}

TPragmaScope::~TPragmaScope() {
  try {
    restore();
  } catch (const std::exception&) {
    // See the class: the connection is going, or the error on its way is the one reported.
  }
}

}  // namespace hx
