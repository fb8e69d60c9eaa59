#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "core/env/startup.h"
#include "tests/support/tempenv.h"

namespace hx::test {

// A temporary HOME and program folder with the environment started on them; the current folder and the
// process-wide folder values come back afterwards.
class EnvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = std::filesystem::current_path();
    prog_ = env_.root() / "prog";
    std::filesystem::create_directories(prog_);
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    ProgDir().clear();
    DataDir().clear();
    LocalDataDir().clear();
    CommonDataDir().clear();
  }
  void start() { InitEnvironment(prog_.string()); }
  std::filesystem::path data() const { return DataDir(); }
  void write(const std::filesystem::path& p, const std::string& content = "x") {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  TempEnv env_;
  std::filesystem::path prog_;
  std::filesystem::path cwd_;
};

}  // namespace hx::test
