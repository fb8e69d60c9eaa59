// The start-up script of switch "s" and the import routines that scripts call.

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/listingservices.h"
#include "core/base/scriptdecrypt.h"
#include "core/base/startupscript.h"
#include "core/geo/geo.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/scriptconsole.h"
#include "scripting/host/startupscript.h"
#include "tests/services/import/import_fixture.h"
#include "tests/support/serviceslot.h"

namespace hx::test {
namespace {

namespace fs = std::filesystem;

std::string cacheGpx(const std::string& code, const std::string& name) {
  return "<gpx><wpt lat=\"50\" lon=\"14\"><name>" + code + "</name><urlname>" + name +
         "</urlname><sym>Geocache</sym></wpt></gpx>";
}

std::string nameOf(const std::string& code) {
  TGeo g;
  g.LoadByGC(code);
  return g.Key() ? g.Name() : std::string("(none)");
}

// The importer's fixture (cache database, data folder, doubles), with the script host's services and the
// file importer registered for the test only.
class StartupScriptTest : public ImportTest {
 protected:
  StartupScriptTest() : cwd_(fs::current_path()) { RegisterScriptHost(); }
  ~StartupScriptTest() override { fs::current_path(cwd_); }  // a compile makes the data folder current

  std::string script(const std::string& name, const std::string& source) {
    return env_.writeFile("data/script/" + name, source).string();
  }

