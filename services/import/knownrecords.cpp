#include "services/import/knownrecords.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "core/base/configrec.h"
#include "core/db/dbcountry.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/updatetimes.h"
#include "core/util/dates.h"
#include "services/import/importcontext.h"
#include "services/import/importgpx.h"
#include "services/import/importinfo.h"
#include "services/import/xmlreader.h"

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

}  // namespace

void TKnownRecordNotes::begin(int64_t expectedCaches) {
  TImportHashKeeper* keeper = db_.DB() ? TImportHashKeeper::Of(db_) : nullptr;
  if (!keeper || !db_.InTransaction() || keeper_)
    return;
  // A cache and about one waypoint each, with some 24 bytes of texts a note; the map of the notes too (grown
  // note by note, it rehashed a dozen times). The file's size promises a few caches too few (a pocket
  // query's 20 000 caches, 40 000 notes: 31 000 expected), which would copy the notes once more at the end.
  const auto records = static_cast<size_t>(std::max<int64_t>(expectedCaches, 0)) * 3;
  notes_.reserve(records);
  texts_.reserve(records * 24);
  byGroup_.reserve(records);
  // Rows someone else's writes left untrue go here, inside the savepoint.
  keeper->beginImport(*this);
  keeper_ = keeper;
  // The table's stamp (hash 0) is no record.
  tableRows_ = db_.GetTableValue(std::string("SELECT EXISTS (SELECT 1 FROM ") + kImportHashTable +
                                 " WHERE hash<>0)") != 0;
}

TKnownRecordNotes::~TKnownRecordNotes() {
  if (keeper_)
    keeper_->endImport();
}

void TKnownRecordNotes::note(uint64_t hash, const TStoredOutcome& outcome, int64_t context, int64_t query,
                             const std::string& day) {
  if (!keeper_)
    return;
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
  // A later note of the same hash replaces this one, as the table's key would: told apart by finish.
  ++live_;
  notes_.push_back(n);
  byGroup_.emplace(ImportRecordNumber(n.cache, outcome.code, n.cache ? std::string_view() : outcome.prefix),
                   index);
  // A note of the code now exists: its next forgetting counts.
  last_.valid = false;
}

void TKnownRecordNotes::forget(bool cache, std::string_view code, std::string_view prefix) {
  // The rows of one cache, or of one waypoint, are written one after another: told once.
  if (last_.valid && last_.cache == cache && last_.code == code && last_.prefix == prefix)
    return;
  last_.valid = true;
  last_.cache = cache;
  last_.code.assign(code);
  last_.prefix.assign(prefix);
  if (live_ != 0) {
    auto [from, to] = byGroup_.equal_range(ImportRecordNumber(cache, code, prefix));
    for (auto it = from; it != to;) {
      TNote& n = notes_[it->second];
      const char* text = texts_.data() + n.text;
      const std::string_view noteCode(text);
      const std::string_view notePrefix =
          text + noteCode.size() + 1 + std::strlen(text + noteCode.size() + 1) + 1;
      if (n.live && n.cache == cache && noteCode == code && (cache || notePrefix == prefix)) {
        n.live = false;
        --live_;
      }
      it = n.live ? std::next(it) : byGroup_.erase(it);
    }
  }
  if (known_)
    known_->forget(cache, code, prefix);
  if (!tableRows_)
    return;
  if (cache) {
    if (!forgottenAll_)
      forgottenCaches_.emplace(code);
  } else {
    forgottenWaypoints_.emplace(std::string(code), std::string(prefix));
  }
}

void TKnownRecordNotes::forgetCache(std::string_view code) {
  forget(true, code, {});
}

void TKnownRecordNotes::forgetWaypoints(std::string_view code, std::string_view prefix) {
  forget(false, code, prefix);
}

void TKnownRecordNotes::forgetAllCaches() {
  for (auto it = byGroup_.begin(); it != byGroup_.end();) {
    TNote& n = notes_[it->second];
    if (!n.cache) {
      ++it;
      continue;
    }
    if (n.live) {
      n.live = false;
      --live_;
    }
    it = byGroup_.erase(it);
  }
  if (known_)
    known_->forgetAllCaches();
  forgottenAll_ = tableRows_;
  forgottenCaches_.clear();
}

