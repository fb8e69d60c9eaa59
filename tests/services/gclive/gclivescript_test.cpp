// The online search as scripts call it: a TGCLSearch record filled in Pascal reaches the API's search.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "scripting/host/geoscript.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gclivefunc.h"
#include "services/gclive/gcliveservices.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/gclive_fixture.h"

namespace hx {
namespace {

// Runs small Pascal programs that fill a TGCLSearch and pass it to GCLiveGetListing, then judges
// the outcome by the requests the fake service received, the rows in the geocache table and the
// count in info. The constructor prepares the cache database, the saved account and the fake's
// answers; a test then calls run once and inspects what is left behind. Compile, load and run-time
// failures come back from run as text, so they turn up in the comparison of its result.
class GCliveScriptTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  GCliveScriptTest() {
    // The search stores into CacheDB, so its tables must exist before a script runs. The in-memory
    // database starts empty, which lets the row counts in the tests be exact.
    CacheDB = std::make_unique<TSQLiteDatabase>(":memory:");
    CreateTable(*CacheDB);
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    cfg.gcliveusertype = 3;
    GCliveSaveIni(cfg);
    fake.onApi = [](const httplib::Request& req, httplib::Response& res) {
      // Other requests get an empty object, so a query for the account succeeds but carries no
      // membership level.
      if (req.path != "/v1/geocaches/search") {
        res.set_content("{}", "application/json");
        return;
      }
      nlohmann::json arr = nlohmann::json::array();
      // As the service: a search for codes only answers codes only.
      const bool codesOnly = req.get_param_value("fields") == "referenceCode";
      for (int i = 0; i < 3; ++i) {
        nlohmann::json c = {{"referenceCode", "GC" + std::to_string(700 + i)}};
        if (!codesOnly)
          c["name"] = "Found " + std::to_string(i);
        arr.push_back(c);
      }
      // The total equals the three codes sent, so one request completes the search; both tests
      // count on exactly one.
      res.set_header("x-total-count", "3");
      res.set_content(arr.dump(), "application/json");
    };
  }
  ~GCliveScriptTest() override { CacheDB.reset(); }

  // Compiles the script and runs its function Run; its result or the error.
  std::string run(const std::string& source) {
    TGeoScript script;
    if (!script.CompileStrings(source, (env.path("data") / "t.pas").string()))
      return "COMPILE: " + script.LastError;
    if (!script.PrepareRun())
      return "LOAD: " + script.LastError;
    try {
      return script.RunFunction("Run");
    } catch (const EScriptAbort&) {
      return "ERROR: " + script.LastError;
    }
  }

  test::RecordingMainWindow mainWindow;
  TGCliveRegistration registration{info};
};

TEST_F(GCliveScriptTest, TheScriptsRecordReachesTheSearchFieldForField) {
  TGCLSearch expected;
  expected.cx = 50.5;
  expected.cy = 14.25;
  expected.cr = 2.9;
  expected.islite = true;
  expected.cachetypes = "Multi-cache";
  expected.cachesizes = "Micro\r\nSmall";
  expected.available = 1;
  expected.archived = 0;
  expected.pmo = 1;
  expected.ignorelist = true;
  expected.notfoundby = "a\nb";
  expected.hiddenby = "Müller";
  expected.nothiddenby = "you";
  expected.mode = 0;
  expected.Country = "Czechia";
  expected.State = "Praha";
  expected.foundbyuser = "fb";
  expected.geocachename = "old mill";
  expected.hasNote = true;
  // Before the run: the search reads the account afterwards, which the fake leaves without a level.
  const std::string query = GCLSearchQuery(expected);
  const std::string result =
      run("function Run: string;\n"
          "var r: TGCLSearch;\n"
          "begin\n"
          "  r.cx := 50.5; r.cy := 14.25; r.cr := 2.9; r.islite := True;\n"
          "  r.cachetypes := 'Multi-cache'; r.cachesizes := 'Micro' + #13#10 + 'Small';\n"
          "  r.available := 1; r.archived := 0; r.pmo := 1; r.ignorelist := True;\n"
          "  r.notfoundby := 'a' + #10 + 'b'; r.hiddenby := 'Müller'; r.nothiddenby := 'you';\n"
          "  r.mode := 0; r.Country := 'Czechia'; r.State := 'Praha'; r.foundbyuser := 'fb';\n"
          "  r.geocachename := 'old mill'; r.hasNote := True; r.hasCorrected := False;\n"
          "  GCLiveGetListing(r);\n"
          "  Result := r.hiddenby + '|' + r.Country;\n"
          "end;\n"
          "begin end.");
  // The fields are read back after the call, so this also shows that the record is still intact
  // and that the non-ASCII name passes through the script unchanged.
  EXPECT_EQ(result, "Müller|Czechia");
  ASSERT_EQ(fake.requestsTo("/v1/geocaches/search").size(), 1u);
  const std::string asked = fake.requestsTo("/v1/geocaches/search")[0].path;
  // The oracle's own terms, so a field landing in another (or lost) shows.
  EXPECT_EQ(QueryParam(asked, "q"), QueryParam("?" + query, "q"));
  // The literal pins the translation itself, which comparing two built queries cannot do. The
  // radius 2.9 is cut to 2km, the two lines of cachesizes become size:2,8, and the line break in
  // notfoundby gives not(a),not(b), while foundbyuser adds a second fby term.
  EXPECT_EQ(QueryParam(asked, "q"),
            "loc:[50.5,14.25]+radius:2km+co:Czechia+st:Praha+fby:not(a),not(b)+fby:fb+name:old mill+type:3+"
            "size:2,8+ia:true+lvl:premium+hn+hby:Müller+hby:not(you)");
  EXPECT_EQ(QueryParam(asked, "lite"), "true") << "islite turns a full search into a basic one";
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache"), 3);
}

TEST_F(GCliveScriptTest, ASearchOnlyRunStoresNothing) {
  EXPECT_EQ(run("function Run: string;\nvar r: TGCLSearch;\nbegin\n  r.mode := 3; r.Country := 'X';\n"
                "  GCLiveGetListing(r);\n  Result := 'done';\nend;\nbegin end."),
            "done");
  ASSERT_EQ(fake.requestsTo("/v1/geocaches/search").size(), 1u);
  EXPECT_EQ(QueryParam(fake.requestsTo("/v1/geocaches/search")[0].path, "fields"), "referenceCode");
  // The fake still offers three codes, so an empty table means that mode 3 skipped the storing,
  // not that nothing was found.
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache"), 0);
  EXPECT_EQ(info.gccount, 3) << "every found code is reported";
}

}  // namespace
}  // namespace hx
