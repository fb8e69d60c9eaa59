#include "scripting/host/geoscript.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/appstate.h"
#include "core/base/configrec.h"
#include "core/base/importservices.h"
#include "core/env/userio.h"
#include "core/geo/geo.h"
#include "core/net/http.h"
#include "model/geocol.h"
#include "scripting/engine/library.h"
#include "scripting/host/encryptedscripts.h"
#include "scripting/host/scriptconsole.h"
#include "tests/support/doubles.h"
#include "tests/support/serviceslot.h"
#include "tests/support/tempenv.h"

namespace hx {
namespace {

namespace fs = std::filesystem;
using test::RecordingMessages;

std::string readText(const fs::path& p) {
  return test::ReadFileBytes(p);
}

// A data folder made from the fixture tree, so that the tests may create option files in it.
class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDataDir_ = DataDir();
    savedCwd_ = fs::current_path();
    data_ = env_.root() / "data";
    fs::copy(test::SourceDir() / "tests/scripting/host/fixtures/data", data_, fs::copy_options::recursive);
    DataDir() = data_.string();
  }
  void TearDown() override {
    SetCmdLineArgs({});
    DataDir() = savedDataDir_;
    fs::current_path(savedCwd_);  // a compile makes the data folder current
  }
  fs::path pkg(const std::string& name) const { return data_ / "script" / "pkg" / name; }

  // Runs the compile test on a script of the package folder; the report's text in report.
  int compileTest(const std::string& script, std::string& report) {
    const fs::path out = env_.root() / "report.txt";
    fs::remove(out);
    SetCmdLineArgs({"-c=" + pkg(script).string(), "/R=" + out.string()});
    const int code = CompileTest();
    report = fs::exists(out) ? readText(out) : "(no report)";
    return code;
  }

  test::TempEnv env_;
  TConfigRec cfg_;
  ScopedConfigRec cfgScope_{&cfg_};
  fs::path data_;
  std::string savedDataDir_;
  fs::path savedCwd_;
};

