// Bookmark lists against the fake service: the chooser's rows, bookmark.txt, reading, adding to, loading and
// importing a list. The sqlite3 shell reads the database.
#include "services/gclive/gclivebookmark.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/base/appstate.h"
#include "core/db/geodb.h"
#include "core/db/sqlitewrap.h"
#include "core/env/files.h"
#include "core/geo/geo.h"
#include "services/gclive/gcliveservices.h"
#include "services/gclive/gclivestore.h"
#include "services/import/importinfo.h"
#include "tests/services/gclive/gclive_fixture.h"
#include "tests/support/fulldisk.h"

namespace hx {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Answers every error dialog with kGcIgnore so that an operation carries on, and counts how often
// it was asked. The comma operator bumps the counter and returns the constant.
class IgnoreDialog : public IGcliveErrorDialog {
 public:
  int shown = 0;
  int ShowCounted(const std::string&, int) override { return ++shown, kGcIgnore; }
  int ShowNormal(const std::string&) override { return ++shown, kGcIgnore; }
};

class ListWindow : public test::RecordingMainWindow {
 public:
  void ListClear() override { rec("ListClear"); }
  void AddorFocusJustGeo(TGeo& geo) override { rec("AddorFocusJustGeo", {geo.ID()}); }
};

// Gives each test an empty cache database, a signed-in user and answer() as the fake's API. Tests
// steer the answers through listCodes, failPost and failStatus.
class GCliveBookmarkTest : public ::testing::Test, public test::GCliveFixture {
 protected:
  GCliveBookmarkTest() {
    // The path is kept because sql() opens the same file from another process.
    file_ = env.path("data/cache.db3").string();
    CacheDB = std::make_unique<TSQLiteDatabase>(file_);
    CreateTable(*CacheDB);
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    // Type 3 agrees with the membershipLevelId that answer() gives for /v1/users/me.
    cfg.gcliveusertype = 3;
    cfg.gcliveuser = "Me";
    GCliveSaveIni(cfg);
    fake.onApi = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
  }
  // CacheDB is global. It is closed here because this body runs before the base class removes its
  // members, among them the temporary directory that holds the file.
  ~GCliveBookmarkTest() override { CacheDB.reset(); }

