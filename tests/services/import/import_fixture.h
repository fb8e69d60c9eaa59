#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "tests/support/doubles.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// A fresh cache database built by the schema code, the data folder in a temporary HOME, clock and zone fixed,
// recording doubles of the busy service, the message boxes and the main window, and a cleared result window.
class ImportTest : public ::testing::Test {
 protected:
  ImportTest() : clock_(2024, 3, 15, 10, 30), zone_("Europe/Prague") {
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    savedDataDir_ = DataDir();
    DataDir() = env_.path("data").string();
    std::filesystem::create_directories(DataDir() + "/temp");
    config_.gowner = "MyName";
    CacheDB->SetOnQuery([this](TSQLiteDatabase&, const std::string& sql) {
      if (sql.rfind("Parameter:", 0) != 0)
        statements.push_back(sql);
    });
    InfoForm().Clear();
    InfoDialogShower() = nullptr;
  }
  ~ImportTest() override {
    CacheDB.reset();
    DataDir() = savedDataDir_;
    InfoForm().Clear();
    InfoDialogShower() = nullptr;
  }

  TSQLiteDatabase& db() { return *CacheDB; }
  int64_t value(const std::string& sql) { return db().GetTableValue(sql); }
  std::string text(const std::string& sql) { return db().GetTableString(sql); }
  // Imports bytes as a file of that name (in the temporary folder) through ImportFile.
  std::filesystem::path importText(const std::string& name, const std::string& content) {
    auto p = env_.writeFile("in/" + name, content);
    ImportFile(p.string());
    return p;
  }
  // The warning lines of the result window, in order.
  static std::vector<std::string> warningLines() {
    std::vector<std::string> out;
    for (const auto& l : InfoForm().FileList)
      if (l.rfind("#", 0) == 0)
        out.push_back(l);
    return out;
  }
  std::filesystem::path fixture(const std::string& name) {
    return SourceDir() / "tests/fixtures/gpsbabel" / name;
  }
  std::string tags(const std::string& code, const std::string& category) {
    TGeo g;
    g.SetID(code);
    return g.TagValues(category);
  }
  // Every value of the tables an import writes, with its storage class, in key order.
  std::string storedRows() {
    std::string out;
    for (const char* table :
         {"geocache", "geolist", "geolog", "waypoint", "geotag", "geotagcategory", "geotagvalue"}) {
      auto t = db().GetTable(std::string("SELECT * FROM ") + table + " ORDER BY key");
      for (; !t->Eof(); t->Next()) {
        out += table;
        for (unsigned c = 0; c < t->ColCount(); ++c)
          out += "|" +
                 std::to_string(t->FieldIsNull(c)      ? 0
                                : t->FieldIsInteger(c) ? 1
                                : t->FieldIsText(c)    ? 2
                                                       : 3) +
                 t->FieldAsBlobText(c);
        out += "\n";
      }
    }
    return out;
  }
  // Statements that wrote to a table since the last call.
  int writesTo(const std::string& table) {
    int n = 0;
    for (const auto& s : statements)
      if ((s.rfind("INSERT", 0) == 0 || s.rfind("UPDATE", 0) == 0 || s.rfind("REPLACE", 0) == 0 ||
           s.rfind("DELETE", 0) == 0) &&
          s.find(" " + table) != std::string::npos)
        ++n;
    statements.clear();
    return n;
  }

  TempEnv env_;
  FixedClock clock_;
  ScopedTimeZone zone_;
  ScopedFormatSettings format_;
  TConfigRec config_;
  ScopedConfigRec configScope_{&config_};
  RecordingBusy busy;
  RecordingMessages messages;
  RecordingMainWindow mainWindow;
  RecordingListingServices listing;
  std::vector<std::string> statements;

 private:
  std::string savedDataDir_;
};

}  // namespace hx::test
