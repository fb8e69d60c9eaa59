// The main window's "Download data and Import": the profiles run, the import follows, the result window
// shows.

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/gui/busyservice.h"
#include "app/gui/plugins.h"
#include "app/gui/smallforms.h"
#include "core/base/fileopener.h"
#include "core/db/geodb.h"
#include "core/env/files.h"
#include "core/net/http.h"
#include "scripting/gui/pluginmanagerform.h"
#include "scripting/plugins/installunit.h"
#include "services/download/downloadservices.h"
#include "services/download/pqdownconfig.h"
#include "services/download/vercheck.h"
#include "services/gui/gctoolform.h"
#include "services/gui/infoform.h"
#include "services/import/importinfo.h"
#include "services/import/importunit.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/support/loopback.h"
#include "tests/support/loopback_http.h"
#include "tests/support/modalanswers.h"

namespace hx::test {
namespace {

using MainDownloadTest = MainFormTest;

// The lists live for the whole process, so entries left by one test would show in the next one's
// notice. The tests that use them call this before the check and again at their end. One hold of
// PlugCS covers all three clears, so code taking the same lock never sees one list emptied and
// another still filled.
void clearPluginVersions() {
  std::lock_guard<std::mutex> lock(PluginVersionLists().PlugCS);
  PluginVersionLists().PlugName.clear();
  PluginVersionLists().PlugVer.clear();
  PluginVersionLists().PlugUVer.clear();
}

// Runs the whole chain against a loopback server: saved profile, fetched file, import into the
// open database, archived copy, result window. The trigger does not return while the result window
// is open, so a timer has to answer it.
TEST_F(MainDownloadTest, DownloadDataAndImportShowsTheResultWindowWithTheFetchedCaches) {
  ClearedProxyEnv noProxy;
  TDownloadRegistration downloads(InfoForm());
  TImportRegistration importServices(&form->ListImport());
  LoopbackHttpServer web;
  web.server().Get("/pq.gpx", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"pq.gpx\"");
    res.set_content(
        "<?xml version=\"1.0\"?><gpx><wpt lat=\"50\" lon=\"14\"><name>GC9AAA</name>"
        "<urlname>Fetched</urlname></wpt></gpx>",
        "application/gpx+xml");
  });
  web.start();
  TPqDownConfig p;
  p.name = "Web";
  // With this type, pop3server holds the web address to fetch. The database field stays unset and
  // the profile still runs for the opened "harlix"; the profile of the next test names another
  // database and does not.
  p.pop3type = 3;
  p.pop3server = web.url("/pq.gpx");
  PqDownSave(p);
  ASSERT_TRUE(form->DBopen("harlix"));
  QAction* action = form->action(QStringLiteral("DownPQimport"));
  ASSERT_TRUE(action->isEnabled());
  // -1 means that the window never came up, which a count of 0 would hide.
  int added = -1;
  QTimer poll;
  poll.setInterval(20);
  // The timer fires from the dialog's own event loop, so it must be running before the action is
  // triggered.
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (auto* result = qobject_cast<TInfoForm*>(QApplication::activeModalWidget())) {
      // Stopped before the click, so no later tick can answer a second time.
      poll.stop();
      // The count is read while the result window is still open, before the click lets the action
      // go on.
      added = InfoForm().gccountadd;
      result->OkButton->click();
    }
  });
  poll.start();
  action->trigger();
  EXPECT_EQ(added, 1);
  EXPECT_TRUE(errors().empty()) << errors().front();
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache WHERE id='GC9AAA'"), 1);
  // The archived name joins profile and file: "Web" and "pq.gpx" give Web_pq.gpx.
  EXPECT_TRUE(std::filesystem::exists(dataFile("pq/archive/Web_pq.gpx")));
  // Every busy mark set on the way must be taken back, or the window would go on counting as busy.
  EXPECT_EQ(form->busy().RefCnt(), 0);
}

