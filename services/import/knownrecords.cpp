#include "services/import/knownrecords.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "core/base/configrec.h"
#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/updatetimes.h"
#include "core/util/assert.h"
#include "core/util/dates.h"
#include "services/import/importcontext.h"
#include "services/import/importgpx.h"
#include "services/import/importinfo.h"
#include "services/import/storedprefetch.h"
#include "services/import/xmlreader.h"

// Debian's library is built with the pre-update hook; its header declares the hook only where the build
// defines the option.
#ifndef SQLITE_ENABLE_PREUPDATE_HOOK
extern "C" {
void* sqlite3_preupdate_hook(sqlite3* db,
                             void (*callback)(void*, sqlite3*, int, const char*, const char*, sqlite3_int64,
                                              sqlite3_int64),
                             void* arg);
int sqlite3_preupdate_old(sqlite3* db, int column, sqlite3_value** value);
int sqlite3_preupdate_new(sqlite3* db, int column, sqlite3_value** value);
}
#endif

namespace hx {

int64_t& TKnownRecords::Skipped() {
  thread_local int64_t skipped = 0;
  return skipped;
}

namespace {

// Raised whenever a change to how records are read or stored would store other rows for the same bytes: the
// rows of earlier imports are then not taken as stored.
constexpr int kStoringRules = 1;

// Everything a cache's storing reads besides its record, its rows and the query's name: the settings of
// logs, owners and spoilers, the file's name it tags the cache with, the country tables and the storing
// rules themselves.
int64_t contextHash(const TImportContext& context) {
  const TConfigRec& cfg = ConfigRec();
  std::string all = std::to_string(kStoringRules) + ":" + std::to_string(CountryDataFingerprint()) + ":";
  for (const std::string* s : {&context.fileName, &cfg.gowner, &cfg.savelog})
    all.append(*s).push_back('\0');
  all += std::to_string(cfg.logcount) + (cfg.logown ? "o" : "-") + (cfg.logimp ? "i" : "-") +
         (cfg.importspoiler ? "s" : "-");
  return static_cast<int64_t>(TXmlStreamReader::RawHash(all, 0));
}

// The tables whose rows the triggers watch, in the order of TKnownRecordNotes::idColumn_.
constexpr const char* kWatched[] = {"geocache", "geolist", "geolog", "geotag", "waypoint"};
constexpr int kCacheTable = 0, kWaypointTable = 4;
// The triggers of the table of known records, as the schema makes them: holding notes in memory stands for
// exactly these.
constexpr const char* kTriggers[] = {
    "_geocache_u",       "_geocache_d",       "_geolist_i",     "_geolist_u",    "_geolist_d",
    "_geolog_i",         "_geolog_u",         "_geolog_d",      "_geotag_i",     "_geotag_u",
    "_geotag_d",         "_waypoint_i",       "_waypoint_uo",   "_waypoint_un",  "_waypoint_d",
    "_geotagcategory_u", "_geotagcategory_d", "_geotagvalue_u", "_geotagvalue_d"};
// The tag dictionary's tables: a category or value renamed or removed changes the tags of every cache that
// holds it.
constexpr const char* kDictionary[] = {"geotagcategory", "geotagvalue"};

int columnIndex(TSQLiteDatabase& db, const char* table, const char* column) {
  auto t = db.GetTable(std::string("PRAGMA table_info(") + table + ")");
  while (!t->Eof()) {
    if (t->FieldAsView(1) == column)
      return static_cast<int>(t->FieldAsInteger(0));
    t->Next();
  }
  return -1;
}

std::string_view valueText(sqlite3_value* v) {
  if (!v || sqlite3_value_type(v) == SQLITE_NULL)
    return {};
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

}  // namespace

TKnownRecordNotes::TKnownRecordNotes(TSQLiteDatabase& db, int64_t expectedCaches) : db_(db) {
  if (!db.DB() || expectedCaches < TReadIndexScope::LeastCaches() || !db.InTransaction() ||
      !ColumnExists(db, kImportHashTable, "hash") ||
      db.GetTableValue(std::string("SELECT EXISTS (SELECT 1 FROM ") + kImportHashTable + ")") != 0)
    return;
  for (int i = 0; i < 5; ++i)
    if ((idColumn_[i] = columnIndex(db, kWatched[i], "id")) < 0)
      return;
  if ((prefixColumn_ = columnIndex(db, "waypoint", "prefixid")) < 0)
    return;
  {
    std::string tables;
    for (const auto& list :
         {std::span<const char* const>(kWatched), std::span<const char* const>(kDictionary)})
      for (const char* table : list)
        tables += std::string(tables.empty() ? "'" : ",'") + table + "'";
    auto t = db.GetTable("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND tbl_name IN (" +
                         tables + ") AND sql LIKE '%" + kImportHashTable + "%'");
    while (!t->Eof()) {
      triggers_.emplace_back(t->FieldAsString(0), t->FieldAsString(1));
      t->Next();
    }
  }
  // Only the schema's own set is stood in for; any other leaves the triggers as they are.
  auto ours = [](const std::string& name) {
    return std::any_of(std::begin(kTriggers), std::end(kTriggers), [&name](const char* suffix) {
      return name == std::string(kImportHashTable) + suffix;
    });
  };
  if (triggers_.size() != std::size(kTriggers) ||
      !std::all_of(triggers_.begin(), triggers_.end(), [&ours](const auto& t) { return ours(t.first); })) {
    triggers_.clear();
    return;
  }
  // Dropped before the hook is set (the program sets no other pre-update hook): a failure leaves no hook
  // behind (the savepoint's rollback brings back whatever was dropped).
  for (const auto& t : triggers_)
    db.ExecSQL("DROP TRIGGER \"" + t.first + "\"");
  sqlite3_preupdate_hook(db.DB(), &TKnownRecordNotes::onPreUpdate, this);
  hooked_ = true;
  holding_ = true;
}

TKnownRecordNotes::~TKnownRecordNotes() {
  if (hooked_)
    sqlite3_preupdate_hook(db_.DB(), nullptr, nullptr);
}

uint64_t TKnownRecordNotes::groupHash(bool cache, std::string_view code, std::string_view prefix) {
  const uint64_t h = std::hash<std::string_view>{}(code);
  return cache ? h : h * 31 + std::hash<std::string_view>{}(prefix) + 1;
}

void TKnownRecordNotes::note(uint64_t hash, const TStoredOutcome& outcome, int64_t context, int64_t query,
                             const std::string& day) {
  TNote n;
  n.hash = hash;
  n.key = outcome.key;
  n.context = context;
  n.query = query;
  n.text = static_cast<uint32_t>(texts_.size());
  for (const std::string* s : {&outcome.code, &outcome.family, &outcome.prefix, &day})
    texts_.append(*s).push_back('\0');
  n.logs = outcome.logs;
  n.cache = outcome.plainCache;
  n.listing = outcome.listing;
  const auto index = static_cast<uint32_t>(notes_.size());
  // Replaces the row of the same hash, as the table's key would.
  auto [at, added] = byHash_.try_emplace(hash, index);
  if (!added) {
    notes_[at->second].live = false;
    at->second = index;
  } else {
    ++live_;
  }
  notes_.push_back(n);
  byGroup_.emplace(groupHash(n.cache, outcome.code, n.cache ? std::string_view() : outcome.prefix), index);
}

// As the triggers' DELETE: kind 0 by the cache's code, kind 1 by the code and the prefix (none as empty).
void TKnownRecordNotes::forget(bool cache, std::string_view code, std::string_view prefix) {
  auto [from, to] = byGroup_.equal_range(groupHash(cache, code, prefix));
  for (auto it = from; it != to;) {
    TNote& n = notes_[it->second];
    const char* text = texts_.data() + n.text;
    const std::string_view noteCode(text);
    const std::string_view notePrefix =
        text + noteCode.size() + 1 + std::strlen(text + noteCode.size() + 1) + 1;
    if (n.live && n.cache == cache && noteCode == code && (cache || notePrefix == prefix)) {
      n.live = false;
      byHash_.erase(n.hash);
      --live_;
    }
    it = n.live ? std::next(it) : byGroup_.erase(it);
  }
}

void TKnownRecordNotes::forgetCaches() {
  for (auto it = byGroup_.begin(); it != byGroup_.end();) {
    TNote& n = notes_[it->second];
    if (!n.cache) {
      ++it;
      continue;
    }
    if (n.live) {
      n.live = false;
      byHash_.erase(n.hash);
      --live_;
    }
    it = byGroup_.erase(it);
  }
}

void TKnownRecordNotes::forgetRow(bool old, int table) {
  sqlite3* db = db_.DB();
  auto value = [db, old](int column) {
    sqlite3_value* v = nullptr;
    if ((old ? sqlite3_preupdate_old(db, column, &v) : sqlite3_preupdate_new(db, column, &v)) != SQLITE_OK)
      v = nullptr;
    return v;
  };
  sqlite3_value* id = value(idColumn_[table]);
  if (!id || sqlite3_value_type(id) == SQLITE_NULL)
    return;  // matches no row
  if (table != kWaypointTable) {
    forget(true, valueText(id), {});
    return;
  }
  // Read before the prefix: a value is good until the next one of the same row is asked for.
  const std::string code(valueText(id));
  forget(false, code, valueText(value(prefixColumn_)));
}

void TKnownRecordNotes::onPreUpdate(void* p, sqlite3*, int op, const char* dbName, const char* table,
                                    sqlite3_int64, sqlite3_int64) {
  auto* self = static_cast<TKnownRecordNotes*>(p);
  if (self->live_ == 0 || std::strcmp(dbName, "main") != 0)
    return;
  int t = 0;
  while (t < 5 && std::strcmp(table, kWatched[t]) != 0)
    ++t;
  if (t == 5) {
    // Which caches hold the entry cannot be asked from here: every cache's note goes, as rarely as that is.
    if (op != SQLITE_INSERT && std::any_of(std::begin(kDictionary), std::end(kDictionary),
                                           [table](const char* d) { return std::strcmp(table, d) == 0; }))
      self->forgetCaches();
    return;
  }
  // No trigger watches a new cache row, nor a statement that writes update times alone.
  if ((op == SQLITE_INSERT && t == kCacheTable) ||
      (op == SQLITE_UPDATE && (t == kCacheTable || t == kWaypointTable) && TUpdateTimeScope::WritingTimes()))
    return;
  if (op != SQLITE_INSERT)
    self->forgetRow(true, t);
  if (op != SQLITE_DELETE)
    self->forgetRow(false, t);
}

void TKnownRecordNotes::finish() {
  if (!holding_)
    return;
  holding_ = false;
  if (hooked_) {
    sqlite3_preupdate_hook(db_.DB(), nullptr, nullptr);
    hooked_ = false;
  }
  // In hash order: each row goes after the one before, at the table's end.
  std::vector<const TNote*> live;
  live.reserve(live_);
  for (const TNote& n : notes_)
    if (n.live)
      live.push_back(&n);
  std::sort(live.begin(), live.end(), [](const TNote* a, const TNote* b) {
    return static_cast<int64_t>(a->hash) < static_cast<int64_t>(b->hash);
  });
  // The table was empty: its index of codes is made once after the rows instead of taking them one by one.
  const std::string index = std::string(kImportHashTable) + "idx";
  const char* const names[] = {index.c_str()};
  std::vector<TDroppedIndex> dropped = DropIndexes(db_, names);
  // Tens of thousands of rows: one statement bound by position, without the layer's queue of named values.
  const std::string insert = std::string("INSERT OR REPLACE INTO ") + kImportHashTable +
                             " (hash, id, kind, key, ctx, pqname, family, prefix, logs, listing, day) VALUES "
                             "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  db_.Trace(insert);
  sqlite3* db = db_.DB();
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, insert.c_str(), static_cast<int>(insert.size()), &raw, nullptr) != SQLITE_OK)
    db_.RaiseError("Could not prepare SQL statement", insert);
  SQLiteStmtPtr stmt(raw);
  for (const TNote* n : live) {
    const char* text = texts_.data() + n->text;
    auto next = [&text](int i, sqlite3_stmt* st) {
      const size_t size = std::strlen(text);
      sqlite3_bind_text(st, i, text, static_cast<int>(size), SQLITE_STATIC);
      text += size + 1;
    };
    sqlite3_bind_int64(raw, 1, static_cast<int64_t>(n->hash));
    next(2, raw);
    sqlite3_bind_int64(raw, 3, n->cache ? 0 : 1);
    sqlite3_bind_int64(raw, 4, n->key);
    sqlite3_bind_int64(raw, 5, n->context);
    sqlite3_bind_int64(raw, 6, n->query);
    next(7, raw);
    next(8, raw);
    sqlite3_bind_int64(raw, 9, n->logs);
    sqlite3_bind_int64(raw, 10, n->listing ? 1 : 0);
    next(11, raw);
    if (sqlite3_step(raw) != SQLITE_DONE)
      db_.RaiseError("Error executing SQL", insert);
    sqlite3_reset(raw);
  }
  stmt.reset();
  RemakeIndexes(db_, dropped);
  notes_.clear();
  texts_.clear();
  byHash_.clear();
  byGroup_.clear();
  live_ = 0;
  for (const auto& t : triggers_)
    db_.ExecSQL(t.second);
  triggers_.clear();
}

