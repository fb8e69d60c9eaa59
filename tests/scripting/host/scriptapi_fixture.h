#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "scripting/engine/exec.h"
#include "scripting/host/geoscript.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// A data folder with a cache database file built by the schema code as CacheDB, the clock and zone fixed,
// recording doubles of the main window and the messages, and a runner of small scripts.
class ScriptApiTest : public ::testing::Test {
 protected:
  ScriptApiTest() : clock_(2024, 3, 15, 10, 30), zone_("UTC") {
    savedDataDir_ = DataDir();
    savedCwd_ = std::filesystem::current_path();
    data_ = env_.root() / "data";
    std::filesystem::create_directories(data_ / "script");
    DataDir() = data_.string();
    dbPath_ = (data_ / "harlix.db3").string();
    CacheDB = std::make_unique<TSQLiteDatabase>(dbPath_);
    CreateTable(*CacheDB);
    cfg_.gowner = "MyName, Other Me";
  }
  ~ScriptApiTest() override {
    script_.reset();
    CacheDB.reset();
    DataDir() = savedDataDir_;
    std::filesystem::current_path(savedCwd_);
  }

  TSQLiteDatabase& db() { return *CacheDB; }
  std::int64_t value(const std::string& sql) { return db().GetTableValue(sql); }
  std::string text(const std::string& sql) { return db().GetTableString(sql); }
  // What the sqlite3 shell reads from the database file (or another file): rows on lines, columns joined by
  // "|".
  std::string shell(const std::string& sql, const std::string& file = "") {
    const std::string cmd = "sqlite3 '" + (file.empty() ? dbPath_ : file) + "' \"" + sql + "\" 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
      pclose(p);
    }
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }

  // Compiles the script and calls its "function Run: string". The outcome: the result, or "COMPILE: ",
  // "LOAD: " or "ERROR: " followed by the message.
  std::string run(const std::string& source, const std::string& name = "t.pas") {
    script_ = std::make_unique<TGeoScript>();
    if (!script_->CompileStrings(source, (data_ / "script" / name).string()))
      return "COMPILE: " + script_->LastError;
    if (!script_->PrepareRun())
      return "LOAD: " + script_->LastError;
    try {
      return script_->RunFunction("Run");
    } catch (const EScriptAbort&) {
      return "ERROR: " + script_->Exec->lastError().message();
    }
  }
  // A function body "Result := ...;" with its var section, wrapped into a script.
  std::string body(const std::string& vars, const std::string& statements, const std::string& uses = "") {
    return run(uses + "function Run: string;\n" + (vars.empty() ? "" : "var " + vars + ";\n") + "begin\n" +
               statements + "\nend;\nbegin end.");
  }

  TempEnv env_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_{&cfg_};
  FixedClock clock_;
  ScopedTimeZone zone_;
  ScopedFormatSettings format_;
  RecordingMainWindow mainWindow;
  RecordingMessages messages;
  std::filesystem::path data_;
  std::string dbPath_;
  std::unique_ptr<TGeoScript> script_;

 private:
  std::string savedDataDir_;
  std::filesystem::path savedCwd_;
};

}  // namespace hx::test
