#include "services/gui/gcliveform.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "core/base/configrec.h"
#include "core/env/process.h"
#include "core/util/i18n.h"
#include "gui/guiutil.h"
#include "presentation/gui/webview.h"

namespace hx {

namespace {

std::function<bool(const std::string&)> browseHook;

// The callback must never reach the network: the address holds the code.
class TCallbackInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  TCallbackInterceptor(TGCliveForm* form, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), form_(form) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    std::string url = info.requestUrl().toString(QUrl::FullyEncoded).toStdString();
    if (!GCliveLoginFlow().IsCallback(url))
      return;
    info.block(true);
    QPointer<TGCliveForm> form = form_;
    QMetaObject::invokeMethod(
        form_,
        [form, url] {
          if (form && !GCliveLoginFlow().oauthbit.empty())
            form->LoginEnd(url);
        },
        Qt::QueuedConnection);
  }

 private:
  TGCliveForm* form_;
};

class TLoginPage : public QWebEnginePage {
 public:
  TLoginPage(QWebEngineProfile* profile, TGCliveForm* form) : QWebEnginePage(profile, form), form_(form) {}

 protected:
  // A redirect to the callback is caught here, before anything is loaded.
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    std::string target = url.toString(QUrl::FullyEncoded).toStdString();
    if (!GCliveLoginFlow().IsCallback(target))
      return true;
    triggerAction(QWebEnginePage::Stop);
    if (!GCliveLoginFlow().oauthbit.empty())
      QMetaObject::invokeMethod(
          form_,
          [f = QPointer<TGCliveForm>(form_), target] {
            if (f)
              f->LoginEnd(target);
          },
          Qt::QueuedConnection);
    return false;
  }

 private:
  TGCliveForm* form_;
};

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
  browser_ = new QWebEngineView;
  browser_->setMinimumSize(640, 480);
  auto* retry = retry_ = new QPushButton(tr_("Retry"));
  retry->setObjectName(QStringLiteral("RetryButton"));
  auto* cancel = new QPushButton(tr_("Cancel"));
  cancel->setObjectName(QStringLiteral("CancelButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progress_, 1);
  buttons->addWidget(retry);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(head);
  layout->addWidget(note);
  layout->addWidget(status_);
  layout->addWidget(browser_, 1);
  layout->addLayout(buttons);
  connect(retry, &QPushButton::clicked, this, [this] {
    browser_->stop();
    StartLogin();
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(browser_, &QWebEngineView::loadFinished, this, [this](bool) {
    browser_->setZoomFactor(1.0);
    if (!ConfigRec().gcliveExtLogin)
      progress_->setVisible(false);
  });
  connect(browser_, &QWebEngineView::loadProgress, this, [this](int p) {
    progress_->setVisible(p >= 0 && p < 100);
    progress_->setRange(0, 100);
    progress_->setValue(p);
  });
}

TGCliveForm::~TGCliveForm() {
  GCliveLoginFlow().onEnd = nullptr;
  if (profile_) {
    delete browser_->page();
    delete profile_;
  }
  if (GCliveLoginWindow() == this)
    SetGCliveLoginWindow(nullptr);
}

void TGCliveForm::SetBrowseHook(std::function<bool(const std::string&)> hook) {
  browseHook = std::move(hook);
}

void TGCliveForm::newProfile() {
  // A fresh off-the-record profile per login: cookies of an earlier account are gone with the old one. A
  // profile must outlive its pages, so the old page goes first.
  QWebEngineProfile* old = profile_;
  QWebEnginePage* oldPage = old ? browser_->page() : nullptr;
  profile_ = new QWebEngineProfile(this);
  profile_->setUrlRequestInterceptor(new TCallbackInterceptor(this, profile_));
  auto* page = new TLoginPage(profile_, this);
  // The web engine takes only the proxy's address from the application proxy; its credentials are asked.
  connect(page, &QWebEnginePage::proxyAuthenticationRequired, this,
          [](const QUrl&, QAuthenticator* auth, const QString&) {
            const TConfigRec& cfg = ConfigRec();
            if (cfg.proxyena != 1 || cfg.proxyuser.empty())
              return;
            auth->setUser(QString::fromStdString(cfg.proxyuser));
            auth->setPassword(QString::fromStdString(cfg.proxypass));
          });
  browser_->setPage(page);
  delete oldPage;
  delete old;
}

bool TGCliveForm::Login() {
  cancelled_ = false;
  GCliveLoginFlow().onEnd = [this](bool ok) { finishExchange(ok); };
  GCliveLoginFlow().onWait = [this] { return waitExchange(); };
  QMetaObject::invokeMethod(
      this, [this] { StartLogin(); }, Qt::QueuedConnection);
  bool ok = exec() == QDialog::Accepted;
  TGCliveLogin& flow = GCliveLoginFlow();
  flow.oauthbit.clear();
  flow.onEnd = nullptr;
  flow.onWait = nullptr;
  browser_->stop();
  return ok && !flow.AccessToken.empty();
}

void TGCliveForm::StartLogin() {
  TGCliveLogin& flow = GCliveLoginFlow();
  std::string url = flow.StartLogin();
  ShowStatus(tr_("Connecting to Geocaching API..."));
  if (url.empty())
    return;
  // The settings may have changed since the last page: the web engine takes the proxy as a page loads.
  ApplyWebProxy(ConfigRec());
  newProfile();
  if (ConfigRec().gcliveExtLogin) {
    if (browseHook)
      browseHook(url);
    else
      BrowseURL(url);
    progress_->setRange(0, 0);
    progress_->setVisible(true);
    browser_->setHtml(
        tr_("<html><head></head><body><h3>You have enabled external login to Geocaching Live.<p>"
            "Continue by opened WEB browser, please.</h3></body></html>"));
    return;
  }
  browser_->load(QUrl(QString::fromStdString(url)));
}

void TGCliveForm::LoginEnd(const std::string& value) {
  TGCliveLogin& flow = GCliveLoginFlow();
  if (flow.oauthbit.empty())
    return;
  finishExchange(flow.LoginEnd(value));
}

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

void TGCliveForm::reject() {
  if (exchanging_) {
    cancelled_ = true;
    return;
  }
  QDialog::reject();
}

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
