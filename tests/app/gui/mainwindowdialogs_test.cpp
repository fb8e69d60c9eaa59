#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "app/gui/application.h"
#include "app/gui/balloon.h"
#include "app/gui/busyservice.h"
#include "app/gui/instance/instancelink.h"
#include "app/gui/smallforms.h"
#include "app/gui/statusbar.h"
#include "app/gui/wizard/wizardform.h"
#include "core/base/busy.h"
#include "core/base/startsteps.h"
#include "core/base/startupscript.h"
#include "core/util/inifile.h"
#include "tests/app/gui/mainform_fixture.h"

namespace hx {
namespace {

namespace fs = std::filesystem;

void Pump(
    int rounds, const std::function<bool()>& done = [] { return false; }) {
  for (int i = 0; i < rounds && !done(); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

struct Steps : IMainPlugins, IStartupScript {
  int loads = 0;
  bool endProgram = false;
  void LoadPlugins() override { ++loads; }
  bool StartupRun(const std::string&) override { return endProgram; }
};

class WindowDialogsTest : public test::MainFormTest {
 protected:
  // Closes (rejecting) whatever modal dialog is open after a while, so that a test never waits for a
  // human; shown tells whether there was one.
  void guardModals() {
    QTimer::singleShot(1500, form.get(), [this] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ++unexpectedModals;
        d->reject();
      }
    });
  }
  // Starts the window as the program does; the after-start steps run from the message loop.
  void start(Steps& steps) {
    int code = -1;
    ASSERT_EQ(form->FormCreate(code), StartResult::Run);
    ScopedService<IMainPlugins> p(&steps);
    ScopedService<IStartupScript> s(&steps);
    Pump(50);
  }
  int unexpectedModals = 0;
};

// The balloons on the screen now.
std::vector<TBalloon*> Balloons() {
  std::vector<TBalloon*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<TBalloon*>(w); b && b->isVisible())
      out.push_back(b);
  return out;
}

TEST_F(WindowDialogsTest, AFirstStartWritesTheSettingsBeforeTheWizardShows) {
  bool fileThere = false, wizardShown = false;
  test::OnNextModal([&](QWidget* w) {
    wizardShown = qobject_cast<TWizardForm*>(w) != nullptr;
    fileThere = fs::exists(dataFile("harlix.ini"));
    static_cast<QDialog*>(w)->reject();
  });
  Steps steps;
  start(steps);
  Pump(100, [&] { return wizardShown; });
  EXPECT_TRUE(wizardShown);
  EXPECT_TRUE(fileThere);
}

TEST_F(WindowDialogsTest, ALaterStartShowsNoWizard) {
  TMemIniFile ini(dataFile("harlix.ini").string());
  ini.WriteString("harlix", "GA", "1");
  ASSERT_TRUE(ini.UpdateFile());
  guardModals();
  Steps steps;
  start(steps);
  Pump(200);
  EXPECT_EQ(unexpectedModals, 0);
}

TEST_F(WindowDialogsTest, AStartupScriptThatEndsTheProgramLeavesTheWizardOut) {
  const fs::path script = env.writeFile("start.pas", "begin end.");
  SetCmdLineArgs({"-s=" + script.string()});
  guardModals();
  Steps steps;
  steps.endProgram = true;
  start(steps);
  Pump(200);
  EXPECT_TRUE(form->Ending());
  EXPECT_EQ(unexpectedModals, 0);
  EXPECT_FALSE(fs::exists(dataFile("harlix.ini"))) << "the terminate path writes no settings";
  // The end asked for outside a running loop would end every later dialog at once: one loop run takes it.
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
}

TEST_F(WindowDialogsTest, TheWizardWritesTheSettingsOnlyOnOk) {
  TMemIniFile ini(dataFile("harlix.ini").string());
  ini.WriteString("harlix", "owner", "before");
  ASSERT_TRUE(ini.UpdateFile());
  Steps steps;
  start(steps);
  ASSERT_FALSE(form->busy().isBusy()) << "the action waits for no long work";
  QAction* action = form->action(QStringLiteral("WizardAction"));
  ASSERT_TRUE(action->isEnabled());
  auto owner = [&] {
    return TMemIniFile(dataFile("harlix.ini").string()).ReadString("harlix", "owner", "?");
  };
  // The user-info page writes into the settings as it is left; the file follows only on OK.
  int shown = 0;
  const auto walk = [&shown](TWizardForm& w, const char* name, bool ok) {
    ++shown;
    for (int i = 0; i < 10 && w.WizardPages->currentIndex() != TWizardForm::UserInfo; ++i)
      w.NextButton->click();
    w.UserEdit->setText(QString::fromLatin1(name));
    w.NextButton->click();
    w.CommunityWizardCheck->setChecked(false);  // no package from the real site
    ok ? w.accept() : w.reject();
  };
  test::OnNextModal([&](QWidget* w) { walk(*static_cast<TWizardForm*>(w), "cancelled", false); });
  action->trigger();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(owner(), "before");
  test::OnNextModal([&](QWidget* w) { walk(*static_cast<TWizardForm*>(w), "confirmed", true); });
  action->trigger();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(owner(), "confirmed");
}

TEST_F(WindowDialogsTest, AnotherInstancesReloadWaitsForTheEndOfLongWork) {
  Steps steps;
  ScopedService<IMainPlugins> p(&steps);
  TInstanceLink other(TInstanceLink::DefaultFolder(), 1, [](int64_t) {});
  ASSERT_TRUE(other.Start());
  {
    BusyScope busy;
    ASSERT_EQ(other.ReloadPluginsBroadcast(), 1);
    Pump(50);
    EXPECT_EQ(steps.loads, 0) << "deferred while busy";
  }
  EXPECT_EQ(steps.loads, 1);
  ASSERT_EQ(other.ReloadPluginsBroadcast(), 1);
  Pump(100, [&] { return steps.loads == 2; });
  EXPECT_EQ(steps.loads, 2) << "at once when idle";
}

// The diagnostic lines of the messages between instances: a log that cannot be written ends neither the
// program nor the reload.
TEST_F(WindowDialogsTest, AnUnwritableDebugLogStopsNoReloadMessage) {
  Steps steps;
  ScopedService<IMainPlugins> p(&steps);
  cfg.debug = true;
  fs::create_directories(dataFile("debug.log"));  // a folder in the way
  std::vector<int64_t> got;
  TInstanceLink other(TInstanceLink::DefaultFolder(), 1, [&](int64_t s) { got.push_back(s); });
  ASSERT_TRUE(other.Start());
  ASSERT_EQ(other.ReloadPluginsBroadcast(), 1);
  EXPECT_NO_THROW(Pump(100, [&] { return steps.loads == 1; }));
  EXPECT_EQ(steps.loads, 1);
  EXPECT_NO_THROW(form->RequestReloadPlugin());
  Pump(100, [&] { return !got.empty(); });
  EXPECT_EQ(got, std::vector<int64_t>{::getpid()});
}

TEST_F(WindowDialogsTest, InstallModeTellsTheOtherInstancesToReload) {
  test::RecordingScriptServices scripts;
  const std::string package = env.writeFile("pkg/tool.hip", "zip").string();
  SetCmdLineArgs({package});
  int code = -1;
  ASSERT_EQ(form->FormCreate(code), StartResult::InstallMode);
  std::vector<int64_t> got;
  TInstanceLink other(TInstanceLink::DefaultFolder(), 1, [&](int64_t s) { got.push_back(s); });
  ASSERT_TRUE(other.Start());
  RunInstallMode(*form);
  // The end of the run asked for by install mode is taken by one run of the application's loop.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  Pump(100, [&] { return !got.empty(); });
  EXPECT_EQ(scripts.named("InstallGUIFile"), std::vector<std::string>{"InstallGUIFile(" + package + ")"});
  EXPECT_EQ(got, std::vector<int64_t>{::getpid()});
}

TEST_F(WindowDialogsTest, AReloadRequestRefreshesTheUpdateNoticeWithOneBalloonPerVersionCheck) {
  Steps steps;
  ScopedService<IMainPlugins> p(&steps);
  TStatusBar& bar = *form->StatusBar1;
  cfg.updatebaloon = true;
  const auto request = [&] {
    form->RequestReloadPlugin();
    Pump(20);
  };
  // Nothing newer is known: no panel, no balloon.
  request();
  EXPECT_EQ(steps.loads, 1);
  EXPECT_EQ(bar.panelWidth(1), 0);
  EXPECT_EQ(bar.panelWidth(2), 0);
  EXPECT_TRUE(Balloons().empty());

  // A version check found a newer program: its panel shows, with the version in its hint, and one balloon
  // says so; the next notice of the same check shows none.
  form->HXWebVer = "999.0";
  form->BaloonFlag = false;
  request();
  EXPECT_EQ(steps.loads, 2);
  EXPECT_EQ(bar.panelWidth(1), 0);
  EXPECT_EQ(bar.panelWidth(2), 20);
  EXPECT_TRUE(bar.panel(2)->toolTip().contains("Available version is 999.0"))
      << bar.panel(2)->toolTip().toStdString();
  ASSERT_EQ(Balloons().size(), 1u);
  TBalloon* balloon = Balloons().front();
  EXPECT_EQ(balloon->lblTitle->text(), "There are updates available!");
  EXPECT_TRUE(balloon->lblText->text().startsWith("Harlix update found. Available version is 999.0\n"));
  request();
  EXPECT_EQ(Balloons().size(), 1u);
  delete balloon;

  // With the balloon setting off, a notice only widens the panels.
  cfg.updatebaloon = false;
  form->HXWebVer = "999.1";
  form->BaloonFlag = false;
  request();
  EXPECT_TRUE(Balloons().empty());
  EXPECT_EQ(bar.panelWidth(2), 20);
  EXPECT_TRUE(form->BaloonFlag);
  EXPECT_TRUE(errors().empty());
}

TEST_F(WindowDialogsTest, TheClipboardMonitorActionSwitchesTheCacheLinks) {
  QAction* a = form->action(QStringLiteral("ClipboardMonitorAction"));
  ASSERT_TRUE(a->isEnabled());
  cfg.clipboardmonitor = true;
  a->trigger();
  EXPECT_FALSE(cfg.clipboardmonitor);
  EXPECT_FALSE(a->isChecked());
  a->trigger();
  EXPECT_TRUE(cfg.clipboardmonitor);
  EXPECT_TRUE(a->isChecked());
}

}  // namespace
}  // namespace hx