  void answer(const httplib::Request& req, httplib::Response& res) {
    // Serves the rows from skip up to skip + take and puts the full count in x-total-count. With
    // 60 rows, skip=50 and take=50 give the last ten and a total of 60. A request without these
    // parameters makes stoul throw.
    auto paged = [&](const json& all) {
      size_t skip = std::stoul(req.get_param_value("skip")), take = std::stoul(req.get_param_value("take"));
      json arr = json::array();
      for (size_t i = skip; i < std::min(all.size(), skip + take); ++i)
        arr.push_back(all[i]);
      res.set_header("x-total-count", std::to_string(all.size()));
      res.set_content(arr.dump(), "application/json");
    };
    // The first matching branch wins, so order matters: the exact paths and the BMBAD prefix must
    // stand before the general /v1/lists/ prefix, which would match BMBAD as well.
    if (req.path == "/v1/users/me" && req.method == "GET" && !req.has_param("take")) {
      res.set_content(R"({"username":"Me","membershipLevelId":3})", "application/json");
    } else if (req.path == "/v1/users") {
      res.set_content(req.get_param_value("usernames") == "Bob & Co" ? R"([{"referenceCode":"PR9"}])" : "[]",
                      "application/json");
    } else if (req.path == "/v1/users/me/lists") {
      paged(json::array({{{"referenceCode", "BM1"},
                          {"name", "Trip \xC3\xA9"},
                          {"description", "d"},
                          {"isPublic", true},
                          {"isShared", false},
                          {"count", 3}},
                         {{"referenceCode", "BM2"}, {"name", "Watch"}, {"isPublic", false}, {"count", 0}}}));
    } else if (req.path == "/v1/users/PRBAD/lists") {
      res.status = 400;
      res.set_content(R"({"statusCode":400,"errorMessage":"Unknown list type"})", "application/json");
    } else if (req.path == "/v1/users/PR9/lists") {
      paged(json::array({{{"referenceCode", "BM9"}, {"name", "Bob's"}, {"count", 1}}}));
    } else if (req.path.rfind("/v1/lists/BMBAD/", 0) == 0) {
      res.status = 400;
      res.set_content(R"({"statusCode":400,"errorMessage":"No such list"})", "application/json");
    } else if (req.path.rfind("/v1/lists/", 0) == 0 && req.method == "GET") {
      paged(listCodes);
    } else if (req.path.rfind("/v1/lists/", 0) == 0 && req.method == "POST") {
      // Posts are counted from 1 and refused ones count too, so failPost = 2 fails just the
      // second; the default -1 never matches. A reason is sent with status 400 only, other
      // statuses leave the body empty.
      if (++posts == failPost) {
        res.status = failStatus;
        if (failStatus == 400)
          res.set_content(R"({"statusCode":400,"errorMessage":"The list is full"})", "application/json");
        return;
      }
      res.set_content("[]", "application/json");
    } else if (req.path == "/v1/geocaches") {
      json arr = json::array();
      std::string codes = req.get_param_value("referenceCodes");
      // Splits at the commas. For "GC2,GC3" the first code ends at 3 and p becomes 4; then no
      // comma is found, min() turns that into the length 7, and p = 8 ends the loop. Every code
      // asked for gets a row named "New " plus the code.
      for (size_t p = 0; p <= codes.size();) {
        size_t c = std::min(codes.find(',', p), codes.size());
        arr.push_back({{"referenceCode", codes.substr(p, c - p)}, {"name", "New " + codes.substr(p, c - p)}});
        p = c + 1;
      }
      res.set_content(arr.dump(), "application/json");
    } else {
      res.status = 404;
    }
  }
  void addCache(const std::string& code) {
    // The parameter is bound first and used by the statement that follows. The name 'old' lets a
    // test see whether an import touched the row.
    CacheDB->AddParamText(":id", code);
    CacheDB->ExecSQL("INSERT INTO geocache (id, name) VALUES (:id, 'old')");
  }
  // The shell is a separate connection, so it sees committed rows only. The query stands inside
  // double quotes on the command line and must not contain a double quote, a dollar sign or a
  // backquote.
  std::string sql(const std::string& query) {
    std::string cmd = "sqlite3 -separator '|' '" + file_ + "' \"" + query + "\"";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0)
      out.append(buf, n);
    while (!out.empty() && out.back() == '\n')
      out.pop_back();
    return out;
  }
  static std::string fileText() { return FileToString(BookmarkFileName()); }

  std::string file_;
  json listCodes = json::array();
  int posts = 0, failPost = -1, failStatus = 500;
};

// 250 codes make batches of 100, 100 and 50. The second gets status 500, the dialog says ignore
// once, and the third still goes out; the caller's vector is empty afterwards in spite of the
// failure. The space and slash in the list code check that it is encoded as a single path segment.
TEST_F(GCliveBookmarkTest, CodesAreAddedInBatchesOfAHundredAndAFailedBatchDoesNotStopTheNext) {
  IgnoreDialog dialog;
  SetGcliveErrorDialog(&dialog);
  failPost = 2;
  std::vector<std::string> codes;
  for (int i = 0; i < 250; ++i)
    codes.push_back("GC" + std::to_string(1000 + i));
  ZUZAddToBookmark(codes, "BM 1/x");
  EXPECT_TRUE(codes.empty());
  auto r = fake.requestsTo("/v1/lists/");
  ASSERT_EQ(r.size(), 3u);
  std::vector<size_t> sizes;
  for (const auto& q : r) {
    EXPECT_EQ(q.method, "POST");
    EXPECT_EQ(q.path, "/v1/lists/BM%201%2Fx/bulkgeocaches");
    EXPECT_EQ(q.contentType, "application/json");
    sizes.push_back(json::parse(q.body).size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{100, 100, 50}));
  EXPECT_EQ(r[0].body.substr(0, 17), "[\"GC1000\",\"GC1001");
  EXPECT_EQ(json::parse(r[2].body).back(), "GC1249");
  EXPECT_EQ(dialog.shown, 1);
}

