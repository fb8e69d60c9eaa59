// In an unattended run no action of the main window or of a point window waits for a click: each one a user
// can reach, run on a filled list with a line selected, ends without a dialog left open.

#include "tests/support/waitingdialogs.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTcpServer>
#include <QTest>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/gui/cacheform.h"
#include "app/gui/list/worklistmodel.h"
#include "app/gui/plugins.h"
#include "app/gui/qtmessages.h"
#include "core/base/listingservices.h"
#include "core/base/services.h"
#include "presentation/listingservices.h"
#include "services/gclive/gcliverest.h"
#include "tests/app/gui/mainform_fixture.h"
#include "tests/model/worklist_gendb.h"
#include "tests/support/desktopdoubles.h"
#include "tests/support/webapp.h"

namespace hx {
namespace {

// A loopback address nothing listens on: every request to it is refused at once.
std::string ClosedLoopbackUrl() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  const quint16 port = probe.serverPort();
  probe.close();
  return "http://127.0.0.1:" + std::to_string(port);
}

// Records the addresses and files the desktop would open; nothing starts.
class OpenedUrls : public QObject {
  Q_OBJECT
 public:
  OpenedUrls() {
    for (const char* scheme : {"file", "http", "https"})
      QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
  }
  ~OpenedUrls() override {
    for (const char* scheme : {"file", "http", "https"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
  }
  QList<QUrl> urls;
 public Q_SLOTS:
  void open(const QUrl& url) { urls << url; }
};

class WaitingDialogsTest : public test::MainFormTest {
 protected:
  void SetUp() override {
    test::EnsureWebApp();
    // Before the window, which puts its own services in front of these.
    listingBefore_ = ServiceSlot<IListingServices>::current;
    RegisterListingServices();
    MainFormTest::SetUp();
    // The API's account files go to the local data folder.
    savedLocal_ = LocalDataDir();
    LocalDataDir() = (env.root() / "local").string();
    std::filesystem::create_directories(LocalDataDir());
    if (const char* was = std::getenv("HARLIX_UNATTENDED"))
      savedUnattended_ = was;
    setenv("HARLIX_UNATTENDED", "1", 1);
    // Every peer the actions could reach is a closed loopback port; browsers are a program that does nothing.
    const std::string closed = ClosedLoopbackUrl();
    std::ofstream(ProgDir() + "/harlixboot.ini", std::ios::binary)
        << "[gclive]\nApiUrl=" << closed << "\nOAuthUrl=" << closed << "/oauth\nTokenUrl=" << closed
        << "/token\nWebUrl=" << closed << "\n";
    cfg.website = closed;
    cfg.communityinstallurl = closed + "/community.hip";
    cfg.webbrowser = "true";
    cfg.proxyena = 0;
  }
  void TearDown() override {
    CloseCacheForms();
    if (savedUnattended_)
      setenv("HARLIX_UNATTENDED", savedUnattended_->c_str(), 1);
    else
      unsetenv("HARLIX_UNATTENDED");
    MainFormTest::TearDown();
    LocalDataDir() = savedLocal_;
    SetService<IListingServices>(listingBefore_);
  }

  // The database open, the list filled and the cache line (or, when the action wants one, its first
  // waypoint's line) selected and focused, the main window active: is the action enabled there?
  bool ready(const test::UserStep& step) {
    auto* action = qobject_cast<QAction*>(step.source.data());
    if (!action)
      return true;
    if (!form->DatabaseOpen())
      form->DBopen("gen");
    // An action before may have taken the line away.
    if (!form->WorkList().FindGeoID("GC2"))
      form->action("FillList")->trigger();
    // The copy action follows the list's focus, which only the active window gives.
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
      return false;
    TWorkListModel& model = *form->Tree1->listModel();
    TListNode* cache = form->WorkList().FindGeoID("GC2");
    if (!cache)
      return false;
    for (TListNode* line : {cache, form->WorkList().FirstChild(cache)}) {
      if (!line)
        continue;
      if (line != cache)
        form->Tree1->expand(model.indexOf(cache));
      form->Tree1->selectionModel()->setCurrentIndex(
          model.indexOf(line), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      form->ComboBox1->setFocus();
      form->Tree1->setFocus();
      QApplication::processEvents();
      UpdateListActions(*form);
      if (action->isEnabled() && action->isVisible())
        return true;
    }
    return false;
  }

 private:
  // A refused request is retried a few times after a countdown: no need to wait it out.
  test::RecordingWait noWait_;
  std::optional<std::string> savedUnattended_;
  std::string savedLocal_;
  IListingServices* listingBefore_ = nullptr;
};

TEST_F(WaitingDialogsTest, NoActionOfTheMainWindowWaitsForAClick) {
  TMainPlugins plugins(*form);
  // The program's own boxes, as an unattended run has them: they answer at once.
  ScopedService<IMessages> boxes(&form->messages());
  OpenedUrls opened;
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  ASSERT_TRUE(form->DBopen("gen"));
  test::GenerateCaches(*CacheDB, 3, 2);
  // Actions a user can reach that this walk must not run, each with its reason.
  const QStringList skipped = {
      QStringLiteral("ExitAction"),      // ends the program
      QStringLiteral("DoUpdateAction"),  // installs an update and starts the program again
  };
  QStringList notRun;
  const QStringList waiting = test::WaitingDialogs(
      test::UserSteps(form.get()), skipped, [this](const test::UserStep& s) { return ready(s); }, notRun);
  EXPECT_TRUE(waiting.isEmpty()) << waiting.join(QStringLiteral("\n")).toStdString();
  EXPECT_TRUE(notRun.isEmpty()) << notRun.join(QLatin1Char(' ')).toStdString();
}

TEST_F(WaitingDialogsTest, NoActionOfAPointWindowWaitsForAClick) {
  TMainPlugins plugins(*form);
  ScopedService<IMessages> boxes(&form->messages());
  OpenedUrls opened;
  form->show();
  ASSERT_TRUE(form->DBopen("gen"));
  test::GenerateCaches(*CacheDB, 3, 2);
  const test::UserStep show{QStringLiteral("ShowCache"), form->action("ShowCache"), {}};
  ASSERT_TRUE(ready(show));
  form->action("ShowCache")->trigger();
  TCacheForm* point = FindCacheForm("GC2");
  ASSERT_NE(point, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(point));
  QPointer<TCacheForm> alive(point);
  // Steps this walk must not run, each with its reason.
  const QStringList skipped = {
      QStringLiteral("Esc"),  // closes the window, whose other steps would then go unrun
  };
  QStringList notRun;
  const QStringList waiting = test::WaitingDialogs(
      test::UserSteps(point), skipped,
      [alive](const test::UserStep&) {
        if (!alive)
          return false;
        alive->activateWindow();
        return QTest::qWaitForWindowActive(alive);
      },
      notRun);
  EXPECT_TRUE(waiting.isEmpty()) << waiting.join(QStringLiteral("\n")).toStdString();
  EXPECT_TRUE(notRun.isEmpty()) << notRun.join(QLatin1Char(' ')).toStdString();
}

}  // namespace
}  // namespace hx

#include "waitingdialogs_test.moc"
