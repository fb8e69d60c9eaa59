#include "core/db/pagewrites.h"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include "core/db/sqlitewrap.h"

namespace hx {

TOrderedPageWrites::TOrderedPageWrites(TSQLiteDatabase& db, int64_t safetyPages) : db_(db) {
  // 0: spilling is off. Anything else is the size past which the cache spills; this program never sets it,
  // so it is SQLite's default (the cache size), restored as 1.
  if (db_.GetTableValue("PRAGMA cache_spill") == 0)
    return;  // nothing is written before the commit anyway: the boundaries have nothing to order
  // Odd: SQLite also takes the number's low byte as the on-off switch, and a multiple of 256 would turn
  // spilling off, so that the writes below would write nothing.
  db_.ExecSQL("PRAGMA cache_spill=" + std::to_string(std::max<int64_t>(safetyPages, 1) | 1));
  active_ = true;
}

TOrderedPageWrites::~TOrderedPageWrites() {
  try {
    restore();
  } catch (const std::exception&) {
    // Reached only while the work's own failure leaves: that one is reported.
  }
}

void TOrderedPageWrites::restore() {
  if (!active_)
    return;
  active_ = false;
  db_.ExecSQL("PRAGMA cache_spill=1");
}

void TOrderedPageWrites::boundary(int64_t boundBytes) {
  if (!active_)
    return;
  sqlite3* db = db_.DB();
  int used = 0, highest = 0;
  if (sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0) != SQLITE_OK ||
      used <= boundBytes)
    return;
  // SQLite takes the dirty pages in page order. Busy: a lock kept some of them back; they stay dirty, and
  // spill past the safety size if it comes to that.
  const int rc = sqlite3_db_cacheflush(db);
  if (rc != SQLITE_OK && rc != SQLITE_BUSY)
    throw ESQLiteException(std::string("Could not write the database: ") + sqlite3_errstr(rc), rc);
  // Clean again, the pages beyond the cache's size are let go by SQLite itself as they are written.
}

}  // namespace hx
