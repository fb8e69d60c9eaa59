// The web views on Qt WebEngine, built as a library that the program loads on the first use of a web view
// (see webview.h). It holds only the web engine's side: what a page may load and where its requests go.

#include <QApplication>
#include <QAuthenticator>
#include <QBuffer>
#include <QPointer>
#include <QPrinter>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <utility>

#include "presentation/gui/webview.h"

namespace hx {
namespace {

QString g_scheme;
std::function<void(QObject*, const QUrl&)> g_requests;

class TSchemeHandler : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    if (g_requests)
      g_requests(job, job->requestUrl());
    else
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
};

// Lets through only the listing scheme and inline data.
class TInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QString scheme = info.requestUrl().scheme();
    if (scheme != g_scheme && scheme != QLatin1String("data") && scheme != QLatin1String("about"))
      info.block(true);
  }
};

// One off-the-record profile for every listing view: no script, no plugins, nothing remote.
QWebEngineProfile* listingProfile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    profile = new QWebEngineProfile(qApp);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->installUrlSchemeHandler(g_scheme.toLatin1(), new TSchemeHandler(profile));
    profile->setUrlRequestInterceptor(new TInterceptor(profile));
    QWebEngineSettings* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::Accelerated2dCanvasEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
  }
  return profile;
}

// Takes the address of a page opened "in a new window" and hands it on as a clicked link.
class TLinkCatcher : public QWebEnginePage {
 public:
  TLinkCatcher(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> onLink)
      : QWebEnginePage(profile, parent), onLink_(std::move(onLink)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (onLink_ && url.isValid() && !url.isEmpty())
      onLink_(url);
    deleteLater();
    return false;
  }

 private:
  std::function<void(const QUrl&)> onLink_;
};

class TListingPage : public QWebEnginePage {
 public:
  TListingPage(QWebEngineProfile* profile, QObject* parent, TListingHooks hooks)
      : QWebEnginePage(profile, parent), hooks_(std::move(hooks)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
    const QUrl page = hooks_.pageUrl ? hooks_.pageUrl() : QUrl();
    const bool samePage = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) ==
                          page.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
    if (type == NavigationTypeLinkClicked) {
      if (samePage && url.hasFragment())
        return true;  // a jump inside the page
      if (hooks_.onLink)
        hooks_.onLink(url);
      return false;
    }
    // Only the view's own pages are loaded; no form is sent, no frame or refresh goes elsewhere.
    if (!isMainFrame || type == NavigationTypeFormSubmitted)
      return false;
    return samePage || url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about");
  }
  // A link that asks for a new window goes to the same handler as any other link.
  QWebEnginePage* createWindow(WebWindowType) override {
    return new TLinkCatcher(profile(), this, hooks_.onLink);
  }

 private:
  TListingHooks hooks_;
};

class TListingView : public QWebEngineView {
 public:
  TListingView(QWidget* parent, TListingHooks hooks) : QWebEngineView(parent) {
    auto* page = new TListingPage(listingProfile(), this, hooks);
    setPage(page);
    setContextMenuPolicy(Qt::NoContextMenu);
    if (hooks.onLinkHovered)
      connect(page, &QWebEnginePage::linkHovered, this, hooks.onLinkHovered);
  }
  ~TListingView() override {
    // The page goes before the view, which does not own a page it was given.
    delete page();
  }
};

// The login pages: a redirect to the callback is caught before anything is loaded, by the page for
// navigations and by the profile's interceptor for every other request.
class TLoginPage : public QWebEnginePage {
 public:
  TLoginPage(QWebEngineProfile* profile, QObject* parent, std::function<bool(const QUrl&)> caught)
      : QWebEnginePage(profile, parent), caught_(std::move(caught)) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (!caught_(url))
      return true;
    triggerAction(QWebEnginePage::Stop);
    return false;
  }

 private:
  std::function<bool(const QUrl&)> caught_;
};

class TLoginInterceptor : public QWebEngineUrlRequestInterceptor {
 public:
  TLoginInterceptor(QObject* parent, std::function<bool(const QUrl&)> caught)
      : QWebEngineUrlRequestInterceptor(parent), caught_(std::move(caught)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (caught_(info.requestUrl()))
      info.block(true);
  }

 private:
  std::function<bool(const QUrl&)> caught_;
};