// The query's name comes with the file's head, read after the import began.
int64_t TKnownRecords::queryHash() {
  const std::string& name = InfoForm().PQName;
  if (!queryKnown_ || name != queryName_) {
    queryName_ = name;
    queryHash_ = static_cast<int64_t>(TXmlStreamReader::RawHash(name, 1));
    queryKnown_ = true;
  }
  return queryHash_;
}

TKnownRecords::TKnownRecords(TSQLiteDatabase& db, const TImportContext& context, TKnownRecordNotes* notes)
    : db_(db), notes_(notes && notes->holding() ? notes : nullptr), context_(contextHash(context)) {
  Skipped() = 0;
  if (!db.DB() || !ColumnExists(db, kImportHashTable, "hash"))
    return;
  enabled_ = true;
  // Sized at once: a pocket query's 40 000 rows inserted one by one rehash the map a dozen times.
  rows_.reserve(
      static_cast<size_t>(db.GetTableValue(std::string("SELECT count(*) FROM ") + kImportHashTable)));
  db.AddParamInt(":c", context_);
  auto t = db.GetTable(std::string("SELECT hash, id, kind, key, pqname, family, prefix, logs, listing, day "
                                   "FROM ") +
                       kImportHashTable + " WHERE ctx=:c");
  while (!t->Eof()) {
    TRow row;
    row.text = static_cast<uint32_t>(texts_.size());
    for (int field : {1, 5, 6, 9})
      texts_.append(t->FieldAsView(field)).push_back('\0');
    row.cache = t->FieldAsInteger(2) == 0;
    row.key = t->FieldAsInteger(3);
    row.pqname = t->FieldAsInteger(4);
    row.logs = static_cast<int32_t>(t->FieldAsInteger(7));
    row.listing = t->FieldAsInteger(8) != 0;
    rows_.emplace(static_cast<uint64_t>(t->FieldAsInteger(0)), row);
    t->Next();
  }
  // Every change of the table from now on, this import's own included. The only other hook on an import's
  // connection is the stored rows' reader's, which gets every change too. With no row read, none can be
  // dropped (a first import): no hook is paid for each row written.
  if (rows_.empty())
    return;
  previousHook_ = sqlite3_update_hook(db.DB(), &TKnownRecords::onChange, this);
  hooked_ = true;
  HX_ASSERT(!previousHook_ || TStoredPrefetch::IsHookArg(previousHook_));
  if (previousHook_ && !TStoredPrefetch::IsHookArg(previousHook_))
    previousHook_ = nullptr;
}

