#include "app/gui/cacheformview.h"

#include <QMap>
#include <QVBoxLayout>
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

void TListingView::routeRequest(QObject* request, const QUrl& url) {
  if (TListingView* view = views().value(viewNumber(url)))
    view->answer(request, url);
  else
    WebViews().Fail(request, true);
}

TListingView::TListingView(QWidget* parent) : QWidget(parent), number_(++g_nextView) {
  IWebViews& web = WebViews();  // may throw: the view is not yet listed then
  views().insert(number_, this);
  web.SetListingRequestHandler(&TListingView::routeRequest);
  TListingHooks hooks;
  hooks.pageUrl = [this] { return pageUrl(); };
  hooks.onLink = [this](const QUrl& url) {
    if (onLink)
      onLink(url);
  };
  hooks.onLinkHovered = [this](const QString& url) {
    if (onLinkHovered)
      onLinkHovered(url);
  };
  browser_ = web.CreateListingView(this, std::move(hooks));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  setFocusProxy(browser_);
}

TListingView::~TListingView() {
  views().remove(number_);
  // The web view goes first: its page may still call back into this object while it goes.
  delete browser_;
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
  // The view resolves "..", but keeps a "%2F" as it is: decoded, such a path may still climb, and a NUL
  // would cut it short. Neither leads anywhere.
  const std::string path = url.path(QUrl::FullyDecoded).toStdString();
  const fs::path rel = fs::path(path).relative_path().lexically_normal();
  if (path.find('\0') != std::string::npos || (!rel.empty() && *rel.begin() == ".."))
    return {};
  return (fs::path(DataDir()) / rel).lexically_normal().string();
}

void TListingView::setListing(const std::string& html) {
  ++generation_;
  pictures_.clear();
  const std::string prefix = pageUrl().toString(QUrl::RemovePath).toStdString() + kPicturePath.toStdString() +
                             std::to_string(generation_) + "/";
  html_ = RedirectPictures(html, prefix, pictures_);
  QUrl url = pageUrl();
  url.setQuery(QStringLiteral("g=%1").arg(generation_));
  WebViews().Load(browser_, url);
}

void TListingView::setPlainPage(const QString& html) {
  ++generation_;
  pictures_.clear();
  WebViews().SetHtml(browser_, html);
}

void TListingView::copySelection() {
  WebViews().CopySelection(browser_);
}

void TListingView::findText(const QString& text) {
  WebViews().FindText(browser_, text);
}

void TListingView::print(QPrinter* printer, std::function<void(bool ok)> done) {
  WebViews().Print(browser_, printer, std::move(done));
}

void TListingView::answerPicture(QObject* request, const QByteArray& mimeType, const std::string& data) {
  WebViews().Reply(request, mimeType, QByteArray::fromStdString(data));
}

void TListingView::failPicture(QObject* request) {
  // A transparent pixel: the view would draw a broken-picture icon where a picture failed (a map without
  // tiles, a server out of reach).
  static const char kEmpty[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
      "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b";
  WebViews().Reply(request, "image/gif", QByteArray(kEmpty, sizeof kEmpty - 1));
}

void TListingView::answer(QObject* request, const QUrl& url) {
  const QString path = url.path();
  if (path == pageUrl().path() && url.query() == QStringLiteral("g=%1").arg(generation_)) {
    WebViews().Reply(request, "text/html", QByteArray::fromStdString(html_));
    return;
  }
  if (path.startsWith(kPicturePath)) {
    const QStringList parts = path.mid(kPicturePath.size()).split(QLatin1Char('/'));
    bool okGen = false, okIndex = false;
    const int gen = parts.value(0).toInt(&okGen);
    const int index = parts.value(1).toInt(&okIndex);
    if (parts.size() == 2 && okGen && okIndex && gen == generation_ && index >= 0 &&
        index < static_cast<int>(pictures_.size()) && onPicture) {
      onPicture(pictures_[static_cast<size_t>(index)], request);
      return;
    }
  }
  WebViews().Fail(request, true);
}

}  // namespace hx
