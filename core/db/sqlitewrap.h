#pragma once

// SQLiteWrap: the one access layer to every SQLite database of the program. A connection
// (TSQLiteDatabase) queues named parameters that the next statement consumes; a table (TSQLiteTable) is
// one prepared statement read forward. Every SQLite failure becomes an ESQLiteException whose message has
// one fixed form (see ESQLiteException). Text is never converted: columns and parameters carry the stored
// UTF-8 bytes unchanged.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace hx {

using TSQLiteDB = sqlite3*;

class TSQLiteDatabase;

// Trace event: every statement text and every bound queued parameter.
using THookQuery = std::function<void(TSQLiteDatabase& sender, const std::string& sql)>;

// Collation callback with SQLite's contract: negative, zero or positive.
using TCollateXCompare = int (*)(void* userData, int buf1Len, const void* buf1, int buf2Len,
                                 const void* buf2);

// How long every connection waits for another one (another instance importing) before a statement fails.
inline constexpr int kBusyTimeoutMs = 5000;

class ESQLiteException : public std::runtime_error {
 public:
  explicit ESQLiteException(const std::string& message, int code = 0)
      : std::runtime_error(message), code_(code) {}
  // The extended result code behind the message (0 for the field-lookup messages).
  int code() const { return code_; }

 private:
  int code_;
};

// SQLite's symbolic name of a result code ("SQLITE_BUSY"), or "Unknown SQLite Error Code "<n>"".
std::string SQLiteErrorType(int code);

// Library start and end, called once by the program entry (SQLite also initialises itself on first use).
void SQLiteInitialize();
void SQLiteShutdown();

struct TSQliteParam {
  enum Type : int32_t { kInteger = 1, kFloat = 2, kText = 3, kBlob = 4, kNull = 5 };
  std::string name;  // as written in the SQL, prefix included (":key")
  int32_t valuetype = kNull;
  int64_t valueinteger = 0;
  double valuefloat = 0;
  std::string valuedata;  // text or blob bytes
};

// The parameters queued for the next statement: names and values packed in two buffers. Once the buffers have
// grown, queueing allocates nothing, and the values can be bound in place.
class TParamQueue {
 public:
  struct Item {
    size_t name = 0;               // in the names
    size_t data = 0, dataLen = 0;  // in the values
    uint32_t nameLen = 0;
    int32_t type = TSQliteParam::kNull;
    int64_t integer = 0;
    double number = 0;
    const char* borrowed = nullptr;  // the value's bytes where the caller keeps them, instead of the values
  };
  TParamQueue() = default;
  TParamQueue(const TParamQueue&) = delete;
  TParamQueue& operator=(const TParamQueue&) = delete;
  // Queues change hands at every statement: a swap of their buffers.
  void swap(TParamQueue& other) noexcept;
  void add(std::string_view name, int32_t type, int64_t integer, double number, std::string_view data);
  // A text or blob whose bytes stay where they are, unchanged, until the statement has run: not copied.
  void addBorrowed(std::string_view name, int32_t type, std::string_view data);
  const std::vector<Item>& items() const { return items_; }
  std::string_view name(const Item& item) const { return {names_.at + item.name, item.nameLen}; }
  std::string_view data(const Item& item) const {
    return {item.borrowed ? item.borrowed : values_.at + item.data, item.dataLen};
  }
  // The queued names in order, each after its length: two queues of the same names in the same order have the
  // same layout byte for byte, so that one comparison tells a kept statement that its parameters are where
  // they were.
  std::string_view layout() const { return {names_.at, names_.size}; }
  bool empty() const { return items_.empty(); }
  bool holdsStorage() const {
    return items_.capacity() != 0 || names_.capacity != 0 || values_.capacity != 0;
  }
  // Keeps the storage, unless a huge value made it large.
  void clear() noexcept;

 private:
  // A byte buffer that appends without std::string's checks and terminator: a value is queued for every
  // parameter of every statement.
  struct Bytes {
    char* at = nullptr;
    size_t size = 0, capacity = 0;
    Bytes() = default;
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { delete[] at; }
    void swap(Bytes& other) noexcept;
    // Room for n more bytes; the new bytes start at the old end.
    char* extend(size_t n) {
      if (capacity - size < n)
        grow(n);
      char* end = at + size;
      size += n;
      return end;
    }
    void grow(size_t n);
    void release() noexcept;
  };
  std::vector<Item> items_;
  Bytes names_, values_;
};

