#include "model/dbfiles.h"

#include <filesystem>
#include <system_error>

#include "core/base/appstate.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/util/inifile.h"
#include "core/util/numbers.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

const char* const kExtensions[] = {".db3", ".imc", ".map"};
// The rollback journal a crash in the middle of a transaction leaves beside a database: the next open rolls
// the half-written pages back with it. It belongs to its database wherever that goes, and a journal left
// beside a name would be played into whatever database comes to that name.
const char* const kJournal = ".db3-journal";

fs::path file(const std::string& name, const char* ext) {
  return fs::path(DataDir()) / (name + ext);
}

std::string section(const std::string& dbName) {
  return dbName.substr(0, dbName.find('.'));
}

std::string dbdefFile() {
  return (fs::path(DataDir()) / "dbdef.ini").string();
}

bool refused(const std::string& oldName, const std::string& newName) {
  return oldName.empty() || newName.empty() || oldName == newName || !IsValidFileName(oldName) ||
         !IsValidFileName(newName) || DatabaseExists(newName) || !DatabaseExists(oldName);
}

// Copies a companion as FileCopy does (never through a link at the target), but with the system's reason on
// failure. A cut-off copy, or a leftover of an earlier database of the name, is not left to pass for the
// companion of the new database.
std::error_code copyCompanion(const fs::path& from, const fs::path& to) {
  std::error_code ec, ignored;
  const fs::file_status target = fs::symlink_status(to, ignored);
  if (fs::is_symlink(target))
    fs::remove(to, ignored);
  else if (fs::is_directory(target))
    return std::make_error_code(std::errc::is_a_directory);  // the library would say "Invalid argument"
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec && fs::is_regular_file(fs::symlink_status(to, ignored)))
    fs::remove(to, ignored);
  return ec;
}

}  // namespace

std::string DbFileName(const std::string& name) {
  return file(name, ".db3").string();
}

std::string DatabaseCountText(TSQLiteDatabase& db, const std::string& dbFile, int64_t dblimitMb) {
  TScanCacheScope scan(db);  // each count reads every page of an index of its table once
  std::string text = std::to_string(db.GetTableValue("SELECT count(*) FROM geocache"));
  std::error_code ec;
  const auto size = fs::file_size(dbFile, ec);
  const int64_t bytes = ec ? 0 : static_cast<int64_t>(size);
  if (bytes / 1048576 < dblimitMb) {
    text += "+" + std::to_string(db.GetTableValue("SELECT count(*) FROM waypoint"));
    text += "/" + std::to_string(db.GetTableValue("SELECT count(*) FROM geolist"));
    text += "/" + std::to_string(db.GetTableValue("SELECT count(*) FROM geolog"));
  }
  return text + " (" + FormatByteSize(bytes) + ")";
}

bool DatabaseExists(const std::string& name) {
  std::error_code ec;
  return !name.empty() && fs::exists(file(name, ".db3"), ec);
}

TDbFilesResult MoveDbFiles(const std::string& oldName, const std::string& newName) {
  TDbFilesResult result;
  if (refused(oldName, newName))
    return result;
  for (const char* ext : kExtensions) {
    std::error_code ec;
    if (!fs::exists(file(oldName, ext), ec))
      continue;
    fs::rename(file(oldName, ext), file(newName, ext), ec);
    if (std::string(ext) != ".db3") {
      if (ec)
        result.failed.push_back({file(oldName, ext).string(), file(newName, ext).string(), ec.message()});
      continue;
    }
    if (ec)
      return result;  // the database stays under its old name; its companions too
    if (fs::exists(file(oldName, kJournal), ec))
      fs::rename(file(oldName, kJournal), file(newName, kJournal), ec);
    else
      fs::remove(file(newName, kJournal), ec);
    if (ec) {
      // Never a database apart from its journal: it goes back.
      std::error_code back;
      fs::rename(file(newName, ext), file(oldName, ext), back);
      return result;
    }
    result.database = true;
  }
  return result;
}

TDbFilesResult CopyDbFiles(const std::string& oldName, const std::string& newName) {
  TDbFilesResult result;
  if (refused(oldName, newName))
    return result;
  for (const char* ext : kExtensions) {
    std::error_code ec;
    if (!fs::exists(file(oldName, ext), ec))
      continue;
    if (std::string(ext) != ".db3") {
      ec = copyCompanion(file(oldName, ext), file(newName, ext));
      if (ec)
        result.failed.push_back({file(oldName, ext).string(), file(newName, ext).string(), ec.message()});
      continue;
    }
    bool ok = FileCopy(file(oldName, ext).string(), file(newName, ext).string());
    if (ok) {
      if (fs::exists(file(oldName, kJournal), ec)) {
        ok = FileCopy(file(oldName, kJournal).string(), file(newName, kJournal).string());
      } else {
        fs::remove(file(newName, kJournal), ec);
        ok = !ec;
      }
    }
    if (!ok) {
      // Cut off, or without its journal (which would read half-written pages): no database at all.
      fs::remove(file(newName, ext), ec);
      return result;
    }
    result.database = true;
  }
  return result;
}

bool DeleteDbFiles(const std::string& name) {
  if (!IsValidFileName(name))
    return false;
  bool ok = true;
  for (const char* ext : {kExtensions[0], kJournal, kExtensions[1], kExtensions[2]}) {
    std::error_code ec;
    fs::remove(file(name, ext), ec);
    ok = ok && !ec;  // a file that is not there is no failure
  }
  return ok;
}

std::vector<std::string> SqlConsoleCommand(const std::string& dbFile) {
  return {"x-terminal-emulator", "-e", "sqlite3", dbFile};
}

std::string GetDefaultFilter(const std::string& dbName) {
  return TMemIniFile(dbdefFile()).ReadString(section(dbName), "filter", "Default");
}

std::string GetDefaultColumns(const std::string& dbName) {
  return TMemIniFile(dbdefFile()).ReadString(section(dbName), "columns", "Default");
}

bool WriteDbDefaults(const std::vector<TDbDefaults>& rows) {
  // Written anew, but the old file stays until the new one is whole.
  TMemIniFile ini(dbdefFile(), "");
  for (const TDbDefaults& r : rows) {
    if (r.filter == "Default" && r.columns == "Default")
      continue;
    ini.WriteString(r.database, "filter", r.filter);
    ini.WriteString(r.database, "columns", r.columns);
  }
  return ini.UpdateFile();
}

std::vector<TDbDefaults> ReadDbDefaults() {
  std::vector<std::string> names;
  GetDBList(names);
  std::vector<TDbDefaults> rows;
  for (const std::string& n : names) {
    if (n.find('.') != std::string::npos)
      continue;
    rows.push_back({n, GetDefaultFilter(n), GetDefaultColumns(n)});
  }
  return rows;
}

}  // namespace hx