TEST_F(ScriptHostTest, CompileTestExitCodesAndReports) {
  struct Case {
    std::string script;
    int code;
    std::string report;  // exact, or (when starting with "~") a part of it
  };
  const Case cases[] = {
      {"ok.hxp.pas", 0, "OK!\r\n"},
      {"onlydefault.hxp.pas", 0, "OK!\r\n"},
      {"missinginc.hxp.pas", 0, "[Warn] Not found: nowhere.inc\r\nOK!\r\n"},
      {"syntax.hxp.pas", 1, "~[Error] " + pkg("syntax.hxp.pas").string() + "(3:"},
      {"newver.hxp.pas", 1, "~You are using old Harlix version! Found: "},
      {"badheader.hxp.pas", 1, "~PLUGINCAPTION Function header does not match.\r\n"},
      {"badvar.hxe.pas", 1, "~EXPORTBEFORE Function header does not match.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string report;
    EXPECT_EQ(c.code, compileTest(c.script, report));
    if (c.report[0] == '~')
      EXPECT_NE(std::string::npos, report.find(c.report.substr(1))) << report;
    else
      EXPECT_EQ(c.report, report);
  }
  // A newer version than the program's is the only error.
  std::string report;
  compileTest("newver.hxp.pas", report);
  EXPECT_EQ(1, std::count(report.begin(), report.end(), '\n')) << report;
}

TEST_F(ScriptHostTest, VersionDirectiveComparesWithTheProgramsVersion) {
  TGeoScript script;
  const std::string body = "\nfunction PluginCaption: string; begin Result := 'x'; end;";
  EXPECT_TRUE(script.CompileStrings("{$V " + GetFileVer() + "}" + body, pkg("same.hxp.pas").string()))
      << script.LastError;
  EXPECT_TRUE(script.CompileStrings("{$v 0.0.9}" + body, pkg("older.hxp.pas").string())) << script.LastError;
  EXPECT_FALSE(script.CompileStrings("{$V " + GetFileVer() + ".1}" + body, pkg("newer.hxp.pas").string()));
  ASSERT_EQ(1, script.MsgCount());
  EXPECT_NE(std::string::npos, script.LastError.find("You are using old Harlix version! Found: " +
                                                     GetFileVer() + ", Required: " + GetFileVer() + ".1"))
      << script.LastError;
}

TEST_F(ScriptHostTest, ApiVersionSettingDecidesGCliveRestAndItsDefine) {
  const std::string src =
      "function PluginCaption: string; var r: string; begin GCliveRest('GET', '/x', '', '', r); Result := r; "
      "end;\n"
      "{$IFDEF GCAPI_1} procedure PluginStart; begin end; {$ENDIF}";
  TGeoScript script;
  cfg_.gclivever = 1;
  ASSERT_TRUE(script.CompileStrings(src, pkg("gc.hxp.pas").string())) << script.LastError;
  ASSERT_TRUE(script.PrepareRun());
  EXPECT_TRUE(script.Exec->findProc("PluginStart") >= 0);
  cfg_.gclivever = 2;
  EXPECT_FALSE(script.CompileStrings(src, pkg("gc.hxp.pas").string()));
  EXPECT_NE(std::string::npos, script.LastError.find("GCliveRest")) << script.LastError;
  // The rest of the Geocaching API does not depend on the setting.
  const std::string rest =
      "procedure PluginWork; var r: string; p: TGCLSearch; begin GCliveCall(1, 'f', '', '', r); "
      "GcLiveGetLogs('GC1', 5, False, True); GcLiveUpdateStatus('GC1'); GcLiveUpdateListing('GC1', True); "
      "GcLiveUpdateListing2('GC1', 2); GCLiveGetListing(p); GCLiveGetUserLogs('me'); "
      "GCLiveUpdateUserLogs('me'); "
      "r := GCLiveExistsGC('GC1') + GCLiveSelectBookmark + GCLiveGetBookmark('g'); "
      "GCLiveAddToBookmark('GC1', 'g'); "
      "GCLiveLoadBookmark('g'); GCLiveImportBookmark('g'); end;";
  for (int version : {1, 2}) {
    cfg_.gclivever = version;
    EXPECT_TRUE(script.CompileStrings(rest, pkg("gc.hxp.pas").string()))
        << version << ": " << script.LastError;
  }
}

TEST_F(ScriptHostTest, CompileTestOfAMissingFileAndWithoutReport) {
  SetCmdLineArgs({"-c=" + pkg("nosuch.hxp.pas").string(), "-r=" + (env_.root() / "r.txt").string()});
  EXPECT_EQ(2, CompileTest());
  EXPECT_FALSE(fs::exists(env_.root() / "r.txt"));
  SetCmdLineArgs({"-c=" + pkg("syntax.hxp.pas").string()});
  EXPECT_EQ(1, CompileTest());
  // A report that cannot be written is said on the error output.
  const std::string bad = (env_.root() / "no" / "such" / "r.txt").string();
  SetCmdLineArgs({"-c=" + pkg("ok.hxp.pas").string(), "-r=" + bad});
  testing::internal::CaptureStderr();
  EXPECT_EQ(0, CompileTest());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, err.find(bad)) << err;
}

TEST_F(ScriptHostTest, CompileTestTakesTheDataFolderAboveTheScriptFolder) {
  DataDir() = (env_.root() / "elsewhere").string();
  std::string report;
  EXPECT_EQ(0, compileTest("ok.hxp.pas", report)) << report;
  EXPECT_EQ(data_.string(), DataDir());
  // -d wins over the script's place.
  SetCmdLineArgs({"-c=" + pkg("ok.hxp.pas").string(), "-d=" + (env_.root() / "other").string()});
  EXPECT_EQ(1, CompileTest());  // the lib unit is not found from that data folder
  EXPECT_EQ((env_.root() / "other").string(), DataDir());
}