struct SQLiteStmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const;
};
using SQLiteStmtPtr = std::unique_ptr<sqlite3_stmt, SQLiteStmtFinalizer>;

class TSQLiteTable;

// What lives as long as a connection and looks after its writes: told after each statement of the layer that
// ran while it asked to be (TSQLiteDatabase::NoteWatchDue), on the connection's thread, outside any SQLite
// callback, so that it may run statements of its own there.
class TConnectionWatch {
 public:
  virtual ~TConnectionWatch() = default;
  // A failure is the statement's: it is raised from where the statement ran.
  virtual void afterStatement() = 0;
};

// Where a kept statement found the parameters of the queue it was last bound from, by their place in the
// queue: the record layer queues the same names in the same order at every run of a statement.
struct TParamSlots {
  std::string layout;        // TParamQueue::layout() of that queue
  std::vector<int> indexes;  // per queued parameter; 0: the statement has no parameter of that name
  bool covers = false;       // every parameter of the statement got a value
};

// The upper-cased column names of a prepared statement, shared by the runs of a kept statement.
struct TSQLiteColumns {
  std::vector<std::string> names;  // upper-cased, for look-ups by name
  std::vector<std::string> raw;    // as SQLite gives them, to see cheaply that they are still the same
  bool unique = false;             // no name repeats
};

class TSQLiteDatabase {
 public:
  // Opens or creates the file (":memory:" for an in-memory database).
  explicit TSQLiteDatabase(const std::string& fileName);
  // Opens with explicit sqlite3_open_v2 flags (e.g. read-only).
  TSQLiteDatabase(const std::string& fileName, int openFlags);
  ~TSQLiteDatabase();
  TSQLiteDatabase(const TSQLiteDatabase&) = delete;
  TSQLiteDatabase& operator=(const TSQLiteDatabase&) = delete;

  // Runs the first statement of the text; a SELECT stops after its first row.
  void ExecSQL(const std::string& sql);
  std::unique_ptr<TSQLiteTable> GetTable(const std::string& sql, bool prepareOnly = false);
  int64_t GetTableValue(const std::string& sql);
  std::string GetTableString(const std::string& sql);
  std::string GetTableStringUnicode(const std::string& sql);
  // The first column of every row; the list is cleared first.
  void GetTableStrings(const std::string& sql, std::vector<std::string>& value);
  void GetTableStringsUnicode(const std::string& sql, std::vector<std::string>& value);

  bool InTransaction() const;
  // The failure after which SQLite rolled back the open transaction by itself (a full disk, an I/O error, an
  // interrupt), kept until the next transaction begins; null when there was none. The guards report it where
  // SQLite would only say that no transaction is active.
  const ESQLiteException* RolledBackBy() const { return rolledBackBy_ ? &*rolledBackBy_ : nullptr; }
  // Named: SAVEPOINT name / RELEASE name / ROLLBACK TO name (the savepoint stays open).
  // Unnamed: BEGIN [param] / COMMIT / ROLLBACK. Names and mode words go into the SQL as they are.
  void Start(const std::string& name, const std::string& param = "");
  void Commit(const std::string& name);
  void Rollback(const std::string& name);

  int64_t LastInsertRowID() const;
  int64_t LastChangedRows() const;
  int64_t TotalChanges() const;
  // Milliseconds a statement waits for a lock another connection holds before it fails with SQLITE_BUSY;
  // every connection starts with kBusyTimeoutMs.
  void SetTimeout(int value);
  std::string Version() const;
  // Allows loading extensions through the C API (LoadExtension) only; SQL's load_extension() stays off.
  void EnableLoadExtension(bool value);
  // Loads an extension library; requires EnableLoadExtension(true). Raises on failure.
  void LoadExtension(const std::string& file, const std::string& entryPoint = "");
  void SetChunkSize(const std::string& databaseName, int value);
  void AddCustomCollate(const std::string& name, TCollateXCompare xCompare);
  // "SYSTEM": locale-aware comparison of the user's collation locale.
  void AddSystemCollate();

