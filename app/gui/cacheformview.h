#pragma once

// The listing view of the point window: a web view that runs no script and fetches nothing itself. The page
// and every picture come through the listing scheme, answered by the window (pictures from local files or
// the image manager); any other request is blocked, and a clicked link goes to the window. The web view
// itself comes from the web views' library (presentation/gui/webview.h).

#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "presentation/gui/webview.h"

class QPrinter;

namespace hx {

class TListingView : public QWidget {
  Q_OBJECT
 public:
  explicit TListingView(QWidget* parent = nullptr);
  ~TListingView() override;

  // The web view inside (a QWebEngineView).
  QWidget* browser() const { return browser_; }

  // The page's address: "..\..\" in it reaches the data folder's offline folder.
  QUrl pageUrl() const;
  // The local file a link of this view stands for (a listing address maps into the data folder; a file
  // address to its file); empty for other addresses.
  std::string localPath(const QUrl& url) const;

  // Shows the page (UTF-8); its pictures are asked for through onPicture.
  void setListing(const std::string& html);
  // Shows a small page of its own, with nothing to fetch.
  void setPlainPage(const QString& html);
  // The view's text as last set (after the picture addresses were redirected).
  const std::string& listing() const { return html_; }

  void copySelection();
  void findText(const QString& text);
  // done(ok) follows once the page is printed.
  void print(QPrinter* printer, std::function<void(bool ok)> done);

  // A picture the page asks for: the address as the page wrote it and the request to answer with
  // answerPicture or failPicture (it may go before: hold it in a QPointer).
  std::function<void(const std::string& written, QObject* request)> onPicture;
  // A clicked link, resolved against the page's address.
  std::function<void(const QUrl& url)> onLink;
  // The address under the mouse (empty when it leaves a link).
  std::function<void(const QString& url)> onLinkHovered;

  static void answerPicture(QObject* request, const QByteArray& mimeType, const std::string& data);
  static void failPicture(QObject* request);

 private:
  // A request of the listing scheme for this view.
  void answer(QObject* request, const QUrl& url);
  static void routeRequest(QObject* request, const QUrl& url);

  const int number_;
  QWidget* browser_;
  std::string html_;
  std::vector<std::string> pictures_;
  int generation_ = 0;
};

}  // namespace hx
