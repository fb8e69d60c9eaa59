// The API login window on the web engine (offscreen) against the in-process fake of the service, and the
// error dialog's count-down.
#include "services/gui/gcliveform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QNetworkProxy>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "core/util/crypto.h"
#include "services/gclive/gcliveconfig.h"
#include "services/gclive/gcliveservices.h"
#include "services/gui/gcliveerrorform.h"
#include "tests/services/gclive/gclive_fixture.h"
#include "tests/support/loopback_http.h"
#include "tests/support/webapp.h"

namespace hx::test {
namespace {

class GCliveFormTest : public ::testing::Test, public GCliveFixture {
 protected:
  GCliveFormTest() {
    EnsureWebApp();
    form = new TGCliveForm;
    SetGCliveLoginWindow(form);
    // A window that hangs would stop the run: give up after 20 s.
    QTimer::singleShot(20000, form, [this] { form->reject(); });
  }
  ~GCliveFormTest() override { delete form; }
  TGCliveForm* form;
  test::RecordingBrowser browser;
};

TEST_F(GCliveFormTest, TheEmbeddedBrowserCatchesTheRedirectToTheCallback) {
  fake.onApi = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"username\":\"u\",\"membershipLevelId\":1}", "application/json");
  };
  ASSERT_TRUE(GcLiveLogin());
  EXPECT_EQ(cfg.gclivetoken, "AT/x");
  EXPECT_EQ(fake.requestsTo("/oauth/authorize.aspx").size(), 1u);
  EXPECT_EQ(fake.requestsTo("/token").size(), 1u);
  EXPECT_EQ(GCliveLoginFlow().oauthbit, "");
}

TEST_F(GCliveFormTest, TheExternalLoginEndsThroughTheListenerOnceAndCancelEndsIt) {
  cfg.gcliveExtLogin = true;
  browser.onOpen = [](const std::string& url) {
    QTimer::singleShot(50, [url] {
      std::string state = QueryParam(url, "state");
      std::string callback = QueryParam(url, "redirect_uri");
      // A near miss is refused and the login keeps waiting; the right one ends it; a second is refused.
      EXPECT_FALSE(GCliveOAuthHandOver(callback + "?code=X&state=" + state + "0"));
      EXPECT_TRUE(GCliveOAuthHandOver(callback + "?code=X&state=" + state));
      EXPECT_FALSE(GCliveOAuthHandOver(callback + "?code=X&state=" + state));
    });
  };
  EXPECT_TRUE(form->Login());
  EXPECT_EQ(browser.opened.size(), 1u);
  EXPECT_EQ(GCliveLoginFlow().AccessToken, "AT/x");
  EXPECT_EQ(fake.requestsTo("/token").size(), 1u);
  EXPECT_TRUE(fake.requestsTo("/oauth/").empty());  // the user's browser, not ours, opened the page

  browser.onOpen = nullptr;
  QTimer::singleShot(50, form, [this] { form->findChild<QPushButton*>("CancelButton")->click(); });
  EXPECT_FALSE(form->Login());
}