// A batch the service refuses as a bad request (no error dialog for that) is said with the service's reason.
TEST_F(GCliveBookmarkTest, ABatchTheServiceRefusesIsReportedWithItsReason) {
  failPost = 1;
  failStatus = 400;
  std::vector<std::string> codes = {"GC1000", "GC1001"};
  ZUZAddToBookmark(codes, "BM1");
  // ElementsAre with one entry also demands that the refusal is reported just once.
  EXPECT_THAT(messages.named("MyErrorMessage"), ElementsAre(HasSubstr("The list is full")));
}

TEST_F(GCliveBookmarkTest, AListsCodesComePageByPageJoinedByCrLf) {
  // With 50 codes to a page, 60 need two requests: skip=0 and skip=50.
  for (int i = 0; i < 60; ++i)
    listCodes.push_back({{"referenceCode", "GC" + std::to_string(500 + i)}});
  std::string got = ZUZGetBookmark(info, "BM1");
  EXPECT_EQ(got.substr(0, 13), "GC500\r\nGC501\r");
  // 59 line ends for 60 codes: they stand between the codes, with none after the last.
  EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 59);
  auto r = fake.requestsTo("/v1/lists/");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].path, "/v1/lists/BM1/geocaches?fields=referenceCode&take=50&skip=0");
}

TEST_F(GCliveBookmarkTest, AListTheServiceRefusesToReadIsReportedWithItsReason) {
  EXPECT_EQ(ZUZGetBookmark(info, "BMBAD"), "");
  EXPECT_THAT(messages.named("MyErrorMessage"), ElementsAre(HasSubstr("No such list")));
}

TEST_F(GCliveBookmarkTest, ListsTheServiceRefusesToShowAreReportedWithItsReason) {
  // A hand-entered list is stored first to show that the service's refusal does not cost the user
  // the rows kept in bookmark.txt.
  ASSERT_EQ(WriteBookmarkFile({{"BM7", "Mine"}}), true);
  const std::vector<TBookmarkRec> rows = LoadBookmarkLists(info, "PRBAD", true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].guid, "BM7");
  EXPECT_THAT(messages.named("MyErrorMessage"), ElementsAre(HasSubstr("Unknown list type")));
}

// GC1 is already in the database, so an import may ask for GC2 and GC3 only and must leave GC1's
// name as 'old'. The list has GC2 before GC1 to tell the list's order from the database's.
TEST_F(GCliveBookmarkTest, ImportCreatesOnlyTheMissingCachesAndLoadReplacesTheWorkingList) {
  addCache("GC1");
  listCodes =
      json::array({{{"referenceCode", "GC2"}}, {{"referenceCode", "GC1"}}, {{"referenceCode", "GC3"}}});
  // This setting is what puts lite=true into the listing request checked below.
  cfg.gcliveDefLite = true;
  ZUZImportBookmark(info, "BM1");
  EXPECT_EQ(sql("SELECT id || ':' || name FROM geocache ORDER BY id"), "GC1:old\nGC2:New GC2\nGC3:New GC3");
  auto listing = fake.requestsTo("/v1/geocaches?");
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_THAT(listing[0].path, HasSubstr("referenceCodes=GC2,GC3&lite=true"));
  EXPECT_EQ(info.Codes(true), (std::vector<std::string>{"GC2", "GC3"}));

  // All present: nothing is downloaded.
  fake.clear();
  ZUZImportBookmark(info, "BM1");
  EXPECT_TRUE(fake.requestsTo("/v1/geocaches?").empty());

  ListWindow window;
  // GC404 is on the list but not in the database: it counts as listed, not as loaded, which gives
  // 4 and 3.
  listCodes.push_back({{"referenceCode", "GC404"}});
  const TBookmarkLoad got = ZUZLoadBookmark(info, "BM1");
  EXPECT_EQ(got.listed, 4u);
  EXPECT_EQ(got.loaded, 3u);
  // The working list is cleared once, before the first cache, and filled in the list's order.
  EXPECT_THAT(window.calls, ElementsAre("ListClear()", "AddorFocusJustGeo(GC2)", "AddorFocusJustGeo(GC1)",
                                        "AddorFocusJustGeo(GC3)"));
  // An empty list leaves the working list alone.
  window.calls.clear();
  // The clearing must wait until the list is known to have codes; otherwise an empty list would
  // wipe the user's working list.
  listCodes = json::array();
  ZUZLoadBookmark(info, "BM1");
  EXPECT_TRUE(window.calls.empty());
}

