/*
 * Remembers a database by its identity number, not its address, so keys can be refused later.
 */
#include "core/geo/geodatabase.h"

#include <stdexcept>

#include "core/db/geodb.h"

namespace hx {

TSQLiteDatabase& GeoDB() {
  if (!CacheDB)
    throw std::logic_error("no cache database is open");
  return *CacheDB;
}

EForeignRecord::EForeignRecord()
    : std::runtime_error("The record belongs to another database: read it again from the one now open") {}

void TDbOrigin::Note() {
  database_ = CacheDB ? CacheDB->Identity() : 0;
}

void TDbOrigin::NoteOf(const TSQLiteTable& table) {
  database_ = table.Database().Identity();
}

void TDbOrigin::Check() const {
  // Origin 0 passes with any database or none; a noted origin also fails once no database is open.
  if (database_ != 0 && (!CacheDB || CacheDB->Identity() != database_))
    throw EForeignRecord();
}

}  // namespace hx
