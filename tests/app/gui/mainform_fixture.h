/*
 * Gives each test a real main window over temporary data and program folders. SetUp points the
 * global paths there before it makes the window, then replaces the window's message boxes;
 * TearDown takes both down in reverse and puts the old paths back.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/gui/mainwindow.h"
#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/env/userio.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// A main window over a temporary data folder, with the message boxes recorded (nothing waits for a click).
class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    savedDataDir_ = DataDir();
    savedProgDir_ = ProgDir();
    DataDir() = (env.root() / "data").string();
    ProgDir() = (env.root() / "prog").string() + "/";
    std::filesystem::create_directories(DataDir());
    std::filesystem::create_directories(ProgDir());
    CurrentDBName() = "harlix";
    form = std::make_unique<TMainForm>();
    messages = std::make_unique<RecordingMessages>();  // after the form: it replaces the form's boxes
  }
  // The window is destroyed before the database is freed, so it can still reach the database while
  // it closes.
  void TearDown() override {
    messages.reset();
    form.reset();
    CacheDBFree();
    SetCmdLineArgs({});
    DataDir() = savedDataDir_;
    ProgDir() = savedProgDir_;
    CurrentDBName() = "harlix";
  }

  std::filesystem::path dataFile(const std::string& name) const {
    return std::filesystem::path(DataDir()) / name;
  }
  std::vector<std::string> errors() const { return messages->named("MyErrorMessage"); }

  TempEnv env;
  TConfigRec cfg;
  // Takes the address of cfg, so it must stay declared after it: members are built in this order
  // and destroyed in reverse.
  ScopedConfigRec scopedCfg{&cfg};
  std::unique_ptr<TMainForm> form;
  std::unique_ptr<RecordingMessages> messages;

 private:
  std::string savedDataDir_, savedProgDir_;
};

}  // namespace hx::test