TKnownRecords::~TKnownRecords() {
  // The hook in place before goes back (the stored rows' reader's, which ends after this).
  if (hooked_)
    sqlite3_update_hook(db_.DB(), previousHook_ ? &TStoredPrefetch::OnChange : nullptr, previousHook_);
}

void TKnownRecords::onChange(void* p, int op, const char* dbName, const char* table, sqlite3_int64 rowid) {
  auto* self = static_cast<TKnownRecords*>(p);
  if (self->previousHook_)
    TStoredPrefetch::OnChange(self->previousHook_, op, dbName, table, rowid);
  // A row written by this import is noted by write, after its statement. Called for every row an import
  // writes: the first letter rules out most.
  if (op != SQLITE_INSERT && table[0] == kImportHashTable[0] && std::strcmp(table, kImportHashTable) == 0 &&
      std::strcmp(dbName, "main") == 0)
    self->changed_[static_cast<uint64_t>(rowid)] = std::nullopt;
}

bool TKnownRecords::skip(uint64_t hash, std::string& family) {
  if (!enabled_)
    return false;
  const TRow* found = nullptr;
  if (auto c = changed_.find(hash); c != changed_.end()) {
    found = c->second ? &*c->second : nullptr;
  } else if (auto r = rows_.find(hash); r != rows_.end()) {
    found = &r->second;
  }
  if (!found || found->pqname != queryHash())
    return false;
  const TRow row = *found;
  const char* text = texts_.data() + row.text;
  auto next = [&text] {
    std::string_view v(text);
    text += v.size() + 1;
    return v;
  };
  const std::string_view code = next(), rowFamily = next();
  next();  // the prefix
  const std::string_view day = next();
  // A waypoint belongs to the cache family before it: under another one it is another waypoint.
  if (code.size() < 2 || row.key == 0 || (!row.cache && rowFamily != family))
    return false;
  // As the storing of an unchanged row: its update time, and its update date when the day moved on since
  // (which forgets the row: it is noted again).
  const double now = NowLocal();
  TUpdateTimeScope::Write(db_, row.cache ? TUpdateTimeTable::Cache : TUpdateTimeTable::Waypoint, row.key,
                          now);
  if (!(now >= dayStart_ && now < dayEnd_)) {
    today_ = geodate(now);
    dayStart_ = std::floor(now);
    dayEnd_ = dayStart_ + 1;
  }
  TInfoStats& info = InfoForm();
  info.AddGClist(code);
  ++Skipped();
  if (day != today_) {
    TStoredOutcome outcome;
    outcome.plainCache = row.cache;
    outcome.plainWaypoint = !row.cache;
    outcome.code = code;
    outcome.family = rowFamily;
    text = texts_.data() + row.text;
    next();
    next();
    outcome.prefix = next();
    outcome.key = row.key;
    outcome.logs = row.logs;
    outcome.listing = row.listing;
    db_.AddParamText(":d", today_);
    db_.AddParamInt(":k", row.key);
    db_.ExecSQL(std::string("UPDATE ") + (row.cache ? "geocache" : "waypoint") +
                " SET dtupdate=:d WHERE key=:k AND NOT (typeof(dtupdate)='integer' AND dtupdate IS :d)");
    write(hash, outcome, today_);
  }
  if (!row.cache) {
    ++info.wpcount;
    return true;
  }
  ++info.PQCount;
  ++info.gccount;
  if (row.listing) {
    ++info.listcount;
    ++info.listcountign;
  }
  info.logcount += row.logs;
  info.logcountign += row.logs;
  family = std::string(code.substr(0, 2));
  return true;
}

