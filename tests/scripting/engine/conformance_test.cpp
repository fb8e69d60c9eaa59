// Every X.pas of the conformance folder that has an X.out runs through the conformance runner (obj_*: with
// the engine's test classes, cls_*: with the class library); its standard output must equal X.out, its
// messages X.err (absent: none), and its exit code follows from X.err: 1 for a compile error, 2 for a
// run-time error, else 0.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "scripting/engine/pascalrun.h"
#include "tests/scripting/engine/testclasses.h"
#ifdef PSE_HAVE_CLASSES
#include "scripting/engine/classes/classes_lib.h"
#endif

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> programs() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(PSE_CONFORMANCE_DIR)) {
    if (e.path().extension() != ".pas")
      continue;
    fs::path out = e.path();
    out.replace_extension(".out");
    if (fs::exists(out))
      names.push_back(e.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Conformance : public ::testing::TestWithParam<std::string> {};

TEST_P(Conformance, OutputMessagesAndExitCode) {
  fs::path dir(PSE_CONFORMANCE_DIR);
  std::string name = GetParam();
  std::string expectOut = readAll(dir / (name + ".out"));
  fs::path errPath = dir / (name + ".err");
  std::string expectErr = fs::exists(errPath) ? readAll(errPath) : std::string();
  int expectRc = expectErr.find("[Runtime Error]") != std::string::npos ? 2
                 : expectErr.find("[Error]") != std::string::npos       ? 1
                                                                        : 0;
  std::string out, err;
  // obj_* programs get the engine's own test classes, cls_* programs the class library (when it is built).
  std::vector<const pse::Library*> extra;
  if (name.rfind("obj_", 0) == 0)
    extra.push_back(&pse::test::testClassesLibrary());
#ifdef PSE_HAVE_CLASSES
  if (name.rfind("cls_", 0) == 0)
    extra.push_back(&pse::classesLibrary());
#endif
  // The compiler checks its temporaries on the way (an overwritten one fails the compile).
  int rc = pse::RunPascalFile((dir / (name + ".pas")).string(), out, err, false, 0, extra, {}, true);
  EXPECT_EQ(expectOut, out);
  EXPECT_EQ(expectErr, err);
  EXPECT_EQ(expectRc, rc);
}

INSTANTIATE_TEST_SUITE_P(Programs, Conformance, ::testing::ValuesIn(programs()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