  void ParamsClear();
  void AddParamInt(const std::string& name, int64_t value);
  void AddParamFloat(const std::string& name, double value);
  void AddParamText(const std::string& name, const std::string& value);
  void AddParamTextUnicode(const std::string& name, const std::string& value);
  // A text queued without a copy: value must stay as it is until the next statement has run (a large text of
  // a bulk write, such as a packed log).
  void AddParamTextBorrowed(const std::string& name, const std::string& value);
  void AddParamNull(const std::string& name);
  void AddParamBlobPtr(const std::string& name, const void* buffer, int len);
  void AddParamBlobText(const std::string& name, const std::string& value);
  void AddParamBlob(const std::string& name, std::istream& value, int len);
  // The queue as it stands (a copy made for the asking).
  const std::vector<TSQliteParam>& Params() const;

  // Whole copies in one step; result: the receiving side's result code (0 on success).
  int DBLoadHandle(TSQLiteDB sourceDB);
  // The source is opened read-only: a missing file changes nothing.
  int DBLoadFile(const std::string& fileName);
  int DBSaveHandle(TSQLiteDB destinationDB);
  int DBSaveFile(const std::string& fileName);
  // Paced copy (64 pages a step, 10 ms pauses) that DbBackupStop or *cancel ends after the current step.
  // A copy that did not complete never returns 0 (SQLITE_INTERRUPT when it was stopped).
  int DBBackupHandle(TSQLiteDB destinationDB, const std::atomic<bool>* cancel = nullptr);
  int DBBackupFile(const std::string& fileName, const std::atomic<bool>* cancel = nullptr);
  // May be called from another thread.
  void DbBackupStop() { FBackupStop = true; }

  TSQLiteDB DB() const { return fDB; }
  // Which database the connection reads: the same number for connections to the same file, a number of its
  // own for an in-memory or temporary database. Records remember which database their keys belong to.
  uint64_t Identity() const { return identity_; }
  const THookQuery& OnQuery() const { return FOnQuery; }
  void SetOnQuery(THookQuery hook) { FOnQuery = std::move(hook); }
  // While set: guard runs before any statement whose text contains word is prepared or run on this connection
  // (a scope that keeps writes of those tables elsewhere writes them first). Not while the guard itself runs.
  void SetStatementGuard(std::string word, std::function<void()> guard);
  void ClearStatementGuard() { SetStatementGuard({}, nullptr); }
  // The connection's watch (one at most), ended before the connection closes.
  void SetWatch(std::unique_ptr<TConnectionWatch> watch);
  TConnectionWatch* Watch() const { return watch_.get(); }
  // The watch is told once the statement that runs now has run (a hook of the watch's calls it).
  void NoteWatchDue() { watchDue_ = true; }

  // Internal to the layer: raises the fixed-form exception when the connection holds an error.
  void RaiseError(const std::string& operation, const std::string& sql) const;
  // Reports to OnQuery, if assigned.
  void Trace(const std::string& text);
  // Binds and consumes the queue on a prepared statement (null: nothing found, queue emptied). The values are
  // copied: the statement may outlive the queue.
  void BindQueuedParams(sqlite3_stmt* stmt);

