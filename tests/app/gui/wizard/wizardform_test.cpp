/*
 * Drives the wizard form through its buttons and fields and checks what reaches the settings
 * record. The form gets the fixture's cfg and four hooks that take the place of the current
 * reference point, the coordinate dialog and the browser, so tests read the outcome from refx,
 * refy, setRefs and browsed. Tests of a page begin with walkTo, which loads the settings and
 * presses Next until that page shows; settings a page should start from must be in cfg before that
 * call. The API connection goes through the import services, once with none registered and once
 * with a double.
 */
#include "app/gui/wizard/wizardform.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <vector>

#include "core/util/numbers.h"
#include "gui/busyframe.h"
#include "tests/app/gui/qtapp.h"
#include "tests/support/doubles.h"

namespace hx {
namespace {

class WizardTest : public ::testing::Test {
 protected:
  WizardTest() {
    // Qt widgets need an application object, so this has to come before the form is built.
    test::EnsureApp();
    // Each line is latitude, longitude and name; the tests expect changes in the first line only.
    cfg.home = {"50 14 HOME", "49.5 15.25 Work"};
    TWizardForm::Hooks hooks;
    hooks.currentRef = [this](double& x, double& y) {
      x = refx;
      y = refy;
    };
    hooks.setRef = [this](double x, double y, const std::string& name) {
      refx = x;
      refy = y;
      setRefs.push_back(name);
    };
    // The coordinates are written in either case; only the returned flag tells an accepted dialog
    // from a cancelled one.
    hooks.editCoords = [this](double& x, double& y) {
      x = 48.75;
      y = 16.5;
      return coordOk;
    };
    hooks.browse = [this](const std::string& url) { browsed.push_back(url); };
    wizard = std::make_unique<TWizardForm>(cfg, std::move(hooks));
  }
  // Shows the wizard as the action does and walks it with Next to the page.
  void walkTo(int page) {
    wizard->LoadConfig();
    wizard->show();
    // The limit of ten presses makes an unreachable page fail the check below instead of looping
    // forever.
    for (int i = 0; i < 10 && wizard->WizardPages->currentIndex() != page; ++i)
      wizard->NextButton->click();
    ASSERT_EQ(wizard->WizardPages->currentIndex(), page);
  }

