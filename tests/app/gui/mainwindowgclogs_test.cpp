// The main window's API log and bookmark actions against the in-process fake of the service: the selection's
// "GC" caches, the dialogs answered as a user would, the result window shown, the wizard's finds download.

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/gui/busyservice.h"
#include "app/gui/plugins.h"
#include "app/gui/smallforms.h"
#include "app/gui/wizard/wizardform.h"
#include "core/db/geodb.h"
#include "core/geo/geo.h"
#include "core/geo/wpt.h"
#include "model/worklist.h"
#include "services/gclive/gclivestore.h"
#include "services/gui/bookmarkform.h"
#include "services/gui/getlogform.h"
#include "services/gui/infoform.h"
#include "services/import/importinfo.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/services/gclive/fakegclive.h"
#include "tests/support/loopback.h"

namespace hx::test {
namespace {

using nlohmann::json;

// Runs the window's actions end to end. An action opens a modal dialog and returns only once it
// closes, so the poll timer, ticking inside the dialog's own event loop, has to answer it; a test
// then reads the counts in shown, the requests the fake recorded and the rows in the database.
// Action and test share one thread, so everything has been settled by the time trigger() returns.
class MainGcLogsTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    fake.writeBootIni(ProgDir());
    LocalDataDir() = (env.root() / "local").string();
    std::filesystem::create_directories(LocalDataDir());
    cfg.proxyena = 0;
    cfg.gclivetoken = "T";
    cfg.gcliverefresh = "R";
    cfg.gcliveusertype = 3;
    cfg.gcliveuser = "Me";
    cfg.gowner = "Me";
    GCliveSaveIni(cfg);
    fake.onApi = [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); };
    ASSERT_TRUE(form->DBopen("harlix"));
    // The lower-case gc2 is deliberate: it is a line like the others in the list, but the log and
    // bookmark actions must pass it over.
    for (const char* code : {"GC1", "gc2", "GC3"}) {
      CacheDB->AddParamText(":id", code);
      CacheDB->ExecSQL("INSERT INTO geocache (id, name) VALUES (:id, 'N')");
    }
    // The rows have to exist before this loop, since LoadByGC reads each cache back from the
    // database for its line.
    for (const char* code : {"GC1", "gc2", "GC3"}) {
      TGeo geo;
      geo.LoadByGC(code);
      form->WorkList().AddorFocusJustGeo(geo);
    }
    ASSERT_EQ(form->WorkList().RootCount(), 3);
    // The user's answers to whatever modal window comes up.
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &poll, [this] { answerModal(); });
    poll.start();
  }
  void TearDown() override {
    // The timer stops before the base class takes its part down, so no tick looks for dialogs
    // during that.
    poll.stop();
    MainFormTest::TearDown();
  }

  // Routes by path alone. The log branch matches anywhere in the path, so it serves both a cache's
  // logs and the user's own; the list and cache branches need an exact match, and a path that fits
  // none gets 404.
  void answer(const httplib::Request& req, httplib::Response& res) {
    // Serves one page the way the client asks for it: with three entries, skip=0 and take=2 give
    // the first two, while x-total-count still says 3. A request without skip or take makes stoul
    // throw, so each paged call must send both.
    auto paged = [&](const json& all) {
      size_t skip = std::stoul(req.get_param_value("skip")), take = std::stoul(req.get_param_value("take"));
      json arr = json::array();
      for (size_t i = skip; i < std::min(all.size(), skip + take); ++i)
        arr.push_back(all[i]);
      res.set_header("x-total-count", std::to_string(all.size()));
      res.set_content(arr.dump(), "application/json");
    };
    const std::string& p = req.path;
    if (p == "/v1/users/me") {
      res.set_content(R"({"username":"Me","membershipLevelId":3})", "application/json");
    } else if (p.find("/geocachelogs") != std::string::npos) {
      // The prefix is 14 characters long: in /v1/geocaches/GC1/geocachelogs the next slash is at
      // 17, which leaves GC1. The user's own logs name no cache in the path and are given GC9, a
      // cache the database does not have.
      std::string code = p.rfind("/v1/geocaches/", 0) == 0 ? p.substr(14, p.find('/', 14) - 14) : "GC9";
      json logs = json::array();
      // Log codes differ by entry and by cache, such as GL1001 for the first log of GC1 and GL1003
      // for that of GC3, so logs of two caches do not overwrite each other. The dates run from 1
      // to 3 January 2024.
      for (int i = 0; i < 3; ++i)
        logs.push_back({{"geocacheCode", code},
                        {"referenceCode", "GL" + std::to_string(100 + i) + code.substr(2)},
                        {"loggedDate", "2024-01-0" + std::to_string(i + 1) + "T00:00:00"},
                        {"geocacheLogType", {{"id", 2}}},
                        {"owner", {{"username", "Me"}}},
                        {"text", "t"}});
      paged(logs);
    } else if (p == "/v1/users/me/lists") {
      paged(json::array({{{"referenceCode", "BM1"}, {"name", "L"}, {"count", 2}}}));
    } else if (p == "/v1/lists/BM1/geocaches") {
      // One cache the database has and one it lacks, so a test can tell the two treatments apart.
      paged(json::array({{{"referenceCode", "GC3"}}, {{"referenceCode", "GC8"}}}));
    } else if (p == "/v1/lists/BM1/bulkgeocaches") {
      res.set_content("[]", "application/json");
    } else if (p == "/v1/geocaches") {
      std::string c = req.get_param_value("referenceCodes");
      // The name differs from the 'N' of the prepared rows, which shows whether a row was
      // downloaded or left alone.
      res.set_content(json::array({{{"referenceCode", c}, {"name", "From API"}}}).dump(), "application/json");
    } else {
      res.status = 404;
    }
  }
  // Called on each tick, also while a dialog already answered is still open. The window last
  // answered is remembered in handled and skipped, and forgotten as soon as a tick finds no modal
  // window.
  void answerModal() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w)
      handled = nullptr;
    if (!w || w == handled)
      return;
    handled = w;
    if (auto* log = dynamic_cast<TGetLogForm*>(w)) {
      ++shown["log"];
      log->RadioButton1->setChecked(allLogs);
      log->accept();
    } else if (auto* book = dynamic_cast<TBookmarkForm*>(w)) {
      ++shown["book"];
      // The lists load once the window shows; the user picks then.
      QTimer::singleShot(50, book, [this, book] {
        // The form is the context object of this timer, so the call is dropped if the form is gone
        // before the 50 ms are over.
        book->Edit1->setText(QStringLiteral("BM1"));
        book->accept();
        // The user cancels while the second selected line is walked.
        if (cancelling) {
          // Set only after accept(), so that cancel checks made while the chooser loaded its lists
          // do not count towards the three.
          cancelling->testCount = 0;
          cancelling->cancelAfter = 3;
        }
      });
    } else if (auto* info = dynamic_cast<TInfoForm*>(w)) {
      ++shown["info"];
      // The counts the result window shows.
      added = InfoForm().gccountadd;
      // gccount is the total, added ones included: a total of 1 with 1 added means 0 updated.
      updated = InfoForm().gccount - InfoForm().gccountadd;
      info->OkButton->click();
    } else if (auto* wizard = dynamic_cast<TWizardForm*>(w)) {
      ++shown["wizard"];
      wizard->DownFindsCheck->setChecked(true);
      wizard->accept();
    } else {
      // A window of another kind stays open and is looked at again on the next tick.
      handled = nullptr;
    }
  }
  void selectAll() {
    TWorkList& list = form->WorkList();
    for (TListNode* n = list.GetFirst(); n; n = list.GetNext(n))
      list.SetSelected(n, true);
    // The selection was set on the nodes directly, so the actions' enabled state has to be brought
    // up to date here; a disabled action ignores trigger().
    UpdateListActions(*form);
  }
  // Gives the method and the path without its query, in the order of arrival. Repeats are kept, so
  // comparing the whole vector also proves that nothing was asked twice.
  std::vector<std::string> paths(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests())
      if (r.path.find(part) != std::string::npos)
        out.push_back(r.method + " " + r.path.substr(0, r.path.find('?')));
    return out;
  }
  int64_t value(const std::string& sql) { return CacheDB->GetTableValue(sql); }

  // A busy service whose cancel the next BusyClear takes back, as the window's does.
  struct CancelBusy : RecordingBusy {
    void BusyClear() override {
      cancelAfter = -1;
      RecordingBusy::BusyClear();
    }
  };
  // Set only during the cancelled run of the bookmark test; it points to a local of that test and
  // goes back to null there.
  CancelBusy* cancelling = nullptr;
  // Declared ahead of the fake, so it is constructed before it and destroyed after it.
  ClearedProxyEnv noProxy;
  FakeGCLive fake;
  QTimer poll;
  // Compared but never dereferenced. When a test opens the same chooser twice in a row, no tick
  // may fall between the two, so the test sets this to null itself; otherwise the second one would
  // count as answered and stay open.
  QWidget* handled = nullptr;
  // Counts dialogs by kind over the whole test; a kind that never came up reads as 0.
  std::map<std::string, int> shown;
  // -1 means that no result window has been seen yet.
  int added = -1, updated = -1;
  bool allLogs = true;
};