// With no profile to run and nothing waiting in the pq folder, the action says how to add a profile instead
// of an empty result window.
TEST_F(MainDownloadTest, DownloadDataAndImportWithoutAProfileSaysHowToAddOne) {
  TDownloadRegistration downloads(InfoForm());
  TImportRegistration importServices(&form->ListImport());
  TPqDownConfig other;
  other.name = "Other database";
  // Differs from the database opened below, which keeps this profile out of the run.
  other.database = "elsewhere";
  other.pop3type = 3;
  PqDownSave(other);
  ASSERT_TRUE(form->DBopen("harlix"));
  int results = 0;
  QTimer poll;
  poll.setInterval(20);
  // Unlike in the test above, the timer is not stopped at the first window: it serves both
  // triggers, and results counts the windows over the two of them.
  QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
    if (auto* result = qobject_cast<TInfoForm*>(QApplication::activeModalWidget())) {
      ++results;
      result->OkButton->click();
    }
  });
  poll.start();
  form->action(QStringLiteral("DownPQimport"))->trigger();
  EXPECT_EQ(results, 0);
  // An assertion that stops the test, because the next line reads element 0.
  ASSERT_EQ(messages->named("MyShowMessage").size(), 1u);
  EXPECT_NE(messages->named("MyShowMessage")[0].find("Data download profiles"), std::string::npos);
  // A file waiting in the pq folder is imported all the same.
  env.writeFile("data/pq/mine.gpx",
                "<?xml version=\"1.0\"?><gpx><wpt lat=\"50\" lon=\"14\"><name>GC9AAB</name>"
                "<urlname>Waiting</urlname></wpt></gpx>");
  form->action(QStringLiteral("DownPQimport"))->trigger();
  EXPECT_EQ(results, 1);
  // Still the one message of the first run: with a file to import, the hint is not repeated.
  EXPECT_EQ(messages->named("MyShowMessage").size(), 1u);
  EXPECT_EQ(CacheDB->GetTableValue("SELECT count(*) FROM geocache WHERE id='GC9AAB'"), 1);
}

// The handler holds answer by reference, so one server gives first a version and then a page that
// is none.
TEST_F(MainDownloadTest, CheckForUpdatesShowsTheProgramNoticeFromTheSite) {
  ClearedProxyEnv noProxy;
  std::string answer = "99.0";
  LoopbackHttpServer site;
  site.server().Get("/doku.php/download", [&answer](const httplib::Request&, httplib::Response& res) {
    // Only the first line is the version: "99.0\r\nmore" must arrive in HXWebVer as "99.0".
    res.set_content(answer + "\r\nmore", "text/plain");
  });
  site.start();
  cfg.website = site.url("");
  form->action(QStringLiteral("UpdateCheck"))->trigger();
  EXPECT_EQ(form->HXWebVer, "99.0");
  const std::vector<std::string> shown = messages->named("MyShowMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("Harlix update found. Available version is 99.0"), std::string::npos) << shown[0];

  answer = "<html>";
  // Cleared so that the empty value checked below shows that "<html>" was not taken as a version;
  // otherwise "99.0" would still stand there.
  form->HXWebVer.clear();
  form->action(QStringLiteral("UpdateCheck"))->trigger();
  EXPECT_EQ(form->HXWebVer, "");
  EXPECT_EQ(messages->named("MyShowMessage").back(), "MyShowMessage(There are no updates available.)");
}

// Only the package's page is served, so a request for the program's version finds nothing and the
// package alone decides the result. The same installed version 1.0 is checked twice, against an
// offered 1.0 and then 1.1.
TEST_F(MainDownloadTest, CheckForUpdatesAsksThePackagesAndOpensThePluginManagerForANewerOne) {
  ClearedProxyEnv noProxy;
  clearPluginVersions();
  TestCA ca(env.root() / "ca");
  // The loopback site uses a certificate from the test's own CA. The CA file is set first and the
  // client renewed after it, and the end of the test undoes both in the same order.
  SetHttpCAFile(ca.caFile().string());
  HttpClientRenew();
  std::string offered = "1.0";
  LoopbackHttpServer site(ca);
  site.server().Get("/doku.php/user:skript:pk", [&offered](const httplib::Request&, httplib::Response& res) {
    res.set_content(offered, "text/plain");
  });
  site.start();
  cfg.website = site.url("");
  std::filesystem::create_directories(dataFile("script"));
  // The installed side of the comparison: the file's name gives the package "pk", which is also
  // the last part of the page asked for, and its [info] section gives the version.
  StringToFile("[info]\r\nversion=1.0\r\n", dataFile("script/pk.meta.ini").string());
  TMainPlugins plugins(*form);
  int opened = 0;
  test::ModalAnswers modal;
  // Answers the plugin manager in place of a user and counts how often it was opened; without it
  // the second check would wait in a modal window.
  modal.execOf<TPluginManagerForm>([&opened](TPluginManagerForm&) {
    ++opened;
    return int(QDialog::Rejected);
  });
  form->action(QStringLiteral("UpdateCheck"))->trigger();
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(messages->named("MyShowMessage").back(), "MyShowMessage(There are no updates available.)");

  // The handler reads offered at each request, so the next check sees 1.1 against the installed
  // 1.0.
  offered = "1.1";
  form->action(QStringLiteral("UpdateCheck"))->trigger();
  EXPECT_EQ(opened, 1);
  EXPECT_NE(form->GetUpdateText().indexOf(QStringLiteral("Plugin updates were found. (pk)")), -1);
  EXPECT_EQ(form->StatusBar1->panelWidth(1), 20);  // the puzzle icon shows
  EXPECT_EQ(form->busy().RefCnt(), 0);
  SetHttpCAFile("");
  HttpClientRenew();
  clearPluginVersions();
}

TEST_F(MainDownloadTest, TheBackgroundCheckHandsItsAnswersToTheWindow) {
  ClearedProxyEnv noProxy;
  clearPluginVersions();
  LoopbackHttpServer site;
  site.server().Get("/doku.php/download", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("98.1", "text/plain");
  });
  site.server().Get("/doku.php/user:skript:pk", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("5.0", "text/plain");
  });
  site.start();
  std::filesystem::create_directories(dataFile("script"));
  StringToFile("[info]\r\nversion=1.0\r\n", dataFile("script/pk.meta.ini").string());
  cfg.website = site.url("");
  // The fixture has already built a window, but the registration must come before it. So recorder
  // and window are taken down, and after the registration they are built again in the opposite
  // order.
  messages.reset();
  form.reset();
  TDownloadRegistration downloads(InfoForm());  // before the window, as the program registers it
  form = std::make_unique<TMainForm>();
  messages = std::make_unique<RecordingMessages>();
  Service<IVersionCheck>().StartVersionCheck();
  // The answers reach the window through the event loop, so it is pumped by hand for at most 500
  // rounds of 10 ms, about five seconds. The wait ends with the program's version alone; the
  // package's answer checked below must be in by then.
  for (int i = 0; i < 500 && form->HXWebVer.empty(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(10);
  }
  EXPECT_EQ(form->HXWebVer, "98.1");
  EXPECT_NE(form->GetUpdateText().indexOf(QStringLiteral("98.1")), -1);
  // The packages' answers join the plugin manager's lists, which the notice reads.
  EXPECT_NE(form->GetUpdateText().indexOf(QStringLiteral("Plugin updates were found. (pk)")), -1);
  clearPluginVersions();
  form.reset();  // stops the check before the registration goes
}