  TConfigRec cfg;
  // The same point as the HOME line in cfg.home, so the wizard starts with both in agreement.
  double refx = 50, refy = 14;
  bool coordOk = true;
  std::vector<std::string> setRefs;
  std::vector<std::string> browsed;
  // Declared last and so destroyed first: the hooks inside it point at the members above.
  std::unique_ptr<TWizardForm> wizard;
};

TEST_F(WizardTest, UserInfoLeftUnchangedKeepsTheReferencePoints) {
  walkTo(TWizardForm::UserInfo);
  // The box is reached through the edit's parent, so the edit must stay a direct child of it.
  auto* group = qobject_cast<QGroupBox*>(wizard->UserEdit->parentWidget());
  ASSERT_TRUE(group);
  EXPECT_EQ(group->title(), "Personal information");
  wizard->UserEdit->setText(QStringLiteral("cacher"));
  wizard->NextButton->click();
  EXPECT_EQ(cfg.gowner, "cacher");
  // Compared as text: the lines must come back unaltered, not parsed and formatted again.
  EXPECT_EQ(cfg.home, (std::vector<std::string>{"50 14 HOME", "49.5 15.25 Work"}));
  EXPECT_TRUE(setRefs.empty());
}

TEST_F(WizardTest, NewHomeCoordinatesReplaceTheFirstReferencePoint) {
  walkTo(TWizardForm::UserInfo);
  wizard->SearchButton->click();
  EXPECT_EQ(wizard->rx, 48.75);
  wizard->NextButton->click();
  // Built with fltostr so that the expectation follows the program's own number format; the name
  // HOME and the second line stay.
  EXPECT_EQ(cfg.home,
            (std::vector<std::string>{fltostr(48.75) + " " + fltostr(16.5) + " HOME", "49.5 15.25 Work"}));
  EXPECT_EQ(setRefs, std::vector<std::string>{"HOME"});
  EXPECT_EQ(refx, 48.75);

  // A cancelled coordinate dialog changes nothing.
  coordOk = false;
  // Next has left the page, so step back to the one with the search button.
  wizard->PrevButton->click();
  const double before = wizard->rx;
  wizard->SearchButton->click();
  EXPECT_EQ(wizard->rx, before);
}

TEST_F(WizardTest, ProxyPageIsWrittenWhenLeft) {
  cfg.proxyena = 2;
  walkTo(TWizardForm::Proxy);
  EXPECT_FALSE(wizard->ProxyIp->isEnabled());
  // The button's id, 1, is also the value expected in cfg.proxyena once the page is left.
  wizard->ProxyMode->button(1)->click();
  EXPECT_TRUE(wizard->ProxyIp->isEnabled());
  wizard->ProxyIp->setText(QStringLiteral("gate"));
  wizard->OfflineCheck->setChecked(true);
  EXPECT_EQ(cfg.proxyip, "") << "not before the page is left";
  wizard->NextButton->click();
  EXPECT_EQ(cfg.proxyena, 1);
  EXPECT_EQ(cfg.proxyip, "gate");
  EXPECT_TRUE(cfg.NoDown);
}

TEST_F(WizardTest, ServiceBoxHidesTheApiPageAndTheFindsDownload) {
  // Needed by the last two checks: the finds download comes back with the service box only because
  // an account is set.
  cfg.gcliveuser = "apiuser";
  walkTo(TWizardForm::Usage);
  wizard->NextButton->click();
  EXPECT_EQ(wizard->WizardPages->currentIndex(), TWizardForm::GcApi);
  wizard->PrevButton->click();
  wizard->UseServiceCheck->setChecked(false);
  EXPECT_FALSE(wizard->WizardPages->isTabVisible(TWizardForm::GcApi));
  wizard->NextButton->click();
  EXPECT_EQ(wizard->WizardPages->currentIndex(), TWizardForm::UserInfo) << "GC.API is skipped";
  // walkTo loads the settings again on its way; the checks below need the service box to be still
  // off after that.
  walkTo(TWizardForm::Done);
  // isVisible also requires the parents to be shown, which walkTo has done.
  EXPECT_TRUE(wizard->OkButton->isVisible());
  EXPECT_FALSE(wizard->NextButton->isVisible());
  EXPECT_FALSE(wizard->DownFindsCheck->isEnabled());
  EXPECT_FALSE(wizard->DownFindsCheck->isChecked());

  wizard->UseServiceCheck->setChecked(true);
  EXPECT_TRUE(wizard->DownFindsCheck->isEnabled()) << "with an API account";
  EXPECT_TRUE(wizard->DownFindsCheck->isChecked());
}

TEST_F(WizardTest, ApiConnectionReportsItsResult) {
  test::RecordingMessages messages;
  walkTo(TWizardForm::GcApi);
  // No API client in this build: the page says plainly that the function is not there, never an internal
  // message about a missing service.
  wizard->ApiButton->click();
  EXPECT_EQ(wizard->ApiResult->text(),
            QStringLiteral("Connecting to the Geocaching API is not available in this version yet."));
  // The button must come back after a failure, or the user could not try again.
  EXPECT_TRUE(wizard->ApiButton->isEnabled());
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
}

// The API client as the wizard sees it: an account read (or not) into the settings.
class AccountServices : public test::RecordingImportServices {
 public:
  // Keeps a reference, so the record must outlive this object.
  explicit AccountServices(TConfigRec& cfg) : cfg_(cfg) {}
  bool read = true;
  double lat = 0, lon = 0;
  std::function<void()> during;  // runs while the account is being read
  bool GcLiveUpdateUserType(double& homeLat, double& homeLon) override {
    rec("GcLiveUpdateUserType");
    if (during)
      during();
    // A failed read returns before the settings or the coordinates are touched.
    if (!read)
      return false;
    // Goes into the record the wizard shares, which is how the name reaches the form; the accented
    // letters check that it survives as UTF-8.
    cfg_.gcliveuser = "Šárka";
    homeLat = lat;
    homeLon = lon;
    return true;
  }