TEST_F(MainGcLogsTest, DownloadLogsAsksOnlyForTheSelectedUpperCaseGcCaches) {
  QAction* a = form->action(QStringLiteral("ZUZDownLogAction"));
  selectAll();
  ASSERT_TRUE(a->isEnabled());
  a->trigger();
  EXPECT_EQ(shown["log"], 1);
  EXPECT_EQ(shown["info"], 1);
  EXPECT_EQ(paths("/geocachelogs"), (std::vector<std::string>{"GET /v1/geocaches/GC1/geocachelogs",
                                                              "GET /v1/geocaches/GC3/geocachelogs"}));
  // Two caches with three logs each.
  EXPECT_EQ(value("SELECT count(*) FROM geolog"), 6);
  // All three logs are the user's own, and the earliest date wins.
  EXPECT_EQ(value("SELECT dtfound FROM geocache WHERE id='GC3'"), 20240101);
  EXPECT_EQ(value("SELECT dtfound FROM geocache WHERE id='gc2'"), 0);
  EXPECT_EQ(form->busy().RefCnt(), 0);
  EXPECT_TRUE(errors().empty());
}

// An unattended run has nobody to answer the log dialog: it is taken as cancelled, nothing is asked for.
TEST_F(MainGcLogsTest, DownloadLogsShowsNoDialogInAnUnattendedRun) {
  const char* was = std::getenv("HARLIX_UNATTENDED");
  // Copied into a string because the setenv below may invalidate the pointer getenv returned.
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  setenv("HARLIX_UNATTENDED", "1", 1);
  selectAll();
  form->action(QStringLiteral("ZUZDownLogAction"))->trigger();
  if (saved)
    setenv("HARLIX_UNATTENDED", saved->c_str(), 1);
  else
    unsetenv("HARLIX_UNATTENDED");
  EXPECT_EQ(shown["log"], 0);
  EXPECT_TRUE(paths("/geocachelogs").empty());
  EXPECT_EQ(value("SELECT count(*) FROM geolog"), 0);
  EXPECT_EQ(form->busy().RefCnt(), 0);
}