 private:
  uint64_t identity_ = 0;
  // A prepared statement and what its earlier runs learned about it. It changes hands by pointer: taken and
  // given back at every run.
  struct TKeptStatement;
  using TKeptPtr = std::unique_ptr<TKeptStatement>;
  struct TKeptStatement {
    SQLiteStmtPtr stmt;
    std::shared_ptr<const TSQLiteColumns> columns;
    int columnsPrepared = 0;  // SQLite's count of new preparations when the columns were read
    TParamSlots slots;
    // The text, once a query ran it: its tables share it instead of copying it.
    std::shared_ptr<const std::string> text;
    // It may hold values from its last run: a run that does not bind every parameter again clears them first.
    bool bound = false;
    // The entry it was taken from, while no entry was dropped since (execGeneration_).
    TKeptPtr* home = nullptr;
    uint64_t generation = 0;
    // Whether the text contains the statement guard's word, as of guardEpoch_ guardEpoch.
    uint64_t guardEpoch = 0;
    bool guarded = false;
  };
  void open(const std::string& fileName, int flags);
  // Tells the watch that a statement ran, when it asked to be.
  void afterStatement() {
    if (watchDue_)
      tellWatch();
  }
  void tellWatch();
  // A watched connection's rows changed by the last statement of the caller's, before the watch's own.
  void noteChanges(sqlite3_stmt* stmt, int rc);
  // Runs the statement guard when the text (of the idle kept statement, if found) contains its word; true
  // when it ran.
  bool checkGuard(const std::string& sql, TKeptStatement* idle);
  // A prepared statement for the text: the idle one kept from an earlier run, else a new one; keep tells
  // whether it may be handed back.
  TKeptPtr takeStatement(const std::string& sql, bool& keep);
  // Resets the statement and keeps it for the next run of the text. Its values stay bound: the next run binds
  // them all again or clears them (TKeptStatement::bound), so that it starts as a fresh statement would.
  void giveBackStatement(const std::string& sql, TKeptPtr&& kept);
  // Hands the queue to an empty one (into), and empties it: its values must stay where they are until the
  // statement they are bound to is reset.
  void takeQueue(TParamQueue& into);
  // Binds the values in place (SQLite keeps pointers to the texts and blobs unless copy is set). Parameters
  // the queue leaves out read as NULL.
  void bindQueue(sqlite3_stmt* stmt, const TParamQueue& queue, TParamSlots& slots, bool& bound, bool copy);
  // Takes back a bound queue once its statement was reset or finalized, so that its storage serves the next
  // parameters.
  void recycleQueue(TParamQueue& used) noexcept;
  // Recycles a bound queue at the end of the scope that holds it.
  struct TQueueBack {
    TSQLiteDatabase& db;
    TParamQueue& queue;
    ~TQueueBack() { db.recycleQueue(queue); }
  };

  TSQLiteDB fDB = nullptr;
  mutable std::optional<ESQLiteException> rolledBackBy_;
  TParamQueue fParams;
  TParamQueue spare_;  // the storage of the last bound queue
  mutable std::vector<TSQliteParam> paramsCopy_;
  THookQuery FOnQuery;
  std::string guardWord_;
  std::function<void()> guard_;
  uint64_t guardEpoch_ = 0;  // counts the guards set
  bool inGuard_ = false;
  std::unique_ptr<TConnectionWatch> watch_;
  bool watchDue_ = false;
  bool inWatch_ = false;
  int64_t watchedChanges_ = 0;
  std::atomic<bool> FBackupStop{false};
  // ExecSQL and finished queries keep their prepared statements, idle and unbound, for the next run of the
  // same text. An entry stays while its statement is out (empty), so a run costs one look-up and no
  // allocation.
  std::unordered_map<std::string, TKeptPtr> execCache_;
  uint64_t execGeneration_ = 0;  // counts the times execCache_ was emptied
  // Entries found lately, by a cheap sum of their text (its length and three of its words): the next run of
  // the text finds its entry by one comparison of the text instead of a hash of all of it.
  struct TRecentEntry {
    std::pair<const std::string, TKeptPtr>* entry = nullptr;
    uint64_t generation = 0;  // execGeneration_ when it was found
  };
  std::array<TRecentEntry, 64> recent_{};
  std::pair<const std::string, TKeptPtr>* findKept(const std::string& sql);
  void dropKeptStatements();
  // Queries that outlive the connection see it expired and hand nothing back.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // The open tables, newest first: closing finalizes their statements, so that nothing the connection made
  // keeps it from closing.
  TSQLiteTable* openTables_ = nullptr;
  friend class TSQLiteTable;
};

class TSQLiteTable {
 public:
  // Prepares; unless prepareOnly, binds and consumes the connection's queue and steps to the first row.
  TSQLiteTable(TSQLiteDatabase& db, const std::string& sql, bool prepareOnly = false);
  ~TSQLiteTable();
  TSQLiteTable(const TSQLiteTable&) = delete;
  TSQLiteTable& operator=(const TSQLiteTable&) = delete;

  bool Next();
  // The connection the table reads from.
  TSQLiteDatabase& Database() const { return *fDB; }
  void Reset();
  void ParamsClear();
  // Bound at once by name; an empty or unknown name is ignored.
  void AddParamInt(const std::string& name, int64_t value);
  void AddParamFloat(const std::string& name, double value);
  void AddParamText(const std::string& name, const std::string& value);
  void AddParamTextUnicode(const std::string& name, const std::string& value);
  void AddParamNull(const std::string& name);
  void AddParamBlobPtr(const std::string& name, const void* buffer, int len);
  void AddParamBlobText(const std::string& name, const std::string& value);
  void AddParamBlob(const std::string& name, std::istream& value, int len);