TEST_F(GCliveBookmarkTest, TheChoosersRowsAreTheHandEnteredListsThenTheServices) {
  // Code and name are trimmed and the code is put in upper case, so this is stored as BM77 with
  // the name "Friend's list".
  ASSERT_TRUE(AddCustomBookmark(" bm77 ", " Friend's list "));
  ASSERT_TRUE(AddCustomBookmark("BM78", "Second"));
  auto rows = LoadBookmarkLists(info, "me", true);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].guid, "BM77");
  EXPECT_EQ(rows[0].name, "Friend's list");
  // A hand-entered list has no known size, which the row shows as -1.
  EXPECT_EQ(rows[0].count, -1);
  EXPECT_TRUE(rows[0].custom);
  EXPECT_EQ(rows[2].guid, "BM1");
  EXPECT_EQ(rows[2].name, "Trip \xC3\xA9");
  EXPECT_TRUE(rows[2].pub);
  EXPECT_FALSE(rows[2].custom);
  EXPECT_EQ(rows[2].count, 3);
  EXPECT_THAT(
      fake.requestsTo("/v1/users/me/lists")[0].path,
      HasSubstr("?types=wl,fl,il,bm&fields=referenceCode,name,description,isPublic,isShared,count&take=50"));

  // Another user: the name encoded, only the service's lists; an unknown name gives none.
  rows = LoadUserBookmarkLists(info, "Bob & Co");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].guid, "BM9");
  EXPECT_THAT(fake.requestsTo("/v1/users?")[0].path, HasSubstr("usernames=Bob%20%26%20Co&"));
  EXPECT_TRUE(LoadUserBookmarkLists(info, "Nobody").empty());
}

TEST_F(GCliveBookmarkTest, BookmarkTxtKeepsOneLinePerCodeAndSurvivesAFailedWrite) {
  ASSERT_TRUE(AddCustomBookmark("BM1", "One"));
  ASSERT_TRUE(AddCustomBookmark("BM2", "Two\nlines"));
  // The code is matched after it is put in upper case, so this renames BM1 in its place instead of
  // adding a line. The line break in the name of BM2 becomes a space, since a list has a single
  // line in the file.
  ASSERT_TRUE(AddCustomBookmark("bm1", "Renamed"));
  EXPECT_EQ(fileText(), "BM1=Renamed\r\nBM2=Two lines\r\n");
  ASSERT_TRUE(RemoveCustomBookmark("BM2"));
  EXPECT_EQ(fileText(), "BM1=Renamed\r\n");
  // The file keeps the permissions its owner gave it.
  namespace fs = std::filesystem;
  // The permissions are set by hand and must be the same after the next write; a write that puts a
  // new file in place of the old one has to carry them over.
  constexpr fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(BookmarkFileName(), kOwnerOnly, fs::perm_options::replace);
  ASSERT_TRUE(AddCustomBookmark("BM2", "Two"));
  EXPECT_EQ(fs::status(BookmarkFileName()).permissions() & fs::perms::all, kOwnerOnly);
  ASSERT_TRUE(RemoveCustomBookmark("BM2"));
  // A disk that fills up during the write: the error is shown and the old file stays.
  {
    // The full disk lasts for this block only, so the checks after it run under normal conditions.
    test::ScopedFullDisk full;
    EXPECT_FALSE(AddCustomBookmark("BM3", "Three"));
  }
  EXPECT_EQ(fileText(), "BM1=Renamed\r\n");
  // The one message comes from the failed write; the successful changes before it reported
  // nothing.
  EXPECT_EQ(messages.named("MyErrorMessage").size(), 1u);
  // A missing file reads as an empty list and not as an error.
  fs::remove(BookmarkFileName());
  EXPECT_TRUE(ReadBookmarkFile().empty());
}