// Stands in for the desktop: records what it was asked to start and answers as told.
class RecordingOpener : public IFileOpener {
 public:
  // Both calls share one helper; the leading word, "open" or "run", tells the tests which way the
  // file was started.
  bool OpenFile(const std::string& file, std::string& error) override { return answer("open", file, error); }
  bool RunProgram(const std::string& file, std::string& error) override { return answer("run", file, error); }
  std::vector<std::string> calls;
  bool starts = true;

 private:
  // The call is recorded before the outcome is decided, so a refused start shows in calls too. The
  // error text is touched only on failure.
  bool answer(const std::string& how, const std::string& file, std::string& error) {
    calls.push_back(how + " " + file);
    if (!starts)
      error = "no opener for this type";
    return starts;
  }
};

// The download page answers twice over: with a version when asked plainly, and with the file when
// the download parameter is present. Three content types then go through the same action, and a
// site without https closes the test.
TEST_F(MainDownloadTest, UpdateHarlixStartsTheSavedFileOverHttpsAndEndsTheProgram) {
  ClearedProxyEnv noProxy;
  TestCA ca(env.root() / "ca");
  SetHttpCAFile(ca.caFile().string());
  std::string contentType;
  LoopbackHttpServer site(ca);
  site.server().Get("/doku.php/download", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.has_param("download")) {
      // The name offered climbs out of the folder on purpose: "../../setup.run" must end up as
      // hxupdate/setup.run in the data folder.
      res.set_header("Content-Disposition", "attachment; filename=\"../../setup.run\"");
      res.set_content("#!/bin/sh\n", contentType);
    } else {
      res.set_content("97.0", "text/plain");
    }
  });
  site.start();
  cfg.website = site.url("");
  // Every round asks whether to go on; the recorder answers yes.
  messages->confirmAnswer = mrYes;
  const std::filesystem::path saved = dataFile("hxupdate/setup.run");
  // The settings file is written as the window closes, so its presence stands for the closing.
  // Each round removes it first.
  const auto closed = [&] { return std::filesystem::exists(dataFile("harlix.ini")); };

  // A program the site names as one runs with its execute bit set; any other file goes to the desktop's
  // opener. A start that fails is reported with the file and the program stays; one that starts ends the
  // program (last: a closed window closes once) with its settings written.
  struct Case {
    const char* contentType;
    bool starts;
    const char* call;
  } cases[] = {{"application/x-executable; charset=binary", false, "run"},
               {"application/octet-stream", false, "open"},
               {"application/x-debian-package", true, "open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    contentType = c.contentType;
    RecordingOpener opener;
    opener.starts = c.starts;
    // Bound to the round: the opener is a local, and its registration has to end before it does.
    ScopedService<IFileOpener> scoped(&opener);
    std::filesystem::remove(dataFile("harlix.ini"));
    const size_t errorsBefore = errors().size();
    form->action(QStringLiteral("DoUpdateAction"))->trigger();
    EXPECT_EQ(ReadFileBytes(saved), "#!/bin/sh\n");
    EXPECT_EQ(opener.calls, std::vector<std::string>{std::string(c.call) + " " + saved.string()});
    // All rounds save to the same path, so this also shows that the execute bit set in the first
    // round does not stay on the file of the second.
    const bool executable = (std::filesystem::status(saved).permissions() &
                             std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
    // Compared as strings, since comparing the two char pointers would compare addresses and not
    // text.
    EXPECT_EQ(executable, std::string(c.call) == "run");
    if (c.starts) {
      EXPECT_EQ(errors().size(), errorsBefore);
      EXPECT_FALSE(closed()) << "ends only after a second";
      // Runs the event loop until the file appears, for at most ten seconds; the delayed close
      // needs that loop.
      EXPECT_TRUE(QTest::qWaitFor(closed, 10000));
    } else {
      ASSERT_EQ(errors().size(), errorsBefore + 1);
      EXPECT_NE(errors().back().find(saved.string()), std::string::npos) << errors().back();
      EXPECT_NE(errors().back().find("no opener for this type"), std::string::npos) << errors().back();
      // Longer than the one second after which a successful start closes the window, so a close
      // wrongly planned would show by now.
      QTest::qWait(1500);
      EXPECT_FALSE(closed());
    }
  }
  const std::vector<std::string> asked = messages->named("MyConfirmMessage");
  // One question for each of the three rounds.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_NE(asked[0].find("This Harlix session will be closed"), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find(site.url("/doku.php/download?download")), std::string::npos) << asked[0];
  SetHttpCAFile("");

  // A site that is not https offers no download.
  LoopbackHttpServer plain;
  plain.server().Get("/doku.php/download", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("97.0", "text/plain");
  });
  plain.start();
  cfg.website = plain.url("");
  form->action(QStringLiteral("DoUpdateAction"))->trigger();
  EXPECT_EQ(errors().back(), "MyErrorMessage(Unable to download Harlix update!)");
  // The count is still 3: the plain site is refused before the user is asked.
  EXPECT_EQ(messages->named("MyConfirmMessage").size(), 3u);
}

// The tool windows are not modal, so both triggers return and the windows are found among the
// top-level widgets.
TEST_F(MainDownloadTest, GeocachingToolsOpensANewWindowEachTime) {
  QAction* tools = form->action(QStringLiteral("GCToolAction"));
  ASSERT_TRUE(tools->isEnabled());
  tools->trigger();
  tools->trigger();
  QList<TGCToolForm*> windows;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* t = qobject_cast<TGCToolForm*>(w))
      windows << t;
  // Stops the test on a wrong count, because windows[0] is read next.
  ASSERT_EQ(windows.size(), 2);
  EXPECT_EQ(windows[0]->CoordFrame1->lat(), "0") << "no focused line";
  EXPECT_EQ(windows[0]->DistanceLabel->text(), "0.000km");
  for (TGCToolForm* t : windows)
    t->close();
  // Deferred deletions wait for an event loop, and none is running here, so they are carried out
  // by hand before the fixture takes the main window down.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace hx::test