  fs::path cwd_;
  // Restore what was registered before, whatever RegisterScriptHost set.
  test::RestoreServiceSlot<IStartupScript> startupScope_;
  test::RestoreServiceSlot<IScriptServices> scriptScope_;
  test::RestoreServiceSlot<IScriptDecrypt> decryptScope_;
  test::RestoreServiceSlot<IListingServices> listingScope_;
  TImportRegistration importServices_;
};

TEST_F(StartupScriptTest, StartupRunAnswersWhatTheScriptReturnsAndReportsErrors) {
  struct Case {
    std::string name;
    std::string source;
    bool result;
    std::string box;  // a part of the one error box expected; empty: no box
  };
  const Case cases[] = {
      {"yes.pas", "function StartupRun: Boolean; begin Result := True; end;", true, ""},
      {"no.pas", "function StartupRun: Boolean; begin Result := False; end;", false, ""},
      {"none.pas", "procedure Other; begin end;", false, ""},
      {"nested.pas",
       "function StartupRun: Boolean; var n: Integer;\n"
       "  function Twice(k: Integer): Integer; begin Result := 2 * k + n; end;\n"
       "begin n := 1; Result := Twice(2) = 5; end;",
       true, ""},
      {"crash.pas", "function StartupRun: Boolean; var a: array of Integer; begin Result := a[3] = 0; end;",
       false, "[Script Runtime Error]: crash.pas"},
      {"syntax.pas", "function StartupRun: Boolean; begin Result := ; end;", false, "syntax.pas"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.calls.clear();
    EXPECT_EQ(c.result, Service<IStartupScript>().StartupRun(script(c.name, c.source)));
    const auto boxes = messages.named("MyErrorMessage");
    if (c.box.empty()) {
      EXPECT_TRUE(messages.calls.empty());
    } else {
      ASSERT_EQ(1u, boxes.size());
      EXPECT_NE(std::string::npos, boxes[0].find(c.box)) << boxes[0];
    }
  }
  // Run from the main window as every other script is: it can address the window.
  mainWindow.windowHandle = 4711;
  EXPECT_TRUE(Service<IStartupScript>().StartupRun(
      script("hwnd.pas", "function StartupRun: Boolean; begin Result := Harlix_HWND = 4711; end;")));
  // A start-up script that is not there: nothing happens.
  messages.calls.clear();
  EXPECT_FALSE(ScriptStartupRun(env_.path("data/script/missing.pas").string()));
  EXPECT_FALSE(ScriptStartupRun(""));
  EXPECT_TRUE(messages.calls.empty());
}

TEST_F(StartupScriptTest, CompileErrorsGoToTheConsoleWhenThereIsOne) {
  struct Console : IScriptConsole {
    bool Exists() override { return true; }
    bool HasText() override { return !lines.empty(); }
    void AddLine(const std::string& line) override { lines.push_back(line); }
    void SetCriticalError() override { critical = true; }
    void RepaintStatus() override {}
    std::vector<std::string> lines;
    bool critical = false;
    ScopedService<IScriptConsole> scope{this};
  } console;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Service<IStartupScript>().StartupRun(
      script("broken.pas", "function StartupRun: Boolean; begin Result := ; end;")));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(console.critical);
  EXPECT_GE(console.lines.size(), 2u);
  EXPECT_TRUE(messages.calls.empty());  // shown once, in the console
  // Also on standard error, and the program learns of it (an unattended run then ends).
  EXPECT_NE(std::string::npos, err.find("broken.pas")) << err;
  EXPECT_NE(std::string::npos, err.find("[Error]")) << err;
  EXPECT_TRUE(Service<IStartupScript>().LastStartupFailed());
  EXPECT_FALSE(
      Service<IStartupScript>().StartupRun(script("fine.pas", "function StartupRun: Boolean; begin end;")));
  EXPECT_FALSE(Service<IStartupScript>().LastStartupFailed());
  // A run stopped by an error fails too: an unattended run would otherwise wait for a user forever.
  EXPECT_FALSE(Service<IStartupScript>().StartupRun(
      script("stops.pas",
             "function StartupRun: Boolean; var i: Integer; begin i := 0; Result := 10 div i = 1; end;")));
  EXPECT_TRUE(Service<IStartupScript>().LastStartupFailed());
}

TEST_F(StartupScriptTest, ScriptImportsThePocketQueryFolderAndArchivesIt) {
  env_.writeFile("data/pq/query.gpx", cacheGpx("GC8888", "From PQ"));
  const std::string single = env_.writeFile("in/one.gpx", cacheGpx("GC7777", "Single")).string();
  // Left over from an earlier import: GeoImportBegin starts a fresh result.
  InfoForm().AddGClist("GC0BAD");
  const std::string file = script("import.pas", R"(
function StartupRun: Boolean;
begin
  GeoImportBegin;
  GeoImportPQ;
  GeoImportFile(')" + single + R"(');
  GeoImportEnd;
  Result := False;
end;
)");
  EXPECT_FALSE(Service<IStartupScript>().StartupRun(file));

  EXPECT_EQ("From PQ", nameOf("GC8888"));
  EXPECT_EQ("Single", nameOf("GC7777"));
  EXPECT_FALSE(fs::exists(env_.path("data/pq/query.gpx")));
  EXPECT_EQ(cacheGpx("GC8888", "From PQ"), ReadFileBytes(env_.path("data/pq/archive/query.gpx")));
  const std::string last = ReadFileBytes(env_.path("data/LastImport.hxt"));
  EXPECT_NE(std::string::npos, last.find("GC8888")) << last;
  EXPECT_NE(std::string::npos, last.find("GC7777")) << last;
  EXPECT_EQ(std::string::npos, last.find("GC0BAD")) << last;
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
  EXPECT_EQ(0, busy.refCnt);
}

TEST_F(StartupScriptTest, GeoImportPQCreatesAMissingFolder) {
  ASSERT_FALSE(fs::exists(env_.path("data/pq")));
  EXPECT_FALSE(Service<IStartupScript>().StartupRun(
      script("empty.pas", "function StartupRun: Boolean; begin GeoImportPQ; Result := False; end;")));
  EXPECT_TRUE(fs::is_directory(env_.path("data/pq/archive")));
  EXPECT_TRUE(messages.calls.empty());
}

}  // namespace
}  // namespace hx::test