// The code is passed by reference and comes back trimmed and in upper case even when it is
// refused: "bm=1" returns as "BM=1". An empty error text means the entry is accepted.
TEST_F(GCliveBookmarkTest, TheAddDialogRefusesAnEmptyNameAndAnInvalidCode) {
  struct Case {
    const char* name;
    const char* code;
    const char* error;
    const char* codeAfter;
  } cases[] = {
      {"Mine", " bm1a2 ", "", "BM1A2"},
      {"  ", "BM1", "Enter some name for your Custom Bookmark, please!", "BM1"},
      {"Mine", "", "Enter valid ID value, please!", ""},
      {"Mine", "BM 1", "Enter valid ID value, please!", "BM 1"},
      // "=" ends the code in bookmark.txt: such a code would read back as another one.
      {"Mine", "bm=1", "Enter valid ID value, please!", "BM=1"},
  };
  for (const auto& c : cases) {
    std::string code = c.code;
    EXPECT_EQ(CheckCustomBookmark(c.name, code), c.error) << c.code;
    EXPECT_EQ(code, c.codeAfter);
  }
}

// Returns a code with blanks around it, so the test can show that the script routine trims it to
// "BM5".
class FixedChooser : public IGcBookmarkChooser {
 public:
  bool Choose(std::string& code) override {
    code = "  BM5 ";
    return true;
  }
};

TEST_F(GCliveBookmarkTest, TheScriptRoutinesReachTheClient) {
  TGCliveRegistration reg(info);
  // With no chooser set there is nothing to ask, and the script gets an empty string.
  EXPECT_EQ(ImportServices().GCLiveSelectBookmark(), "");
  FixedChooser chooser;
  SetGcBookmarkChooser(&chooser);
  EXPECT_EQ(ImportServices().GCLiveSelectBookmark(), "BM5");
  // The chooser is a local object, so the global pointer must not outlive it.
  SetGcBookmarkChooser(nullptr);
  listCodes = json::array({{{"referenceCode", "GC7"}}});
  EXPECT_EQ(ImportServices().GCLiveGetBookmark("BM5"), "GC7");
  // Accepts both kinds of line end, and the one at the end of the text must not add an empty code.
  ImportServices().GCLiveAddToBookmark("GC1\r\nGC2\n", "BM5");
  ASSERT_EQ(posts, 1);
  EXPECT_EQ(fake.requests().back().body, R"(["GC1","GC2"])");
  // The import has to come before the load below: loading shows only caches that are in the
  // database, and GC7 gets there here.
  ImportServices().GCLiveImportBookmark("BM5");
  EXPECT_EQ(sql("SELECT id FROM geocache"), "GC7");
  ListWindow window;
  ImportServices().GCLiveLoadBookmark("BM5");
  EXPECT_THAT(window.calls, ElementsAre("ListClear()", "AddorFocusJustGeo(GC7)"));
}

}  // namespace
}  // namespace hx
