/*
 * Runs the Geocaching API login in a modal window around the shared login flow object. Login hooks
 * its callbacks into the flow, queues StartLogin and enters the event loop; StartLogin gets the
 * address and opens it in the embedded or the external browser. A callback address seen by the
 * embedded browser goes through LoginEnd, and the outcome reaches finishExchange, which closes the
 * window or shows the error. While the token exchange runs, exchanging_ keeps the window open and
 * cancelled_ remembers a wish to leave.
 */
#include "services/gui/gcliveform.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <exception>
#include <string>

#include "core/base/browser.h"
#include "core/base/configrec.h"
#include "core/base/messages.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "presentation/gui/webview.h"
#include "services/gclive/gcliveconfig.h"

namespace hx {

namespace {

// Keeps the percent escapes, so an escaped "&" (%26) inside a parameter is not taken for a
// separator.
std::string fullyEncoded(const QUrl& url) {
  return url.toString(QUrl::FullyEncoded).toStdString();
}

}  // namespace

TGCliveForm::TGCliveForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("GCliveForm"));
  setWindowTitle(tr_("Geocaching API Login"));
  auto* head = new QLabel(tr_("Login to Geocaching API required!"));
  QFont f = head->font();
  f.setBold(true);
  head->setFont(f);
  auto* note =
      new QLabel(tr_("The Geocaching API gives online access to the Geocaching database, powered by "
                     "Geocaching HQ."));
  note->setWordWrap(true);
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("StatusLabel"));
  progress_ = new QProgressBar;
  progress_->setVisible(false);
  auto* retry = retry_ = new QPushButton(tr_("Retry"));
  retry->setObjectName(QStringLiteral("RetryButton"));
  auto* cancel = new QPushButton(tr_("Cancel"));
  cancel->setObjectName(QStringLiteral("CancelButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progress_, 1);
  buttons->addWidget(retry);
  buttons->addWidget(cancel);
  layout_ = new QVBoxLayout(this);
  layout_->addWidget(head);
  layout_->addWidget(note);
  layout_->addWidget(status_);
  layout_->addLayout(buttons);
  // The old page is stopped first, so that it does not go on loading beside the new login. There
  // is no browser yet if none was made before.
  connect(retry, &QPushButton::clicked, this, [this] {
    if (browser_)
      WebViews().Stop(browser_);
    StartLogin();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// The flow outlives this window and its onEnd captures this window, so it is cleared here. The
// registration is withdrawn only if it still points to this window.
TGCliveForm::~TGCliveForm() {
  GCliveLoginFlow().onEnd = nullptr;
  if (GCliveLoginWindow() == this)
    SetGCliveLoginWindow(nullptr);
}

// Made once and reused by later logins. If creation throws, browser_ stays null and StartLogin
// shows the error, so Retry attempts it again.
QWidget* TGCliveForm::ensureBrowser() {
  if (browser_)
    return browser_;
  TLoginHooks hooks;
  hooks.isCallback = [](const QUrl& url) { return GCliveLoginFlow().IsCallback(fullyEncoded(url)); };
  // An empty oauthbit means that no login is waiting, so a callback arriving late is dropped.
  hooks.onCallback = [this](const QUrl& url) {
    if (!GCliveLoginFlow().oauthbit.empty())
      LoginEnd(fullyEncoded(url));
  };
  // The stopped page's last events must not hide the token exchange's wait.
  hooks.onLoadFinished = [this](bool) {
    // With the external login the loaded page is just the note, and the busy bar must stay on
    // after it.
    if (!ConfigRec().gcliveExtLogin && !exchanging_)
      progress_->setVisible(false);
  };
  hooks.onLoadProgress = [this](int p) {
    if (exchanging_)
      return;
    // Visible from 0 to 99; 100 and negative values hide the bar.
    progress_->setVisible(p >= 0 && p < 100);
    progress_->setRange(0, 100);
    progress_->setValue(p);
  };
  // The web engine takes only the proxy's address from the application proxy; its credentials are asked.
  hooks.onProxyAuthentication = [](QAuthenticator* auth) {
    const TConfigRec& cfg = ConfigRec();
    // Without a user name, or with any other proxy mode than 1, the request is left unanswered.
    if (cfg.proxyena != 1 || cfg.proxyuser.empty())
      return;
    auth->setUser(QString::fromStdString(cfg.proxyuser));
    auth->setPassword(QString::fromStdString(cfg.proxypass));
  };
  browser_ = WebViews().CreateLoginBrowser(this, std::move(hooks));
  browser_->setMinimumSize(640, 480);
  // Goes in just above the button row, which is the last item: with four items the index is 3. The
  // stretch of 1 gives the browser the spare height.
  layout_->insertWidget(layout_->count() - 1, browser_, 1);
  return browser_;
}

// Blocks until the window closes. True needs both an accepted dialog and a token in the flow.
bool TGCliveForm::Login() {
  cancelled_ = false;
  GCliveLoginFlow().onEnd = [this](bool ok) { finishExchange(ok); };
  GCliveLoginFlow().onWait = [this] { return waitExchange(); };
  // Queued, so that the login starts inside exec(): a close requested before it would be lost, as
  // exec() resets the result.
  QMetaObject::invokeMethod(
      this, [this] { StartLogin(); }, Qt::QueuedConnection);
  // Nobody signs in during an unattended run, but a page may complete the sign-in by itself (a local
  // stand-in of the service): the window is shown, for a bounded time only, then closed as by Cancel.
  QTimer unattendedLimit;
  if (UnattendedRun()) {
    const int seconds = UnattendedLoginSeconds();
    unattendedLimit.setSingleShot(true);
    connect(&unattendedLimit, &QTimer::timeout, this, [this, seconds] {
      UnattendedNote(windowTitle().toStdString(), "closed after " + std::to_string(seconds) + " s");
      // Goes through the override below, so an exchange under way is asked to stop and not cut
      // off.
      reject();
    });
    unattendedLimit.start(seconds * 1000);
  }
  bool ok = exec() == QDialog::Accepted;
  TGCliveLogin& flow = GCliveLoginFlow();
  // From here on stray callbacks find no waiting login, and the cleared handlers no longer reach
  // this window.
  flow.oauthbit.clear();
  flow.onEnd = nullptr;
  flow.onWait = nullptr;
  if (browser_)
    WebViews().Stop(browser_);
  return ok && !flow.AccessToken.empty();
}

// An empty address from the flow ends the start early; the window stays open for Retry or Cancel.
void TGCliveForm::StartLogin() {
  TGCliveLogin& flow = GCliveLoginFlow();
  std::string url = flow.StartLogin();
  ShowStatus(tr_("Connecting to Geocaching API..."));
  if (url.empty())
    return;
  // The settings may have changed since the last page: the web engine takes the proxy as a page loads.
  ApplyWebProxy(ConfigRec());
  // A fresh off-the-record profile per login: no account is remembered.
  QWidget* browser = nullptr;
  try {
    browser = ensureBrowser();
  } catch (const std::exception& e) {
    ShowError(QString::fromUtf8(e.what()));
    return;
  }
  // The profile has to be in place before anything is loaded into the browser.
  WebViews().NewLoginProfile(browser);
  if (ConfigRec().gcliveExtLogin) {
    Service<IBrowser>().BrowseURL(url);
    // A range of 0 to 0 makes Qt show a busy bar: progress in another program cannot be measured.
    progress_->setRange(0, 0);
    progress_->setVisible(true);
    WebViews().SetHtml(
        browser, tr_("<html><head></head><body><h3>You have enabled external login to Geocaching Live.<p>"
                     "Continue by opened WEB browser, please.</h3></body></html>"));
    return;
  }
  WebViews().Load(browser, QUrl(QString::fromStdString(url)));
}

// Does nothing unless a login is waiting, so a repeated or late call is harmless.
void TGCliveForm::LoginEnd(const std::string& value) {
  TGCliveLogin& flow = GCliveLoginFlow();
  if (flow.oauthbit.empty())
    return;
  finishExchange(flow.LoginEnd(value));
}

// The first call switches the display to waiting; every call handles pending events, without which
// a click on Cancel would go unnoticed. Retry is disabled because those events could otherwise
// start a second login in the middle of this one.
bool TGCliveForm::waitExchange() {
  if (!exchanging_) {
    exchanging_ = true;
    ShowStatus(tr_("Getting access token..."));
    progress_->setRange(0, 0);
    progress_->setVisible(true);
    retry_->setEnabled(false);
  }
  QCoreApplication::processEvents();
  return cancelled_;
}

// The flag is cleared first, as reject() would otherwise merely note the wish and leave the window
// open. Cancel wins over success: if the user cancelled and the token came all the same, the
// dialog still ends as rejected and Login returns false.
void TGCliveForm::finishExchange(bool ok) {
  exchanging_ = false;
  retry_->setEnabled(true);
  progress_->setVisible(false);
  if (cancelled_) {
    QDialog::reject();
    return;
  }
  if (ok)
    accept();
  else
    ShowError(QString::fromUtf8(GCliveLoginFlow().errorText().c_str()));
}

// Cancel, Escape and the close button come here. During an exchange the window must stay, since
// the exchange still uses it; waitExchange reports the flag and finishExchange then closes.
void TGCliveForm::reject() {
  if (exchanging_) {
    cancelled_ = true;
    return;
  }
  QDialog::reject();
}

// Clears the red style that an earlier ShowError may have left.
void TGCliveForm::ShowStatus(const QString& text) {
  status_->setStyleSheet(QString());
  status_->setText(text);
}

void TGCliveForm::ShowError(const QString& text) {
  status_->setStyleSheet(QStringLiteral("color: red; font-weight: bold"));
  status_->setText(text);
}

TGCliveForm* CreateGCliveForm(QWidget* parent) {
  auto* form = new TGCliveForm(parent);
  SetGCliveLoginWindow(form);
  return form;
}

}  // namespace hx
