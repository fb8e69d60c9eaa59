#include "app/gui/cacheformview.h"

#include <QApplication>
#include <QBuffer>
#include <QMap>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <filesystem>

#include "core/base/appstate.h"
#include "presentation/listingview.h"

namespace fs = std::filesystem;

namespace hx {

namespace {

// The views by the number in their address's host ("v<number>"), so one profile serves every window.
QMap<int, QPointer<TListingView>>& views() {
  static QMap<int, QPointer<TListingView>> map;
  return map;
}

int g_nextView = 0;

const QString kPicturePath = QStringLiteral("/.picture/");

int viewNumber(const QUrl& url) {
  const QString host = url.host();
  if (!host.startsWith(QLatin1Char('v')))
    return -1;
  bool ok = false;
  int n = host.mid(1).toInt(&ok);
  return ok ? n : -1;
}

}  // namespace

void RegisterListingScheme() {
  QWebEngineUrlScheme scheme(kListingScheme);
  // A host part gives the pages "..\..\" resolution as on the web (backslashes read as slashes).
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
  QWebEngineUrlScheme::registerScheme(scheme);
}

// ---- scheme handler, interceptor -------------------------------------------------------------------------

TListingSchemeHandler::TListingSchemeHandler(QObject* parent) : QWebEngineUrlSchemeHandler(parent) {}

void TListingSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  TListingView* view = views().value(viewNumber(job->requestUrl()));
  if (!view) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  view->answer(job);
}

void TListingInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
  const QString scheme = info.requestUrl().scheme();
  if (scheme != QLatin1String(kListingScheme) && scheme != QLatin1String("data") &&
      scheme != QLatin1String("about"))
    info.block(true);
}

namespace {

// One off-the-record profile for every listing view: no script, no plugins, nothing remote.
QWebEngineProfile* sharedProfile() {
  static QPointer<QWebEngineProfile> profile;
  if (!profile) {
    profile = new QWebEngineProfile(qApp);
    profile->setHttpCacheType(QWebEngineProfile::NoCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->installUrlSchemeHandler(kListingScheme, new TListingSchemeHandler(profile));
    profile->setUrlRequestInterceptor(new TListingInterceptor(profile));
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

// Takes the address of a page opened "in a new window" and hands it to the view as a clicked link.
class TLinkCatcher : public QWebEnginePage {
 public:
  TLinkCatcher(QWebEngineProfile* profile, TListingView& view)
      : QWebEnginePage(profile, &view), view_(&view) {}

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
    if (view_ && view_->onLink && url.isValid() && !url.isEmpty())
      view_->onLink(url);
    deleteLater();
    return false;
  }

 private:
  QPointer<TListingView> view_;
};

}  // namespace

// ---- page ------------------------------------------------------------------------------------------------

TListingPage::TListingPage(QWebEngineProfile* profile, TListingView& view)
    : QWebEnginePage(profile, &view), view_(view) {}

bool TListingPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  const QUrl page = view_.pageUrl();
  const bool samePage = url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) ==
                        page.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery);
  if (type == NavigationTypeLinkClicked) {
    if (samePage && url.hasFragment())
      return true;  // a jump inside the page
    if (view_.onLink)
      view_.onLink(url);
    return false;
  }
  // Only the view's own pages are loaded; no form is sent, no frame or refresh goes elsewhere.
  if (!isMainFrame || type == NavigationTypeFormSubmitted)
    return false;
  return samePage || url.scheme() == QLatin1String("data") || url.scheme() == QLatin1String("about");
}

QWebEnginePage* TListingPage::createWindow(WebWindowType) {
  return new TLinkCatcher(profile(), view_);
}

// ---- view ------------------------------------------------------------------------------------------------

TListingView::TListingView(QWidget* parent) : QWebEngineView(parent), number_(++g_nextView) {
  views().insert(number_, this);
  setPage(new TListingPage(sharedProfile(), *this));
  setContextMenuPolicy(Qt::NoContextMenu);
}

TListingView::~TListingView() {
  views().remove(number_);
  // The page goes before the view, which does not own a page it was given.
  delete page();
}

QUrl TListingView::pageUrl() const {
  return QUrl(
      QStringLiteral("%1://v%2/offline/cache/_/cache.htm").arg(QLatin1String(kListingScheme)).arg(number_));
}

std::string TListingView::localPath(const QUrl& url) const {
  if (url.scheme() == QLatin1String("file"))
    return url.toLocalFile().toStdString();
  if (url.scheme() != QLatin1String(kListingScheme) || viewNumber(url) != number_)
    return {};
  // The path is normalised by the view, so ".." cannot climb above the data folder.
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  return (fs::path(DataDir()) / fs::path(path).relative_path()).lexically_normal().string();
}

void TListingView::setListing(const std::string& html) {
  ++generation_;
  pictures_.clear();
  const std::string prefix = pageUrl().toString(QUrl::RemovePath).toStdString() + kPicturePath.toStdString() +
                             std::to_string(generation_) + "/";
  html_ = RedirectPictures(html, prefix, pictures_);
  QUrl url = pageUrl();
  url.setQuery(QStringLiteral("g=%1").arg(generation_));
  load(url);
}

void TListingView::setPlainPage(const QString& html) {
  ++generation_;
  pictures_.clear();
  setHtml(html);
}

void TListingView::answer(QWebEngineUrlRequestJob* job) {
  const QString path = job->requestUrl().path();
  if (path == pageUrl().path() && job->requestUrl().query() == QStringLiteral("g=%1").arg(generation_)) {
    auto* buffer = new QBuffer(job);
    buffer->setData(QByteArray::fromStdString(html_));
    job->reply("text/html", buffer);
    return;
  }
  if (path.startsWith(kPicturePath)) {
    const QStringList parts = path.mid(kPicturePath.size()).split(QLatin1Char('/'));
    bool okGen = false, okIndex = false;
    const int gen = parts.value(0).toInt(&okGen);
    const int index = parts.value(1).toInt(&okIndex);
    if (parts.size() == 2 && okGen && okIndex && gen == generation_ && index >= 0 &&
        index < static_cast<int>(pictures_.size()) && onPicture) {
      onPicture(pictures_[static_cast<size_t>(index)], job);
      return;
    }
  }
  job->fail(QWebEngineUrlRequestJob::UrlNotFound);
}

}  // namespace hx
