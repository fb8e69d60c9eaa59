/*
 * Lets a test watch and steer column scripts with no script engine behind them. The host hands out
 * scripts that write into its one log and call its one visual function, so a test may set or
 * replace that function after a script was made. ColumnEnv points DataDir at a temporary folder,
 * where the script files are written before they are compiled.
 */
#pragma once

// A script host double for column scripts: each script compiles when its file does not hold "syntax error",
// records every call, and answers PluginVisual through a function the test sets.

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/appstate.h"
#include "core/base/scriptservices.h"
#include "tests/support/doubles.h"
#include "tests/support/tempenv.h"

namespace hx::test {

class FakeGeoScript;
using VisualFn = std::function<std::string(FakeGeoScript& script, const std::string& value)>;

class FakeGeoScript : public IGeoScript {
 public:
  FakeGeoScript(std::vector<std::string>& log, const VisualFn& visual) : log_(log), visual_(visual) {}

  std::map<std::string, std::string> strings;
  std::map<std::string, int> ints;
  void* column = nullptr;

  void Cleanup() override { log_.push_back("Cleanup"); }
  bool Compile(const std::string& fileName) override {
    // Logged before the file is opened, so an attempt on a missing file shows in the log too.
    log_.push_back("Compile(" + fileName + ")");
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
      return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find("syntax error") == std::string::npos;
  }
  bool PrepareRun() override {
    log_.push_back("PrepareRun");
    return true;
  }
  // Variables go to the maps and leave no line in the log; reading a name never set gives an empty
  // string or 0.
  void SetStringVariable(const std::string& v, const std::string& value) override { strings[v] = value; }
  void SetIntegerVariable(const std::string& v, int value) override { ints[v] = value; }
  std::string GetStringVariable(const std::string& v) override { return strings[v]; }
  int GetIntegerVariable(const std::string& v) override { return ints[v]; }
  void SetPointerToData(const std::string& v, void* field, const std::string& typeName) override {
    log_.push_back("SetPointerToData(" + v + "," + typeName + ")");
    // The argument is the address of a pointer variable, so one level is read to keep the object
    // it points to.
    column = *static_cast<void**>(field);
  }
  std::string RunSilentFunctionString(const std::string& fn, const std::string& value) override {
    log_.push_back(fn + "(" + value + ")");
    return visual_ ? visual_(*this, value) : value;
  }

 private:
  // Both refer to members of the host, which must outlive its scripts.
  std::vector<std::string>& log_;
  const VisualFn& visual_;
};

class FakeScriptHost : public RecordingScriptServices {
 public:
  std::vector<std::string> log;
  VisualFn visual;
  int created = 0;

  std::unique_ptr<IGeoScript> NewGeoScript() override {
    ++created;
    return std::make_unique<FakeGeoScript>(log, visual);
  }
  int count(const std::string& prefix) const {
    int n = 0;
    // Matches at the start of a line only.
    for (const auto& l : log)
      n += l.rfind(prefix, 0) == 0;
    return n;
  }
};

// A temporary data folder with a script folder, set as DataDir for the life of the object.
class ColumnEnv {
 public:
  ColumnEnv() : saved_(DataDir()) {
    DataDir() = env_.path("data").string();
    std::filesystem::create_directories(scriptDir());
  }
  // The body runs before the members are destroyed, so DataDir is restored before the temporary
  // folder's object goes.
  ~ColumnEnv() { DataDir() = saved_; }
  std::filesystem::path dataDir() const { return DataDir(); }
  std::filesystem::path scriptDir() const { return std::filesystem::path(DataDir()) / "script"; }
  std::filesystem::path write(const std::string& relative, const std::string& content) const {
    return env_.writeFile("data/" + relative, content);
  }
  const TempEnv& env() const { return env_; }

 private:
  TempEnv env_;
  std::string saved_;
};

}  // namespace hx::test