TEST_F(ScriptHostTest, UnitsIncludesAndOptionFilesJoinTheScript) {
  RecordingMessages boxes;
  TGeoScript script;
  ASSERT_TRUE(script.Compile(pkg("ok.hxp.pas").string())) << script.LastError;
  ASSERT_TRUE(script.PrepareRun()) << script.LastError;
  // The user's colour wins over the default, the default's new option is added.
  EXPECT_EQ("Hello red 10 part shared", script.RunFunction("PluginCaption"));
  EXPECT_EQ("", script.RunFunction("NoSuchFunction"));
  // The user's option file is read, never rewritten.
  EXPECT_NE(std::string::npos, readText(pkg("settings.config.pas")).find("Old"));

  // With only the default file, the user's file is made from it beside it.
  ASSERT_FALSE(fs::exists(pkg("fresh.config.pas")));
  ASSERT_TRUE(script.Compile(pkg("onlydefault.hxp.pas").string())) << script.LastError;
  ASSERT_TRUE(script.PrepareRun());
  EXPECT_EQ("fast", script.RunFunction("PluginCaption"));
  EXPECT_EQ(readText(pkg("fresh.default.pas")), readText(pkg("fresh.config.pas")));
  EXPECT_TRUE(boxes.calls.empty());
}

TEST_F(ScriptHostTest, UnitNamesResolveOnACaseSensitiveFileSystem) {
  // The compiler asks for MYUNIT; the file is MyUnit.pas. An include written in other letter case is found
  // too.
  TGeoScript script;
  ASSERT_TRUE(
      script.CompileStrings("uses myunit;\n{$I INC/PART.INC}\nfunction PluginCaption: string;\n"
                            "begin Result := Greeting(PartText); end;",
                            pkg("mixed.hxp.pas").string()))
      << script.LastError;
  ASSERT_TRUE(script.PrepareRun());
  EXPECT_EQ("Hello part", script.RunFunction("PluginCaption"));

  EXPECT_FALSE(script.CompileStrings("uses NoSuchUnit;", pkg("x.hxp.pas").string()));
  EXPECT_FALSE(script.LastError.empty());
}

TEST_F(ScriptHostTest, AnEncryptedIncludeIsReadAndADamagedOneIsNamed) {
  test::RestoreServiceSlot<IScriptDecrypt> restore;
  RegisterScriptDecrypt();
  std::string enc = ScriptEncrypt("function PartText: string; begin Result := 'secret part'; end;", "pw");
  std::ofstream(pkg("enc.inc"), std::ios::binary) << enc;
  const std::string src = "{$I enc.inc}\nfunction PluginCaption: string;\nbegin Result := PartText; end;";
  TGeoScript script;
  ASSERT_TRUE(script.CompileStrings(src, pkg("crypt.hxp.pas").string())) << script.LastError;
  ASSERT_TRUE(script.PrepareRun());
  EXPECT_EQ("secret part", script.RunFunction("PluginCaption"));

  enc.replace(enc.size() - 12, 8, 8, '\0');
  std::ofstream(pkg("enc.inc"), std::ios::binary) << enc;
  EXPECT_FALSE(script.CompileStrings(src, pkg("crypt.hxp.pas").string()));
  EXPECT_NE(std::string::npos, script.LastError.find("Include file '" + pkg("enc.inc").string() + "'"))
      << script.LastError;
}

TEST_F(ScriptHostTest, MissingFileAndScriptDebuggingListing) {
  TGeoScript script;
  EXPECT_FALSE(script.Compile((data_ / "none.hxp.pas").string()));
  EXPECT_EQ("File does not exist: " + (data_ / "none.hxp.pas").string(), script.LastError);

  cfg_.scriptdebug = true;
  ASSERT_TRUE(script.CompileStrings("function PluginCaption: string; begin Result := 'a'; end;",
                                    (data_ / "a.hxp.pas").string()));
  EXPECT_FALSE(readText(data_ / "temp" / "a.hxp.pas.txt").empty());
  // With debugging on, found includes are logged too.
  ASSERT_TRUE(script.Compile(pkg("ok.hxp.pas").string()));
  ASSERT_FALSE(script.IncludeLog.empty());
  EXPECT_EQ("[Info] Included: " + pkg("inc/part.inc").string(), script.IncludeLog[0]);
}