TEST_F(MainGcLogsTest, AddToBookmarkSendsTheSelectedCodesToTheChosenListAlsoAfterACancel) {
  // A waypoint line of GC1: its line carries the cache's code but is no cache line.
  TWpt wpt;
  wpt.SetDefault();
  wpt.SetParentID("GC1");
  wpt.SetPrefixID("PK");
  wpt.SetName("Parking");
  wpt.Save();
  form->WorkList().AddorFocusJustWpt(wpt);
  selectAll();
  ASSERT_EQ(form->WorkList().SelectedCount(), 4);
  form->action(QStringLiteral("ZUZAddBookAction"))->trigger();
  EXPECT_EQ(shown["book"], 1);
  auto posts = fake.requestsTo("/v1/lists/BM1/bulkgeocaches");
  ASSERT_EQ(posts.size(), 1u);
  // Four selected lines give two codes: gc2 is left out, and GC1 appears once although the
  // waypoint's line carries it too.
  EXPECT_EQ(posts[0].body, R"(["GC1","GC3"])");
  EXPECT_EQ(posts[0].contentType, "application/json");
  EXPECT_EQ(form->busy().RefCnt(), 0);

  // Cancelled at the second line: the first line's code still goes.
  fake.clear();
  handled = nullptr;  // the same chooser comes up again
  CancelBusy busy;
  cancelling = &busy;
  form->action(QStringLiteral("ZUZAddBookAction"))->trigger();
  cancelling = nullptr;
  posts = fake.requestsTo("/v1/lists/BM1/bulkgeocaches");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"(["GC1"])");
}