// Nobody signs in during an unattended run: the window waits only for the time harlixboot.ini gives it (the
// fixture's own limit ends a window that would wait for ever), then the login ends as a cancelled one.
TEST_F(GCliveFormTest, AnUnattendedSignInThatNeverCompletesIsClosedAfterItsTime) {
  fake.authStays = true;
  fake.writeBootIni(ProgDir(), "UnattendedLoginSeconds=1");
  const char* was = std::getenv("HARLIX_UNATTENDED");
  const std::optional<std::string> savedUnattended = was ? std::optional<std::string>(was) : std::nullopt;
  setenv("HARLIX_UNATTENDED", "1", 1);
  // The window is shown, for a page that may sign in by itself.
  bool shown = false;
  QTimer* poll = new QTimer(form);
  QObject::connect(poll, &QTimer::timeout, form, [this, &shown] { shown = shown || form->isVisible(); });
  poll->start(20);
  testing::internal::CaptureStderr();
  const bool ok = form->Login();
  delete poll;
  const std::string err = testing::internal::GetCapturedStderr();
  if (savedUnattended)
    setenv("HARLIX_UNATTENDED", savedUnattended->c_str(), 1);
  else
    unsetenv("HARLIX_UNATTENDED");
  EXPECT_FALSE(ok);
  EXPECT_NE(err.find("Harlix: Geocaching API Login (closed after 1 s in an unattended run)\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(shown);
  EXPECT_TRUE(GCliveLoginFlow().AccessToken.empty());
  EXPECT_FALSE(form->isVisible());
}

TEST_F(GCliveFormTest, AFailedExchangeShowsTheErrorAndStaysOpen) {
  fake.codeAccess.clear();
  QTimer::singleShot(100, form, [this] {
    QTimer* poll = new QTimer(form);
    QObject::connect(poll, &QTimer::timeout, form, [this, poll] {
      if (form->status()->text() != QString::fromUtf8("Unable to get AccessToken!"))
        return;
      poll->stop();
      EXPECT_TRUE(form->isVisible());
      form->reject();
    });
    poll->start(20);
  });
  EXPECT_FALSE(form->Login());
}

TEST_F(GCliveFormTest, TheWindowShowsTheExchangeWaitingAndCancelStopsIt) {
  // The token endpoint holds its answer until the test lets it go (or 10 s pass).
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  fake.beforeToken = [&] {
    std::unique_lock<std::mutex> lock(m);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
  };
  QString waitingText;
  bool progressShown = false, retryEnabled = true;
  QTimer* poll = new QTimer(form);
  QObject::connect(poll, &QTimer::timeout, form, [&, poll] {
    if (fake.requestsTo("/token").empty())
      return;
    poll->stop();
    waitingText = form->status()->text();
    progressShown = form->findChild<QProgressBar*>()->isVisible();
    retryEnabled = form->findChild<QPushButton*>("RetryButton")->isEnabled();
    form->findChild<QPushButton*>("CancelButton")->click();
  });
  poll->start(20);
  const bool ok = form->Login();
  {
    std::lock_guard<std::mutex> lock(m);
    release = true;
  }
  cv.notify_all();
  EXPECT_FALSE(ok) << "a login that went on after Cancel";
  EXPECT_EQ(waitingText, QString::fromUtf8("Getting access token..."));
  EXPECT_TRUE(progressShown);
  EXPECT_FALSE(retryEnabled);
  EXPECT_EQ(GCliveLoginFlow().AccessToken, "");
  fake.beforeToken = nullptr;
  // The window is usable again: the next login ends normally.
  EXPECT_TRUE(form->Login());
  EXPECT_EQ(GCliveLoginFlow().AccessToken, "AT/x");
}

TEST_F(GCliveFormTest, TheEmbeddedBrowserGoesThroughTheProxyOfTheSettings) {
  // The service's name does not resolve: only the proxy of the settings (a loopback stand-in) reaches it.
  LoopbackHttpServer proxy;
  std::mutex m;
  std::vector<std::string> seen;
  // The proxy asks for the credentials of the settings.
  const std::string credentials = "Basic " + EncodeBase64("pu:p w");
  proxy.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Proxy-Authorization") != credentials) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(req.target);
    }
    res.status = 302;
    res.set_header("Location",
                   req.get_param_value("redirect_uri") + "?code=P&state=" + req.get_param_value("state"));
  });
  proxy.server().Post(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("Proxy-Authorization") != credentials) {
      res.status = 407;
      res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
      return;
    }
    {
      std::lock_guard<std::mutex> lock(m);
      seen.push_back(req.method + " " + req.target);
    }
    res.set_content("{\"access_token\":\"PX\",\"refresh_token\":\"PR\"}", "application/json");
  });
  proxy.start();
  {
    std::ofstream ini(ProgDir() + "/harlixboot.ini", std::ios::binary);
    ini << "[gclive]\nApiUrl=http://gc.invalid\nOAuthUrl=http://gc.invalid/oauth/authorize.aspx\n"
        << "TokenUrl=http://gc.invalid/token\n[keys]\nGcClientId=ID\nGcClientSecret=S\n";
  }
  const std::string proxyUrl = proxy.url("");
  cfg.proxyena = 1;
  cfg.proxyip = "127.0.0.1";
  cfg.proxyport = proxyUrl.substr(proxyUrl.rfind(':') + 1);
  cfg.proxyuser = "pu";
  cfg.proxypass = "p w";
  ASSERT_TRUE(form->Login());
  EXPECT_EQ(GCliveLoginFlow().AccessToken, "PX");
  std::lock_guard<std::mutex> lock(m);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].rfind("http://gc.invalid/oauth/authorize.aspx?", 0), 0u) << seen[0];
  EXPECT_EQ(seen[1], "POST http://gc.invalid/token");
  EXPECT_EQ(QNetworkProxy::applicationProxy().port(), std::stoi(cfg.proxyport));
}

TEST(GcliveErrorFormTest, TheCountDownPressesRetryUnlessTheUserReads) {
  EnsureWebApp();
  TGcliveErrorForm dlg;
  QTimer::singleShot(10, &dlg, [&] {
    EXPECT_EQ(dlg.BitBtn1->text(), dlg.RetryText + " (2)");
    dlg.Timer1Timer();
    EXPECT_EQ(dlg.BitBtn1->text(), dlg.RetryText + " (1)");
    dlg.Timer1Timer();  // reaches 0: Retry
  });
  EXPECT_EQ(dlg.ShowCounted("memo", 2), kGcRetry);
  EXPECT_EQ(dlg.Memo1->toPlainText(), "memo");

  QTimer::singleShot(10, &dlg, [&] {
    QTest::mouseClick(dlg.Memo1->viewport(), Qt::LeftButton);
    EXPECT_EQ(dlg.CountDown, 0);
    dlg.Timer1Timer();
    EXPECT_TRUE(dlg.isVisible());
    dlg.BitBtn4->click();
  });
  EXPECT_EQ(dlg.ShowCounted("memo", 1), kGcIgnore);

  QTimer::singleShot(10, &dlg, [&] {
    EXPECT_EQ(dlg.BitBtn1->text(), dlg.RetryText);
    dlg.BitBtn3->click();
  });
  EXPECT_EQ(dlg.ShowNormal("x"), kGcLogin);
}

}  // namespace
}  // namespace hx::test
