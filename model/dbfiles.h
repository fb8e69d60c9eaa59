#pragma once

// The files of the cache databases in the data folder: <name>.db3 with its companions <name>.imc (listing
// image cache) and <name>.map, and the per-database defaults of dbdef.ini. No windows here.

#include <cstdint>
#include <string>
#include <vector>

namespace hx {

class TSQLiteDatabase;

// DataDir/<name>.db3.
std::string DbFileName(const std::string& name);

// DataDir/<name>.db3 exists.
bool DatabaseExists(const std::string& name);
// A companion file that did not follow its database, and the system's reason.
struct TDbFileFailure {
  std::string from, to, reason;
};
// What moving or copying a database's files did: database is true when the database file went (with its
// journal); a companion that could not follow is in failed and stays where it was (a cut-off copy is
// removed).
struct TDbFilesResult {
  bool database = false;
  std::vector<TDbFileFailure> failed;
};
// Moves the three files of oldName to newName, each on its own (a missing one is skipped). Refuses (database
// false, nothing moved) when newName's database exists or oldName's does not; leftover companions of newName
// without a database are replaced.
TDbFilesResult MoveDbFiles(const std::string& oldName, const std::string& newName);
// Copies the three files; refuses like MoveDbFiles.
TDbFilesResult CopyDbFiles(const std::string& oldName, const std::string& newName);
// Deletes the three files; false when one of them stays.
bool DeleteDbFiles(const std::string& name);

// The status bar's counts of an open database: "caches+waypoints/lists/logs (size)". The three detail counts
// only while the file is smaller than dblimitMb megabytes, as counting a big file takes seconds. Throws
// ESQLiteException when a count fails.
std::string DatabaseCountText(TSQLiteDatabase& db, const std::string& file, int64_t dblimitMb);

// The command that opens Debian's sqlite3 shell on the file in a terminal window (no shell in between).
std::vector<std::string> SqlConsoleCommand(const std::string& dbFile);

// dbdef.ini: the filter set and column set loaded with a database ("Default" when not set). The section is
// the database name before its first ".", so a dated backup copy uses its database's defaults.
std::string GetDefaultFilter(const std::string& dbName);
std::string GetDefaultColumns(const std::string& dbName);

struct TDbDefaults {
  std::string database;
  std::string filter = "Default";
  std::string columns = "Default";
};
// Writes dbdef.ini anew from the rows: a section only for a database whose filter or columns is not
// "Default".
bool WriteDbDefaults(const std::vector<TDbDefaults>& rows);
// One row per database of the data folder without a "." in its name (backup copies are left out).
std::vector<TDbDefaults> ReadDbDefaults();

}  // namespace hx