  int64_t FieldAsInteger(unsigned i) const;
  double FieldAsDouble(unsigned i) const;
  std::string FieldAsString(unsigned i) const;
  std::string FieldAsStringUnicode(unsigned i) const;
  bool FieldIsNull(unsigned i) const;
  // Whether the column holds a text, an integer (how it is stored, not its declared type); before any other
  // read of the column, which may convert it.
  bool FieldIsText(unsigned i) const;
  bool FieldIsInteger(unsigned i) const;
  // The column as FieldAsString gives it, read in place: valid until the next Next or Reset, the table's end,
  // or another read of the column.
  std::string_view FieldAsView(unsigned i) const;
  // The column's bytes in place when it holds a text, its value when it holds an integer (as stored, before
  // any conversion): one look-up of the column instead of a type test and a read. False for another type.
  bool FieldStoredText(unsigned i, std::string_view& text) const;
  bool FieldStoredInteger(unsigned i, int64_t& value) const;
  // The column's bytes (the memory stream of the original form).
  std::string FieldAsBlob(unsigned i) const;
  // Valid until the next Next, Reset or the table's end.
  const void* FieldAsBlobPtr(unsigned i, int& iNumBytes) const;
  std::string FieldAsBlobText(unsigned i) const;
  std::string Fields(unsigned i) const { return FieldAsString(i); }
  std::string FieldByName(const std::string& fieldName) const;
  int FieldIndex(const std::string& fieldName) const;
  std::string Columns(int i) const { return fColumns->names.at(static_cast<size_t>(i)); }

  // A table is made and freed for every query, thousands of times in an import: its block comes from SQLite's
  // allocator, whose freed small blocks each thread keeps for the next ones (see InstallSQLitePageMemory).
  static void* operator new(size_t bytes);
  static void operator delete(void* p) noexcept;

  bool Eof() const { return fEOF; }
  unsigned ColCount() const { return fColCount; }
  unsigned Row() const { return fRow; }
  const std::string& SQL() const { return *fSQL; }
  // False once the connection the table was made on has been freed (the table is then at its end).
  bool DatabaseAlive() const { return !fAlive.expired(); }

 private:
  friend class TSQLiteDatabase;
  // The parameter's index; a value bound there is marked as left on the statement.
  int paramIndex(const std::string& name);
  // Raises the connection's error when a bind did not take its value.
  void checkBound(int rc, const std::string& name) const;
  // Ends the table's statement because its connection closes.
  void detach();

  unsigned fColCount = 0;
  std::shared_ptr<const TSQLiteColumns> fColumns;
  // Records read their fields by name in column order, row after row: FieldIndex tries the column after its
  // last hit first. Only where no name repeats, so a hit is always the first column of that name.
  mutable size_t fNextCol = 0;
  unsigned fRow = 0;
  bool fEOF = false;
  // The queue bound to the statement: SQLite reads its texts and blobs in place, so it is declared before
  // the statement and goes after it.
  TParamQueue fBound;
  TSQLiteDatabase::TKeptPtr fKept;  // what goes back with the statement (never null while the table lives)
  SQLiteStmtPtr fStmt;
  TSQLiteDatabase* fDB;
  std::shared_ptr<const std::string> fSQL;  // shared with the kept statement
  std::weak_ptr<int> fAlive;
  bool fCacheable = false;
  // The table's place in its connection's list of open tables; the last member, so that it is left also when
  // the constructor fails.
  struct Listing {
    Listing(TSQLiteTable& table, TSQLiteDatabase& db);
    ~Listing() { leave(); }
    Listing(const Listing&) = delete;
    Listing& operator=(const Listing&) = delete;
    void leave();
    TSQLiteTable& table;
    TSQLiteDatabase* db;  // null once the connection let the table go
    TSQLiteTable* prev = nullptr;
    TSQLiteTable* next = nullptr;
  } fListing;
};

// The transaction guards: one kind for each way a piece of work ends. None swallows a failed COMMIT or
// RELEASE. commit()/release() throw when it fails, after rolling the work back, so nothing is left half
// stored. A guard that ends without them ends the work itself; a failure then throws from the destructor,
// unless an exception is already on its way (that one is the error reported, and the work is rolled back).

