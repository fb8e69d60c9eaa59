// The INI, registry, mathematics and XML modules as the script host declares them: what compiles and what
// does not, with the unit SIMPLEXML named or not.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "scripting/host/geoscript.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

class ScriptModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataDir_ = DataDir();
    // Compiling can change the current folder, so it is saved here; TearDown moves back before
    // env_ is destroyed.
    savedCwd_ = fs::current_path();
    DataDir() = env_.root().string();
  }
  void TearDown() override {
    DataDir() = savedDataDir_;
    fs::current_path(savedCwd_);
  }
  // Compiles the script; "" when it compiles, else its first message.
  std::string compile(const std::string& src) {
    // A new script object for each call, so that units and messages of one case cannot affect the
    // next. The file name only gives the source a place; the test writes no such file.
    TGeoScript script;
    if (script.CompileStrings(src, (env_.root() / "t.hxp.pas").string()))
      return "";
    // LastError stands in when the failure left no message in the list.
    return script.MsgCount() > 0 ? script.MsgString(0) : script.LastError;
  }

  test::TempEnv env_;
  TConfigRec cfg_;
  // Must be declared after cfg_, whose address it takes; members are destroyed in reverse order,
  // so the scope ends first.
  ScopedConfigRec cfgScope_{&cfg_};
  std::string savedDataDir_;
  fs::path savedCwd_;
};

// Bad statement and twin share the same variables and frame. If the twin compiles, the failure
// comes from the statement itself and not from a faulty declaration around it.
TEST_F(ScriptModulesTest, WhatCompilesAndItsTwinThatDoesNot) {
  struct Case {
    const char* uses;
    const char* vars;
    const char* bad;                 // does not compile
    const char* reason;              // part of the compiler's message
    const char* good;                // its valid twin
    // Null means the same clause as the bad statement. An empty string could not say that, because
    // it is itself a valid choice: no uses clause.
    const char* goodUses = nullptr;  // when the twin differs in its uses clause
  };
  // The row with "Unknown type" has the same statement twice, so the uses clause alone makes the
  // difference. The unit name appears in several spellings to show that case does not matter.
  const Case cases[] = {
      {"", "R: TRegistry; i: Integer", "i := Ord(R.GetDataType('x'))", "Unknown identifier 'GetDataType'",
       "i := R.GetDataSize('x')"},
      {"", "R: TRegistry; b: Boolean; i: Integer", "b := R.GetKeyInfo(i)", "Unknown identifier 'GetKeyInfo'",
       "b := R.HasSubKeys"},
      {"", "i: Integer", "i := Min(1, 2)", "Unknown identifier 'Min'", "i := Min_Integer(1, 2)"},
      {"", "d: Double", "d := Max(1.5, 2.5)", "Unknown identifier 'Max'", "d := Max_Double(1.5, 2.5)"},
      {"uses SimpleXML;", "X: TJclSimpleXML; s: string", "X.Options := X.Options",
       "Unknown identifier 'Options'", "s := X.IndentString"},
      {"uses SimpleXML;", "E: TJclSimpleXMLElem; s: string", "s := IntToStr(Integer(E.Data))",
       "Unknown identifier 'Data'", "s := E.Value"},
      {"", "X: TJclSimpleXML", "X := TJclSimpleXML.Create", "Unknown type 'TJclSimpleXML'",
       "X := TJclSimpleXML.Create", "uses SimpleXML;"},
      {"uses simplexml;", "X: TJclSimpleXML", "X := TJclSimpleXMLDoc.Create",
       "Unknown identifier 'TJclSimpleXMLDoc'", "X := TJclSimpleXML.Create"},
      {"uses SIMPLEXML;", "X: TJclSimpleXML", "X.Root := 5", "Type mismatch", "X.Root.Name := 'r'"},
      {"", "M: TMemIniFile; s: string", "M.FileName := 'x.ini'", "read-only", "s := M.FileName"},
      {"", "R: TRegIniFile; s: string", "R.FileName := 'x'", "read-only", "s := R.FileName"},
      {"", "R: TRegistry; s: string", "R.CurrentPath := 'x'", "read-only", "s := R.CurrentPath"},
  };
  for (const Case& c : cases) {
    // For the Min row this yields a procedure Test with "var i: Integer;" and the single statement
    // "i := Min(1, 2);".
    auto src = [&](const char* uses, const char* stmt) {
      return std::string(uses) + "\nprocedure Test;\nvar " + c.vars + ";\nbegin\n  " + stmt + ";\nend;\n";
    };
    const std::string why = compile(src(c.uses, c.bad));
    EXPECT_NE("", why) << c.bad;
    // Checking the reason keeps a case from passing on some unrelated error.
    EXPECT_NE(std::string::npos, why.find(c.reason)) << c.bad << " -> " << why;
    EXPECT_EQ("", compile(src(c.goodUses ? c.goodUses : c.uses, c.good))) << c.good;
  }
}

TEST_F(ScriptModulesTest, AllFourModulesRunInOneScript) {
  TGeoScript script;
  // The value travels through the modules in turn: RadToDeg(Pi) is 180, written to the INI object
  // and read back; 180 / 7 is about 25.7, which Ceil makes 26; the registry stores that, the XML
  // element takes it from there, and its text becomes the result.
  const std::string src = R"(uses SimpleXml;
function Run: string;
var Ini: TMemIniFile; Reg: TRegistry; X: TJclSimpleXML;
begin
  Ini := TMemIniFile.Create('run.ini');
  Ini.WriteFloat('Math', 'Deg', RadToDeg(Pi));
  Reg := TRegistry.Create;
  Reg.OpenKey('Software\Harlix\ModulesTest', True);
  Reg.WriteInteger('Ceil', Ceil(Ini.ReadFloat('Math', 'Deg', 0) / 7));
  X := TJclSimpleXML.Create;
  X.Root.Name := 'r';
  X.Root.Items.Add12('ceil', Reg.ReadInteger('Ceil'));
  Result := X.Root.Items.Value('ceil', '-');
  X.Free; Reg.Free; Ini.Free;
end;
)";
  std::string saved = LocalDataDir();
  // Set before the script runs, so that the run uses a local data folder inside the temporary one
  // and not the user's own.
  LocalDataDir() = (env_.root() / "local").string();
  ASSERT_TRUE(script.CompileStrings(src, (env_.root() / "all.hxp.pas").string())) << script.LastError;
  // Compile, prepare and run in this order; the asserts stop the test at the first step that
  // fails.
  ASSERT_TRUE(script.PrepareRun()) << script.LastError;
  EXPECT_EQ("26", script.RunFunction("Run"));
  LocalDataDir() = saved;
}

}  // namespace
}  // namespace hx