void TKnownRecordNotes::finish() {
  if (!keeper_)
    return;
  TImportHashKeeper* keeper = keeper_;
  keeper->endImport();
  keeper_ = nullptr;
  if (!keeper->complete()) {
    // A change the keeper could not note: nothing of the table is known to hold any more.
    db_.ExecSQL(std::string("DELETE FROM ") + kImportHashTable);
    return;
  }
  keeper->deleteForgotten(std::vector<std::string>(forgottenCaches_.begin(), forgottenCaches_.end()),
                          std::vector<std::pair<std::string, std::string>>(forgottenWaypoints_.begin(),
                                                                           forgottenWaypoints_.end()),
                          forgottenAll_);
  // In hash order: each row goes at the table's end, and its hash at the end of the index of hashes when the
  // table held none before. Of the notes of one hash the last is the row (it replaced those before it),
  // written unless it was forgotten since.
  std::vector<const TNote*> live;
  live.reserve(notes_.size());
  for (const TNote& n : notes_)
    live.push_back(&n);
  std::sort(live.begin(), live.end(), [](const TNote* a, const TNote* b) {
    const auto ha = static_cast<int64_t>(a->hash), hb = static_cast<int64_t>(b->hash);
    return ha != hb ? ha < hb : a < b;  // of one hash, in the order noted
  });
  size_t kept = 0;
  for (size_t i = 0; i < live.size(); ++i)
    if (live[i]->live && (i + 1 == live.size() || live[i + 1]->hash != live[i]->hash))
      live[kept++] = live[i];
  live.resize(kept);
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
  notes_.clear();
  texts_.clear();
  byGroup_.clear();
  live_ = 0;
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

TKnownRecords::TKnownRecords(TSQLiteDatabase& db, const TImportContext& context, TKnownRecordNotes& notes)
    : db_(db), notes_(notes), context_(contextHash(context)) {
  Skipped() = 0;
  if (!notes.enabled())
    return;
  // One walk of the table (it has no index by context): the rows are gathered first and the maps sized at
  // once, since a pocket query's 40 000 rows inserted one by one rehash a map a dozen times.
  struct TRead {
    uint64_t hash, group;
    TRow row;
  };
  std::vector<TRead> read;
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
    read.push_back(
        {static_cast<uint64_t>(t->FieldAsInteger(0)),
         ImportRecordNumber(row.cache, t->FieldAsView(1), row.cache ? std::string_view() : t->FieldAsView(6)),
         row});
    t->Next();
  }
  t.reset();
  rows_.reserve(read.size());
  byGroup_.reserve(read.size());
  for (const TRead& r : read)
    if (rows_.emplace(r.hash, r.row).second)
      byGroup_.emplace(r.group, r.hash);
  // Every forgetting from now on, this import's own writes' included.
  notes.listen(this);
}

TKnownRecords::~TKnownRecords() {
  notes_.listen(nullptr);
}

void TKnownRecords::forget(bool cache, std::string_view code, std::string_view prefix) {
  auto [from, to] = byGroup_.equal_range(ImportRecordNumber(cache, code, prefix));
  for (auto it = from; it != to; ++it) {
    const auto row = rows_.find(it->second);
    if (row == rows_.end() || row->second.cache != cache)
      continue;
    const char* text = texts_.data() + row->second.text;
    const std::string_view rowCode(text);
    // The prefix comes after the code and the family.
    const char* family = text + rowCode.size() + 1;
    const std::string_view rowPrefix(family + std::strlen(family) + 1);
    if (rowCode == code && (cache || rowPrefix == prefix))
      changed_[it->second] = std::nullopt;
  }
}

void TKnownRecords::forgetAllCaches() {
  for (const auto& [hash, row] : rows_)
    if (row.cache)
      changed_[hash] = std::nullopt;
}

bool TKnownRecords::skip(uint64_t hash, std::string& family) {
  if (!enabled())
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
  if (enabled() && (outcome.plainCache || outcome.plainWaypoint))
    write(hash, outcome, geodate(NowLocal()));
}

void TKnownRecords::write(uint64_t hash, const TStoredOutcome& outcome, const std::string& day) {
  const int64_t query = queryHash();
  notes_.note(hash, outcome, context_, query, day);
  // As the row will read (a day of digits reads back as it was written), for skip: only a row read at the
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