 private:
  TConfigRec& cfg_;
};

TEST_F(WizardTest, ApiConnectionTakesTheAccountsNameAndHome) {
  test::RecordingMessages messages;
  AccountServices services(cfg);
  walkTo(TWizardForm::GcApi);
  wizard->UserEdit->setText(QStringLiteral("old"));
  const double x = wizard->rx, y = wizard->ry;
  const QString coords = wizard->CoordLabel->text();
  // While it connects the page says it is working, and the button waits.
  auto* working = wizard->findChild<TBusyFrame*>();
  ASSERT_NE(working, nullptr);
  // isVisibleTo asks whether the label would show inside the wizard, whatever the state of the
  // window itself.
  EXPECT_FALSE(working->Label1->isVisibleTo(wizard.get()));
  bool shown = false;
  // The busy state has to be looked at from inside the call: click() returns only after its
  // handler has ended, when the label is hidden again.
  services.during = [&] {
    shown = working->Label1->isVisibleTo(wizard.get()) && working->Label1->text() == "Working..." &&
            !wizard->ApiButton->isEnabled();
  };

  services.read = false;
  wizard->ApiButton->click();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(working->Label1->isVisibleTo(wizard.get()));
  EXPECT_EQ(wizard->ApiResult->text(), QStringLiteral("Error with connecting. Try again later."));
  EXPECT_EQ(wizard->UserEdit->text(), QStringLiteral("old"));
  EXPECT_EQ(wizard->rx, x);

  // An account without a home point leaves the coordinates.
  services.read = true;
  // lat and lon are still 0 here, which the form takes as no home point.
  wizard->ApiButton->click();
  EXPECT_EQ(wizard->ApiResult->text(), QStringLiteral("OK, you are connected!"));
  EXPECT_EQ(wizard->UserEdit->text(), QStringLiteral("Šárka"));
  EXPECT_EQ(wizard->rx, x);
  EXPECT_EQ(wizard->ry, y);
  EXPECT_EQ(wizard->CoordLabel->text(), coords);

  services.lat = 49.125;
  services.lon = 16.75;
  wizard->ApiButton->click();
  // 49.125 and 16.75 are exact in binary, so comparing for equality is sound.
  EXPECT_EQ(wizard->rx, 49.125);
  EXPECT_EQ(wizard->ry, 16.75);
  EXPECT_NE(wizard->CoordLabel->text(), coords);
  EXPECT_TRUE(wizard->ApiButton->isEnabled());
  EXPECT_TRUE(messages.named("MyErrorMessage").empty());
}

// The "Information" page's two links open the maker's help page and plugin page, on the site the settings
// name.
TEST_F(WizardTest, TheInformationLinksOpenTheMakersPages) {
  // Set after the form was built, so the address must be read when a link is activated. The
  // trailing slash must not be doubled in the result.
  cfg.website = "https://example.invalid/";
  for (const char* name : {"HelpLink", "PluginsLink"}) {
    auto* label = wizard->findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr) << name;
    // The signal is sent directly, so no page has to be shown. The link text is only "#"; the
    // address opened has to come from the settings.
    Q_EMIT label->linkActivated(QStringLiteral("#"));
  }
  EXPECT_EQ(browsed, (std::vector<std::string>{"https://example.invalid/doku.php/import",
                                               "https://example.invalid/doku.php/user:skript:start"}));
}

}  // namespace
}  // namespace hx