// The import fetches only GC8, which the database lacks; GC3 keeps its old name. Loading then
// finds both caches and puts them in place of the three lines in the list.
TEST_F(MainGcLogsTest, ImportAndLoadByBookmark) {
  form->action(QStringLiteral("ZUZImportBookAction"))->trigger();
  EXPECT_EQ(shown["info"], 1);
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id='GC8' AND name='From API'"), 1);
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id='GC3' AND name='N'"), 1);
  // The new cache was saved as a placeholder before its download: the result window counts it as added.
  EXPECT_EQ(added, 1);
  EXPECT_EQ(updated, 0);

  form->action(QStringLiteral("ZUZLoadBookAction"))->trigger();
  TWorkList& list = form->WorkList();
  EXPECT_EQ(list.RootCount(), 2);
  EXPECT_NE(list.FindGeoID("GC8"), nullptr);
  EXPECT_EQ(list.FindGeoID("GC1"), nullptr);
  EXPECT_TRUE(errors().empty());
}

// A list whose caches the database lacks does not leave the list short without a word: the user learns how
// many came and may import the others, after which the list shows them all.
TEST_F(MainGcLogsTest, LoadByBookmarkSaysHowManyCameAndOffersTheImport) {
  TWorkList& list = form->WorkList();
  form->action(QStringLiteral("ZUZLoadBookAction"))->trigger();
  // The confirmation is recorded and answered No at first, so only GC3, the one cache in the
  // database, is listed.
  ASSERT_EQ(messages->named("MyConfirmMessage").size(), 1u);
  EXPECT_NE(messages->named("MyConfirmMessage")[0].find("1 of the 2 caches"), std::string::npos)
      << messages->named("MyConfirmMessage")[0];
  EXPECT_EQ(list.RootCount(), 1);
  // The list's own path, /v1/lists/BM1/geocaches, does not contain this text, so only a download
  // of a cache could match.
  EXPECT_TRUE(paths("/v1/geocaches").empty()) << "No imports nothing";

  messages->confirmAnswer = mrYes;
  handled = nullptr;  // the same chooser comes again at once
  form->action(QStringLiteral("ZUZLoadBookAction"))->trigger();
  EXPECT_EQ(shown["info"], 1);
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id='GC8' AND name='From API'"), 1);
  EXPECT_EQ(list.RootCount(), 2);
  EXPECT_NE(list.FindGeoID("GC8"), nullptr);
  EXPECT_EQ(messages->named("MyConfirmMessage").size(), 2u) << "not asked once the list is whole";
  EXPECT_TRUE(errors().empty());
}

// Both ways ask for the user's own logs. The update limits them with afterDate, while the wizard's
// download asks for all of them.
TEST_F(MainGcLogsTest, UpdateYourLogsAndTheWizardsFindsDownloadShowTheResult) {
  form->action(QStringLiteral("ZUZUpdateFoundsAction"))->trigger();
  EXPECT_EQ(shown["info"], 1);
  ASSERT_EQ(paths("/v1/users/me/geocachelogs").size(), 1u);
  EXPECT_NE(fake.requestsTo("/v1/users/me/geocachelogs")[0].path.find("afterDate="), std::string::npos);
  EXPECT_EQ(value("SELECT count(*) FROM geocache WHERE id='GC9' AND name='From API'"), 1);
  EXPECT_EQ(added, 1) << "a found cache new to the database is added";
  EXPECT_EQ(updated, 0);

  fake.clear();
  form->action(QStringLiteral("WizardAction"))->trigger();
  EXPECT_EQ(shown["wizard"], 1);
  // The count goes on from the update above, so 2 means one result window for each action.
  EXPECT_EQ(shown["info"], 2);
  ASSERT_EQ(paths("/v1/users/me/geocachelogs").size(), 1u);
  EXPECT_EQ(fake.requestsTo("/v1/users/me/geocachelogs")[0].path.find("afterDate="), std::string::npos);
}

}  // namespace
}  // namespace hx::test
