#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "services/download/downloadservices.h"
#include "services/import/importinfo.h"
#include "tests/support/fixedclock.h"
#include "tests/support/formatsettings_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// A data folder (and program folder for harlixboot.ini) of its own, the open database "harlix", a fixed
// clock and invariant formats, the download services registered with statistics of their own (info).
class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() : clock_(2026, 12, 13, 9, 30) {
    savedDataDir_ = DataDir();
    savedProgDir_ = ProgDir();
    savedDb_ = CurrentDBName();
    savedConfig_ = ConfigRec();
    DataDir() = env_.path("data/x").parent_path().string();
    ProgDir() = env_.path("prog/x").parent_path().string() + "/";
    CurrentDBName() = "harlix";
  }
  ~DownloadTest() override {
    DataDir() = savedDataDir_;
    ProgDir() = savedProgDir_;
    CurrentDBName() = savedDb_;
    ConfigRec() = savedConfig_;
  }

  std::filesystem::path data(const std::string& rel = {}) const {
    return std::filesystem::path(DataDir()) / rel;
  }
  std::filesystem::path writeData(const std::string& rel, const std::string& text) const {
    return env_.writeFile("data/" + rel, text);
  }

  TempEnv env_;
  ClearedProxyEnv proxyEnv_;
  FixedClock clock_;
  ScopedFormatSettings formats_;
  TInfoStats info;
  TDownloadRegistration services_{info};
  std::string savedDataDir_, savedProgDir_, savedDb_;
  TConfigRec savedConfig_;
};

}  // namespace hx::test