// Unnamed transaction (BEGIN ... COMMIT); rolled back when left without commit().
class TTransactionGuard {
 public:
  explicit TTransactionGuard(TSQLiteDatabase& db, const std::string& mode = "");
  ~TTransactionGuard() noexcept(false);
  TTransactionGuard(const TTransactionGuard&) = delete;
  TTransactionGuard& operator=(const TTransactionGuard&) = delete;
  void commit();

 private:
  TSQLiteDatabase& db_;
  int exceptions_;
  bool open_ = true;
};

// What a named savepoint does with its work when its scope ends without release() or rollback().
enum class SavepointEnd {
  Rollback,  // undone: only release() keeps it
  Release,   // kept however the scope ends: what was done before a failure stays
};

// Named savepoint. A failed release is an error like any other. With onlyOutside set, no savepoint is opened
// inside a transaction already open (the caller's transaction keeps the work).
template <SavepointEnd End>
class TBasicSavepointGuard {
 public:
  TBasicSavepointGuard(TSQLiteDatabase& db, std::string name, bool onlyOutside = false);
  ~TBasicSavepointGuard() noexcept(false);
  TBasicSavepointGuard(const TBasicSavepointGuard&) = delete;
  TBasicSavepointGuard& operator=(const TBasicSavepointGuard&) = delete;
  void release();
  // Undoes the work now and ends the savepoint (a failure the work must not outlive, e.g. a full disk).
  void rollback();

 private:
  TSQLiteDatabase& db_;
  std::string name_;
  int exceptions_;
  bool outermost_;
  bool open_ = false;
};

extern template class TBasicSavepointGuard<SavepointEnd::Rollback>;
extern template class TBasicSavepointGuard<SavepointEnd::Release>;
// Rolled back unless release() keeps the work.
using TSavepointGuard = TBasicSavepointGuard<SavepointEnd::Rollback>;
// Released at the end of the scope, whichever way it ends.
using TReleaseGuard = TBasicSavepointGuard<SavepointEnd::Release>;

// Many short reads in a row under one read transaction. Outside a transaction every statement takes the
// file's shared lock, looks whether another connection changed the file and drops the lock again: more than
// half of a look-up by code. Opens a deferred transaction only when none is open; pause() ends it (before the
// program handles events, whose handlers may begin transactions of their own) and resume() opens it again.
// Only for reading: a write inside it would wait for pause() or the end to be committed.
class TReadBatch {
 public:
  explicit TReadBatch(TSQLiteDatabase& db);
  ~TReadBatch() noexcept(false);
  TReadBatch(const TReadBatch&) = delete;
  TReadBatch& operator=(const TReadBatch&) = delete;
  void pause();
  void resume();
  // The events' test (the busy window's) run with the transaction ended; its answer.
  template <class F>
  bool outside(F&& test) {
    pause();
    const bool answer = test();
    resume();
    return answer;
  }

 private:
  TSQLiteDatabase& db_;
  int exceptions_;
  bool open_ = false;
};

// A numeric setting of a connection (PRAGMA cache_size, mmap_size) for a scope, its own value again at the
// end; nothing is written when it has the value already. restore() gives it back at once and reports a
// failure; the destructor gives it back when restore() was not called and lets a failure go (only a
// connection that is going fails it, and another exception may be on its way).
class TPragmaScope {
 public:
  TPragmaScope(TSQLiteDatabase& db, std::string pragma, int64_t value);
  ~TPragmaScope();
  TPragmaScope(const TPragmaScope&) = delete;
  TPragmaScope& operator=(const TPragmaScope&) = delete;
  void restore();

 private:
  TSQLiteDatabase& db_;
  std::string pragma_;
  int64_t previous_;
  bool changed_;
};

// The page cache of a connection while one statement reads every page of a table or an index once (a count,
// a DISTINCT over an index, a pass in index order): 16 pages, so that what the scan read does not stay in
// memory beside whatever the program reads next.
class TScanCacheScope : public TPragmaScope {
 public:
  explicit TScanCacheScope(TSQLiteDatabase& db) : TPragmaScope(db, "cache_size", 16) {}
};

}  // namespace hx