// The console window as the host writes to it.
class RecordingConsole : public IScriptConsole {
 public:
  bool Exists() override { return true; }
  bool HasText() override { return !lines.empty(); }
  void AddLine(const std::string& line) override { lines.push_back(line); }
  void SetCriticalError() override { critical = true; }
  void RepaintStatus() override { ++repaints; }
  std::vector<std::string> lines;
  bool critical = false;
  int repaints = 0;
  ScopedService<IScriptConsole> scope{this};
};

TEST_F(ScriptHostTest, CompileMessagesAndConsoleCallsGoToTheConsole) {
  RecordingConsole console;
  TGeoScript script;
  ASSERT_TRUE(script.CompileStrings("procedure PluginWork; begin end;", pkg("quiet.hxp.pas").string()));
  EXPECT_TRUE(console.lines.empty());  // nothing to say
  EXPECT_TRUE(script.Compile(pkg("missinginc.hxp.pas").string()));
  EXPECT_FALSE(script.Compile(pkg("syntax.hxp.pas").string()));
  ASSERT_EQ(5u, console.lines.size());
  EXPECT_EQ(0u, console.lines[0].find("~~~ "));
  EXPECT_EQ("[Warn] Not found: nowhere.inc", console.lines[1]);
  EXPECT_EQ("", console.lines[2]);  // a blank line before each further block
  EXPECT_EQ(" " + pkg("syntax.hxp.pas").string() + " ~~~",
            console.lines[3].substr(console.lines[3].size() - pkg("syntax.hxp.pas").string().size() - 5));
  EXPECT_EQ(0u, console.lines[4].find("[Error] "));
  EXPECT_TRUE(console.critical);
  EXPECT_EQ(script.LastError, console.lines[4]);

  console.lines.clear();
  console.critical = false;
  ASSERT_TRUE(
      script.CompileStrings("procedure PluginWork; begin ConsoleInfo('note'); ConsoleError('bad'); end;",
                            pkg("talk.hxp.pas").string()));
  ASSERT_TRUE(script.PrepareRun());
  script.RunProcedure("PluginWork");
  ASSERT_EQ(5u, console.lines.size());
  EXPECT_EQ("[Info] note", console.lines[1]);
  EXPECT_EQ("", console.lines[2]);
  EXPECT_EQ("[Error] bad", console.lines[4]);
  EXPECT_TRUE(console.critical);
}

// ---- running ----

class ScriptRunTest : public ScriptHostTest {
 protected:
  bool load(const std::string& source, const std::string& name = "run.hxp.pas") {
    if (!script_.CompileStrings(source, (data_ / name).string()))
      return false;
    return script_.PrepareRun();
  }
  RecordingMessages boxes_;
  TGeoScript script_;
};

