#include "services/import/knownrecords.h"

#include "core/base/configrec.h"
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
  return static_cast<int64_t>(TXmlStreamReader::RawHash(InfoForm().PQName, 1));
}

TKnownRecords::TKnownRecords(TSQLiteDatabase& db, const TImportContext& context)
    : db_(db), context_(contextHash(context)) {
  Skipped() = 0;
  if (!db.DB() || !ColumnExists(db, kImportHashTable, "hash"))
    return;
  enabled_ = true;
  db.AddParamInt(":c", context_);
  auto t = db.GetTable(std::string("SELECT hash FROM ") + kImportHashTable + " WHERE ctx=:c");
  while (!t->Eof()) {
    hashes_.insert(static_cast<uint64_t>(t->FieldAsInteger(0)));
    t->Next();
  }
}

bool TKnownRecords::skip(uint64_t hash, std::string& family) {
  if (!enabled_)
    return false;
  TStoredOutcome row;
  std::string day;
  {
    db_.AddParamInt(":h", static_cast<int64_t>(hash));
    auto t = db_.GetTable(std::string("SELECT id, kind, key, ctx, pqname, family, prefix, logs, listing, day "
                                      "FROM ") +
                          kImportHashTable + " WHERE hash=:h");
    if (t->Eof() || t->FieldAsInteger(3) != context_ || t->FieldAsInteger(4) != queryHash())
      return false;
    row.code = t->FieldAsString(0);
    (t->FieldAsInteger(1) == 0 ? row.plainCache : row.plainWaypoint) = true;
    row.key = t->FieldAsInteger(2);
    row.family = t->FieldAsString(5);
    row.prefix = t->FieldAsString(6);
    row.logs = static_cast<int>(t->FieldAsInteger(7));
    row.listing = t->FieldAsInteger(8) != 0;
    day = t->FieldAsString(9);
  }
  // A waypoint belongs to the cache family before it: under another one it is another waypoint.
  if (row.code.size() < 2 || row.key == 0 || (row.plainWaypoint && row.family != family))
    return false;
  // As the storing of an unchanged row: its update time, and its update date when the day moved on since
  // (which forgets the row: it is noted again).
  const double now = NowLocal();
  const bool cache = row.plainCache;
  TUpdateTimeScope::Write(db_, cache ? TUpdateTimeTable::Cache : TUpdateTimeTable::Waypoint, row.key, now);
  const std::string today = geodate(now);
  if (day != today) {
    db_.AddParamText(":d", today);
    db_.AddParamInt(":k", row.key);
    db_.ExecSQL(std::string("UPDATE ") + (cache ? "geocache" : "waypoint") +
                " SET dtupdate=:d WHERE key=:k AND NOT (typeof(dtupdate)='integer' AND dtupdate IS :d)");
    write(hash, row, today);
  }
  TInfoStats& info = InfoForm();
  info.AddGClist(row.code);
  ++Skipped();
  if (!cache) {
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
  family = row.code.substr(0, 2);
  return true;
}

void TKnownRecords::stored(uint64_t hash, const TStoredOutcome& outcome) {
  if (enabled_ && (outcome.plainCache || outcome.plainWaypoint))
    write(hash, outcome, geodate(NowLocal()));
}

void TKnownRecords::write(uint64_t hash, const TStoredOutcome& outcome, const std::string& day) {
  db_.AddParamInt(":h", static_cast<int64_t>(hash));
  db_.AddParamText(":id", outcome.code);
  db_.AddParamInt(":t", outcome.plainCache ? 0 : 1);
  db_.AddParamInt(":k", outcome.key);
  db_.AddParamInt(":c", context_);
  db_.AddParamInt(":q", queryHash());
  db_.AddParamText(":f", outcome.family);
  db_.AddParamText(":p", outcome.prefix);
  db_.AddParamInt(":l", outcome.logs);
  db_.AddParamInt(":s", outcome.listing ? 1 : 0);
  db_.AddParamText(":d", day);
  db_.ExecSQL(
      std::string("INSERT OR REPLACE INTO ") + kImportHashTable +
      " (hash, id, kind, key, ctx, pqname, family, prefix, logs, listing, day) VALUES (:h, :id, :t, :k, "
      ":c, :q, :f, :p, :l, :s, :d)");
}

}  // namespace hx