void TKnownRecords::stored(uint64_t hash, const TStoredOutcome& outcome) {
  if (enabled_ && (outcome.plainCache || outcome.plainWaypoint))
    write(hash, outcome, geodate(NowLocal()));
}

void TKnownRecords::write(uint64_t hash, const TStoredOutcome& outcome, const std::string& day) {
  const int64_t query = queryHash();
  if (notes_) {
    notes_->note(hash, outcome, context_, query, day);
    return;
  }
  db_.AddParamInt(":h", static_cast<int64_t>(hash));
  db_.AddParamText(":id", outcome.code);
  db_.AddParamInt(":t", outcome.plainCache ? 0 : 1);
  db_.AddParamInt(":k", outcome.key);
  db_.AddParamInt(":c", context_);
  db_.AddParamInt(":q", query);
  db_.AddParamText(":f", outcome.family);
  db_.AddParamText(":p", outcome.prefix);
  db_.AddParamInt(":l", outcome.logs);
  db_.AddParamInt(":s", outcome.listing ? 1 : 0);
  db_.AddParamText(":d", day);
  db_.ExecSQL(
      std::string("INSERT OR REPLACE INTO ") + kImportHashTable +
      " (hash, id, kind, key, ctx, pqname, family, prefix, logs, listing, day) VALUES (:h, :id, :t, :k, "
      ":c, :q, :f, :p, :l, :s, :d)");
  // As the row now reads (a day of digits reads back as it was written), for skip: only a row read at the
  // start can be asked for again (the parsing threads know no other).
  if (rows_.count(hash) == 0)
    return;
  TRow row;
  row.text = static_cast<uint32_t>(texts_.size());
  for (const std::string* s : {&outcome.code, &outcome.family, &outcome.prefix})
    texts_.append(*s).push_back('\0');
  texts_.append(day).push_back('\0');
  row.cache = outcome.plainCache;
  row.key = outcome.key;
  row.pqname = query;
  row.logs = outcome.logs;
  row.listing = outcome.listing;
  changed_[hash] = row;
}

}  // namespace hx
