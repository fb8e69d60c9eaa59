#pragma once

// The open cache database as every record module reaches it.

#include <cstdint>
#include <stdexcept>

namespace hx {

class TSQLiteDatabase;
class TSQLiteTable;

// The open cache database; throws std::logic_error when none is open.
TSQLiteDatabase& GeoDB();

// A record's keys used on a database other than the one they were read from: another database's row of the
// same key would be written or read in its place.
class EForeignRecord : public std::runtime_error {
 public:
  EForeignRecord();
};

// Which open cache database a record's keys belong to. A record read before another database was opened and
// used after it must not write the new database's rows of its old keys.
class TDbOrigin {
 public:
  // The keys now belong to the open cache database (none open: they belong to no database in particular).
  void Note();
  // The keys belong to the database the table reads from: a row of a database a script opened itself is not
  // taken for a row of the open cache database.
  void NoteOf(const TSQLiteTable& table);
  void Forget() { database_ = 0; }
  // Throws EForeignRecord when the keys belong to a database that is no longer the open one.
  void Check() const;

 private:
  uint64_t database_ = 0;  // TSQLiteDatabase::Identity, 0 for none
};

}  // namespace hx