class TLoginView : public QWebEngineView {
 public:
  TLoginView(QWidget* parent, TLoginHooks hooks) : QWebEngineView(parent), hooks_(std::move(hooks)) {
    connect(this, &QWebEngineView::loadFinished, this, [this](bool ok) {
      setZoomFactor(1.0);
      if (hooks_.onLoadFinished)
        hooks_.onLoadFinished(ok);
    });
    connect(this, &QWebEngineView::loadProgress, this, [this](int p) {
      if (hooks_.onLoadProgress)
        hooks_.onLoadProgress(p);
    });
  }
  ~TLoginView() override {
    // A profile must outlive its pages.
    delete page();
    delete profile_;
  }

  void NewProfile() {
    QWebEngineProfile* old = profile_;
    QWebEnginePage* oldPage = old ? page() : nullptr;
    profile_ = new QWebEngineProfile(this);
    auto caught = [this](const QUrl& url) { return catchCallback(url); };
    profile_->setUrlRequestInterceptor(new TLoginInterceptor(profile_, caught));
    auto* p = new TLoginPage(profile_, this, caught);
    connect(p, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* auth, const QString&) {
              if (hooks_.onProxyAuthentication)
                hooks_.onProxyAuthentication(auth);
            });
    setPage(p);
    delete oldPage;
    delete old;
  }

 private:
  // True for the callback; its owner hears of it from the event loop.
  bool catchCallback(const QUrl& url) {
    if (!hooks_.isCallback || !hooks_.isCallback(url))
      return false;
    QPointer<TLoginView> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, url] {
          if (self && self->hooks_.onCallback)
            self->hooks_.onCallback(url);
        },
        Qt::QueuedConnection);
    return true;
  }

  TLoginHooks hooks_;
  QWebEngineProfile* profile_ = nullptr;
};

QWebEngineView* webView(QWidget* view) {
  return qobject_cast<QWebEngineView*>(view);
}

class TWebViews final : public IWebViews {
 public:
  void SetListingRequestHandler(std::function<void(QObject*, const QUrl&)> handler) override {
    g_requests = std::move(handler);
  }
  QWidget* CreateListingView(QWidget* parent, TListingHooks hooks) override {
    return new TListingView(parent, std::move(hooks));
  }
  QWidget* CreateBrowser(QWidget* parent) override { return new QWebEngineView(parent); }
  QWidget* CreateLoginBrowser(QWidget* parent, TLoginHooks hooks) override {
    return new TLoginView(parent, std::move(hooks));
  }
  void NewLoginProfile(QWidget* view) override {
    if (auto* v = dynamic_cast<TLoginView*>(view))
      v->NewProfile();
  }
  void Stop(QWidget* view) override {
    if (QWebEngineView* v = webView(view))
      v->stop();
  }
  void Load(QWidget* view, const QUrl& url) override {
    if (QWebEngineView* v = webView(view))
      v->load(url);
  }
  void SetHtml(QWidget* view, const QString& html) override {
    if (QWebEngineView* v = webView(view))
      v->setHtml(html);
  }
  void Reply(QObject* request, const QByteArray& mimeType, const QByteArray& data) override {
    if (auto* job = qobject_cast<QWebEngineUrlRequestJob*>(request)) {
      auto* buffer = new QBuffer(job);
      buffer->setData(data);
      job->reply(mimeType, buffer);
    }
  }
  void Fail(QObject* request, bool notFound) override {
    if (auto* job = qobject_cast<QWebEngineUrlRequestJob*>(request))
      job->fail(notFound ? QWebEngineUrlRequestJob::UrlNotFound : QWebEngineUrlRequestJob::RequestFailed);
  }
  void CopySelection(QWidget* view) override {
    if (QWebEngineView* v = webView(view))
      v->triggerPageAction(QWebEnginePage::Copy);
  }
  void FindText(QWidget* view, const QString& text) override {
    if (QWebEngineView* v = webView(view))
      v->findText(text);
  }
  void Print(QWidget* view, QPrinter* printer, std::function<void(bool)> done) override {
    QWebEngineView* v = webView(view);
    if (!v) {
      done(false);
      return;
    }
    QObject::connect(v, &QWebEngineView::printFinished, v, std::move(done), Qt::SingleShotConnection);
    v->print(printer);
  }
};

}  // namespace
}  // namespace hx

// The library's one entry: registers the listing scheme (before any web engine object exists) and hands out
// the views.
extern "C" Q_DECL_EXPORT hx::IWebViews* hx_create_web_views(const char* listingScheme) {
  static hx::TWebViews views;
  if (hx::g_scheme.isEmpty()) {
    hx::g_scheme = QString::fromLatin1(listingScheme);
    QWebEngineUrlScheme scheme{QByteArray(listingScheme)};
    // A host part gives the pages "..\..\" resolution as on the web (backslashes read as slashes).
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
  return &views;
}