TEST_F(ScriptRunTest, RuntimeErrorShowsOneBoxAndEndsTheOperationSilently) {
  ASSERT_TRUE(load(R"(
var Calls: Integer;
function ExportBefore(s: string): string;
var a: array of Integer;
begin
  Calls := Calls + 1;
  Result := IntToStr(a[5]);
end;
function Fine: string; begin Result := 'fine'; end;
)")) << script_.LastError;
  EXPECT_THROW(script_.RunFunctionString("ExportBefore", "x"), EScriptAbort);
  ASSERT_EQ(1u, boxes_.calls.size());
  const std::string& box = boxes_.calls[0];
  EXPECT_EQ(0u, box.find("MyErrorMessage([Script Runtime Error]: run.hxp.pas\r\n")) << box;
  EXPECT_NE(std::string::npos, box.find("\r\nRoutine: ExportBefore, line 7")) << box;

  // The instance stays usable; the silent form swallows the error and shows nothing.
  EXPECT_EQ("fine", script_.RunFunction("Fine"));
  EXPECT_EQ("in", script_.RunSilentFunctionString("ExportBefore", "in"));
  EXPECT_EQ(1u, boxes_.calls.size());
  EXPECT_EQ(2, script_.GetIntegerVariable("Calls"));
}

TEST_F(ScriptRunTest, AnErrorInAHostRoutineNamesItAndTheScriptRoutineAndLineThatCalledIt) {
  ASSERT_TRUE(load(R"(
function Twice(s: string): Integer;
begin
  Result := 2 * StrToInt(s);
end;
function ExportBefore(s: string): string;
begin
  Result := IntToStr(Twice(s));
end;
)")) << script_.LastError;
  EXPECT_THROW(script_.RunFunctionString("ExportBefore", "x"), EScriptAbort);
  ASSERT_EQ(1u, boxes_.calls.size());
  const std::string& box = boxes_.calls[0];
  EXPECT_NE(std::string::npos, box.find("'x' is not a valid integer value")) << box;
  EXPECT_NE(std::string::npos, box.find("\r\nRoutine: External: STRTOINT function StrToInt")) << box;
  EXPECT_NE(std::string::npos, box.find(", in Twice, line 4)")) << box;
}

TEST_F(ScriptRunTest, MissingEntryPointsAreNotCalled) {
  ASSERT_TRUE(load("procedure Other; begin end;"));
  EXPECT_EQ("", script_.RunFunction("PluginCaption"));
  EXPECT_EQ("", script_.RunFunctionString("ExportBefore", "v"));
  EXPECT_EQ("v", script_.RunFunctionStringEx("ExportBefore", "v"));
  EXPECT_EQ("v", script_.RunSilentFunctionString("PluginVisual", "v"));
  EXPECT_FALSE(script_.RunFunctionBool("StartupRun"));
  script_.RunProcedure("PluginWork");
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(ScriptRunTest, GeoAbortEndsTheCallAtTheNextLineAndEveryLaterCall) {
  ASSERT_TRUE(load(R"(
var Before, After, Later: Integer;
procedure PluginWork;
begin
  Before := 1;
  GeoAbort;
  After := 1;
end;
procedure PluginStop;
begin
  Later := 1;
end;
function StartupRun: Boolean; begin Result := True; end;
)"));
  script_.RunProcedure("PluginWork");
  EXPECT_EQ(1, script_.GetIntegerVariable("Before"));
  EXPECT_EQ(0, script_.GetIntegerVariable("After"));
  script_.RunProcedure("PluginStop");
  EXPECT_EQ(0, script_.GetIntegerVariable("Later"));
  EXPECT_FALSE(script_.RunFunctionBool("StartupRun"));
  EXPECT_TRUE(boxes_.calls.empty());
  // A new compile clears the flag.
  ASSERT_TRUE(load("function StartupRun: Boolean; begin Result := True; end;"));
  EXPECT_TRUE(script_.RunFunctionBool("StartupRun"));
}

TEST_F(ScriptRunTest, HostFunctionsReachTheProgramsRoutines) {
  ASSERT_TRUE(load(R"(
function Calc: string;
var s, n, e: string; x, y, az: Extended;
begin
  s := 'N 50 05.000 E 014 25.000';
  if ParseWgsStr(s, x, y) then
    Result := FormatFloat('0.000', x) + ' ' + FormatFloat('0.000', y);
  Result := Result + '|' + FormatFloat('0.00', Frac(2.75)) + '|' + Rot13('abc') + '|' + IntToStr(Ord(IsvalidGC('GC12345')));
  Result := Result + '|' + ReplaceString('a-b-c', '-', '+') + '|' + RegexExtract('[0-9]+', 'ab123cd');
  Result := Result + '|' + IntToStr(Ord(CompareVer('1.10', '1.9'))) + '|' + fltostr(strtofl('2.5'));
  PointDistanceEx(50, 14, 50, 15, az);
  Result := Result + '|' + IntToStr(Round(az));
end;
)")) << script_.LastError;
  EXPECT_EQ("50.083 14.417|0.75|nop|1|a+b+c|123|1|2.5|90", script_.RunFunction("Calc"));
}

// srtmElevation(x = latitude, y = longitude, folder) reads the folder's tile; offline a missing one stays
// missing.
TEST_F(ScriptRunTest, SrtmElevationReadsTheTileOfTheFolder) {
  std::string tile;
  for (int i = 0; i < 1201 * 1201; ++i)
    tile += std::string("\x01\x41", 2);  // 321 m everywhere
  fs::create_directories(data_ / "tiles");
  std::ofstream(data_ / "tiles" / "N50E014.hgt", std::ios::binary) << tile;
  cfg_.NoDown = true;
  const std::string dir = (data_ / "tiles").string() + "/";
  auto at = [&](const std::string& xy) { return "IntToStr(srtmElevation(" + xy + ", '" + dir + "'))"; };
  ASSERT_TRUE(load("function Calc: string;\nbegin\n  Result := " + at("50.5, 14.5") + " + '|' + " +
                   at("0, 0") + " + '|' + " + at("14.5, 50.5") + ";\nend;\n"))
      << script_.LastError;
  EXPECT_EQ("321|-9000|-32768", script_.RunFunction("Calc"));
}

TEST_F(ScriptRunTest, CoordinateFunctionsPassOutParameters) {
  ASSERT_TRUE(load(R"(
function Calc: string;
var n, e, lat, lon, px, py: Extended; zone: Integer; band: Char;
begin
  WGStoUTM(50.0, 14.5, False, n, e, zone, band);
  UTMtoWGS(n, e, zone, band, lat, lon);
  PointProject(50, 14, 90, 10, px, py);
  Result := IntToStr(zone) + band + ' ' + FormatFloat('0.00000', lat) + ' ' + FormatFloat('0.00000', lon) + ' ' +
    FormatFloat('0.0', PointDistance(50, 14, px, py)) + ' ' + FormatFloat('0', PointAzimuth(50, 14, 51, 14));
end;
)")) << script_.LastError;
  EXPECT_EQ("33U 50.00000 14.50000 10.0 0", script_.RunFunction("Calc"));
}

TEST_F(ScriptRunTest, CodecFunctionsKeepTheirOldSemantics) {
  ASSERT_TRUE(load(R"(
function Calc: string;
var v, w: string;
begin
  v := ' one ; two;three';
  Result := '[' + Fetch(v, ';') + '][' + v + ']';
  w := 'a;b';
  Result := Result + '[' + FetchBin(w, ';') + '][' + w + ']';
  w := 'none';
  Result := Result + '[' + FetchBin(w, ';') + '][' + w + ']';
  Result := Result + QuoteStr('it''s', '''') + EncodeUrlElement('a b&c/ü') + StrToHex(MD5('abc')) + IntToStr(Crc32('abc'));
end;
)")) << script_.LastError;
  EXPECT_EQ("[one][two;three][a][b][none][]'it''s'a%20b%26c%2F%C3%BC900150983cd24fb0d6963f7d28e17f72" +
                std::to_string(static_cast<int32_t>(0x352441C2u)),
            script_.RunFunction("Calc"));
}

TEST_F(ScriptRunTest, MainWindowFunctionsWithoutTheirOwnerFailClearlyAtTheCall) {
  ASSERT_TRUE(
      load("procedure PluginWork; begin GeoExport('a', 'b'); end; procedure PluginStop; begin GeoListClear; "
           "end;"))
      << script_.LastError;
  EXPECT_THROW(script_.RunProcedure("PluginWork"), EScriptAbort);
  EXPECT_THROW(script_.RunProcedure("PluginStop"), EScriptAbort);
  ASSERT_EQ(2u, boxes_.calls.size());
  EXPECT_NE(std::string::npos, boxes_.calls[0].find("GeoExport: there is no main window")) << boxes_.calls[0];
  EXPECT_NE(std::string::npos, boxes_.calls[1].find("ListClear: there is no main window")) << boxes_.calls[1];
}

// A module of test routines at the end of the registration order: an HTTP answer arriving, a script that
// runs another script (as GeoCallHXP does).
std::string nestedSource;
int nestedRuns = 0;

const pse::Library& testModule() {
  static pse::Library* lib = [] {
    auto* l = new pse::Library("HOSTTEST");
    l->dependsOn(pse::systemLibrary());
    l->addRoutine(
        "procedure SetHttpTotal(v: Integer)", +[](pse::Exec&, pse::Slot* f, void*) {
          HttpTotalCount = f[0].i;
          HttpVarsChanged = true;
        });
    l->addRoutine(
        "procedure RunNested", +[](pse::Exec& ex, pse::Slot*, void*) {
          ++nestedRuns;
          TGeoScript inner;
          inner.scriptParent = ScriptOf(ex)->scriptfullname;
          if (inner.CompileStrings(nestedSource, ScriptOf(ex)->scriptfullname) && inner.PrepareRun())
            inner.RunProcedure("PluginWork");
        });
    l->freeze();
    return l;
  }();
  return *lib;
}

class ScriptModuleTest : public ScriptRunTest {
 protected:
  void SetUp() override {
    ScriptRunTest::SetUp();
    RegisterScriptModule({"hosttest", 100000, &testModule()});
  }
  void TearDown() override {
    UnregisterScriptModule("hosttest");
    ScriptRunTest::TearDown();
  }
};

TEST_F(ScriptModuleTest, HostVariablesAndRunVariablesFromTheNextLine) {
  cfg_.gowner = " Ann , Bob";
  cfg_.gcliveusertype = 3;
  CurrentDBName() = "mydb";
  ASSERT_TRUE(load(R"(
var Seen: Integer;
function Info: string;
begin
  Result := Harlix_ScriptName + '|' + Harlix_Owner + '|' + Harlix_Owners + '|' + IntToStr(Ord(Harlix_OwnerPremium)) +
    '|' + Harlix_DBName + '|' + IntToStr(Length(CRLF)) + '|' + Copy(Harlix_Version, 1, 7) + '|' + Harlix_ScriptFullPath;
end;
procedure PluginWork;
begin
  SetHttpTotal(42);
  Seen := Harlix_HttpTotalCount;
end;
function Filter: string;
begin
  GeoSetFilteredSearch(5);
  Result := IntToStr(Harlix_FilteredSearch);
end;
)")) << script_.LastError;
  EXPECT_EQ("run.hxp.pas|Ann| Ann , Bob|1|mydb|2|Harlix |" + data_.string() + "/",
            script_.RunFunction("Info"));
  script_.RunProcedure("PluginWork");
  EXPECT_EQ(42, script_.GetIntegerVariable("Seen"));
  EXPECT_EQ("1", script_.RunFunction("Filter"));
  EXPECT_TRUE(boxes_.calls.empty());
}

TEST_F(ScriptModuleTest, ScriptsCallingScriptsEndInOneErrorAtTheDepthLimit) {
  nestedRuns = 0;
  nestedSource = "procedure PluginWork; begin RunNested; end;";
  ASSERT_TRUE(load(nestedSource)) << script_.LastError;
  EXPECT_THROW(script_.RunProcedure("PluginWork"), EScriptAbort);
  EXPECT_EQ(kMaxScriptNesting, nestedRuns);
  ASSERT_EQ(1u, boxes_.calls.size());
  EXPECT_NE(std::string::npos, boxes_.calls[0].find("too deeply")) << boxes_.calls[0];
  EXPECT_EQ(0, ScriptNestingGuard::Depth());
  // The top script still runs afterwards.
  nestedSource = "procedure PluginWork; begin end;";
  nestedRuns = 0;
  EXPECT_NO_THROW(script_.RunProcedure("PluginWork"));
  EXPECT_EQ(1, nestedRuns);
}

// A script that catches the error of a script it ran still shows its own later error.
TEST_F(ScriptModuleTest, AnInnerErrorCaughtByTheOuterScriptDoesNotHideTheOutersOwn) {
  nestedSource = "procedure PluginWork; var a: array of Integer; begin a[3] := 1; end;";
  ASSERT_TRUE(
      load("procedure PluginWork; var a: array of Integer;\n"
           "begin\n  try RunNested; except end;\n  a[1] := 2;\nend;"))
      << script_.LastError;
  EXPECT_THROW(script_.RunProcedure("PluginWork"), EScriptAbort);
  ASSERT_EQ(2u, boxes_.calls.size());
  EXPECT_NE(std::string::npos, boxes_.calls[1].find("line 4")) << boxes_.calls[1];
}

// The program's objects reach scripts through the pointer variables, which follow the host's fields.
TEST_F(ScriptHostTest, PointerVariablesFollowTheHostFieldsAndClassesAreThere) {
  TGeoScript script;
  const std::string src = R"(
function Describe(value: string): string;
var L: TStringList;
begin
  L := TStringList.Create;
  try
    L.Add('b'); L.Add('a'); L.Sorted := True;
    Result := L.CommaText + ' ' + IntToStr(Ord(Assigned(GC))) + IntToStr(Ord(Assigned(Harlix_DB)));
    if Assigned(Harlix_DB) then SQLiteRegisterUDF(Harlix_DB);
  finally
    L.Free;
  end;
end;
)";
  ASSERT_TRUE(script.CompileStrings(src, pkg("vars.hxp.pas").string())) << script.LastError;
  ASSERT_TRUE(script.PrepareRun()) << script.LastError;
  EXPECT_EQ(script.RunFunctionString("Describe", ""), "a,b 00");

  TGeo geo;
  script.geo = &geo;  // the field changes after the variables were bound: the script sees the new object
  EXPECT_EQ(script.RunFunctionString("Describe", ""), "a,b 10");
  script.geo = nullptr;
  EXPECT_EQ(script.RunFunctionString("Describe", ""), "a,b 00");

  TGeo other;
  EXPECT_TRUE(script.SetVarToInstance("GC", &other));
  EXPECT_FALSE(script.SetVarToInstance("NoSuchVariable", &other));
  EXPECT_NE(script.LastError.find("NoSuchVariable"), std::string::npos);
}

// A column's visualisation script sees its column and turns the value into text, colour and picture data.
TEST_F(ScriptHostTest, VisualisationScriptOfAColumn) {
  RegisterScriptHost();
  fs::create_directories(data_ / "script" / "vis");
  std::ofstream(data_ / "script" / "vis" / "mark.hxv.pas") << R"(
function PluginVisual(value: string): string;
begin
  if Assigned(Harlix_VisColumn) and (Harlix_VisKind = 'list') then
    Result := Harlix_VisID + ':' + UpperCase(value)
  else
    Result := '?';
  Harlix_VisBGColor := 255;
  Harlix_VisData := 'pic';
end;
)";
  TColRec col;
  col.SetScriptName("script\\vis/mark.hxv.pas");
  ASSERT_EQ(col.ScriptName(), "vis/mark.hxv.pas");
  std::string text, icon;
  int bg = 0;
  col.TranslateValue("GC12", "", text, bg, icon, "abc");
  EXPECT_EQ(text, "GC12:ABC");
  EXPECT_EQ(bg, 255);
  EXPECT_EQ(icon, "pic");
}

}  // namespace
}  // namespace hx
