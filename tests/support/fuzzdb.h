#pragma once

// What the harnesses that store into the cache database share: a data folder of the process below the fuzzing
// script's temporary folder, message boxes that answer at once and show nothing, the in-memory cache database
// made once, and the clean-up that empties it after each run.

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/messages.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"

namespace hx::fuzz {

// The error boxes of refused input would flood the fuzzer's output.
class TQuietMessages : public IMessages {
 public:
  int MyShowMessage(const std::string&) override { return mrOk; }
  void MyErrorMessage(const std::string&) override {}
  int MyConfirmMessage(const std::string&) override { return mrNo; }
  int MessBox(const std::string&, const std::string&, unsigned) override { return mrCancel; }
  void ShowLongMessage(const std::string&, const std::string&) override {}
  void ShowHTMLMessage(const std::string&, const std::string&) override {}
  void ShowHTMLMessageSize(const std::string&, const std::string&, int, int) override {}
  bool SaveDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenDlg(const std::string&, const std::string&, const std::string&, std::string&) override {
    return false;
  }
  bool OpenFilesDlg(const std::string&, const std::string&, const std::string&,
                    std::vector<std::string>&) override {
    return false;
  }
  std::string AdvSelectDirectory(const std::string&, const std::string&) override { return {}; }
};

// One data folder for the process (with its "temp"), made on the first call under the given name, and the
// quiet message boxes registered.
inline const std::filesystem::path& DataFolder(const char* name) {
  static const std::filesystem::path root = [name] {
    std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data()))
      std::abort();
    std::filesystem::create_directories(std::filesystem::path(tmpl) / "temp");
    DataDir() = tmpl;
    static TQuietMessages quiet;
    SetService<IMessages>(&quiet);
    return std::filesystem::path(tmpl);
  }();
  return root;
}

// The cache database of the process, made once with its schema. A new connection per run parsed the whole
// schema again on its first statement and prepared every statement anew: a third of a run's time.
inline TSQLiteDatabase& FuzzCacheDB() {
  if (!CacheDB) {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
  }
  return *CacheDB;
}

// Every row the run stored goes, so the next input starts from the empty database as a run on a fresh one
// would (the same input reaches the same code). Tables a run made on the way are emptied as well. The
// statements are SQLite's own, kept for the process: the wrapper's statement cache is emptied by every
// import, and preparing them anew each run cost as much as the rest of the clean-up.
class TTableEmptier {
 public:
  void run(sqlite3* db) {
    if (!version_ || db != db_) {
      db_ = db;
      version_ = prepare("PRAGMA schema_version");
    }
    if (sqlite3_step(version_.get()) != SQLITE_ROW)
      std::abort();
    const std::int64_t version = sqlite3_column_int64(version_.get(), 0);
    sqlite3_reset(version_.get());
    if (version != schemaVersion_) {
      schemaVersion_ = version;
      deletes_.clear();
      for (const std::string& name : tableNames())
        deletes_.push_back(prepare("DELETE FROM \"" + name + "\""));
    }
    // Twice: a delete's trigger may write a row into a table emptied before it.
    for (int pass = 0; pass < 2; ++pass)
      for (const Statement& d : deletes_) {
        if (sqlite3_step(d.get()) != SQLITE_DONE)
          std::abort();
        sqlite3_reset(d.get());
      }
  }

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

  Statement prepare(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
      std::abort();
    return Statement(s);
  }

  // Every table but SQLite's own and the tables a virtual table keeps its rows in (emptied through it).
  std::vector<std::string> tableNames() {
    std::vector<std::string> names, virtuals;
    Statement q = prepare(
        "SELECT name, sql LIKE 'CREATE VIRTUAL TABLE%' FROM sqlite_master WHERE type='table' "
        "AND name NOT LIKE 'sqlite_%' ORDER BY name");
    while (sqlite3_step(q.get()) == SQLITE_ROW) {
      names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.get(), 0)));
      if (sqlite3_column_int(q.get(), 1))
        virtuals.push_back(names.back() + "_");
    }
    std::vector<std::string> out;
    for (const std::string& name : names)
      if (std::none_of(virtuals.begin(), virtuals.end(),
                       [&](const std::string& v) { return name.compare(0, v.size(), v) == 0; }))
        out.push_back(name);
    return out;
  }

  sqlite3* db_ = nullptr;
  Statement version_;
  std::int64_t schemaVersion_ = -1;
  std::vector<Statement> deletes_;
};

// Empties the process's cache database after a run.
inline void EmptyFuzzCacheDB() {
  static TTableEmptier emptier;
  emptier.run(FuzzCacheDB().DB());
}

}  // namespace hx::fuzz
