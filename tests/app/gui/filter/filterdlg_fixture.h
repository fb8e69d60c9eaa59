/*
 * SetUp moves the global data folder and CacheDB to throwaway ones before it builds the dialog,
 * and TearDown undoes this with the dialog going first. The dialog is built on the member filter,
 * so a test sees what the dialog's own commands did by reading filter.
 */
#pragma once

// A filter dialog over an in-memory database of two caches, a temporary data folder and recorded message
// boxes.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/gui/filter/filterdlg.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "model/geofilter.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace hx::test {

class FilterDlgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    savedDataDir_ = DataDir();
    DataDir() = env.path("data").string();
    std::filesystem::create_directories(DataDir());
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    store("GC1", "Traditional Cache", "Micro");
    store("GC2", "Multi-cache", "Regular");
    filter.LoadDefault();
    dlg = std::make_unique<TFilterDlg>(filter);
  }
  void TearDown() override {
    dlg.reset();
    CacheDB.reset();
    DataDir() = savedDataDir_;
  }
  // Save is given no database, so CacheDB must be open and have its tables before the first call.
  static void store(const std::string& code, const std::string& type, const std::string& size) {
    TGeo g;
    g.SetID(code);
    g.SetDefault();
    g.SetCacheType(type);
    g.SetSize(size);
    g.SetCountry("Czech Republic");
    g.Save();
  }
  // Returning the whole file lets two sets be compared as bytes. A second call with the same name
  // writes the same path again, so keep the returned string, not the file.
  std::string fileOf(TGeoFilter& f, const std::string& name) {
    const std::string path = (env.root() / (name + ".hxf")).string();
    f.SaveToFile(path);
    return ReadFileBytes(path);
  }

  TempEnv env;
  TConfigRec cfg;
  ScopedConfigRec scopedCfg{&cfg};
  RecordingMessages messages;
  TGeoFilter filter;
  std::unique_ptr<TFilterDlg> dlg;

 private:
  std::string savedDataDir_;
};

}  // namespace hx::test
