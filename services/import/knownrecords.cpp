#include "services/import/knownrecords.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/base/configrec.h"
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

namespace hx {

int64_t& TKnownRecords::Skipped() {
  thread_local int64_t skipped = 0;
  return skipped;
}

namespace {

// Everything a cache's storing reads besides its record, its rows and the query's name: the settings of
// logs, owners and spoilers, and the file's name it tags the cache with.
int64_t contextHash(const TImportContext& context) {
  const TConfigRec& cfg = ConfigRec();
  std::string all;
  for (const std::string* s : {&context.fileName, &cfg.gowner, &cfg.savelog})
    all.append(*s).push_back('\0');
  all += std::to_string(cfg.logcount) + (cfg.logown ? "o" : "-") + (cfg.logimp ? "i" : "-") +
         (cfg.importspoiler ? "s" : "-");
  return static_cast<int64_t>(TXmlStreamReader::RawHash(all, 0));
}

}  // namespace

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

TKnownRecords::TKnownRecords(TSQLiteDatabase& db, const TImportContext& context)
    : db_(db), context_(contextHash(context)) {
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
