#pragma once

// The listing view of the point window: a web view that runs no script and fetches nothing itself. The page
// and every picture come through the "hxlisting" scheme, answered by the window (pictures from local files or
// the image manager); any other request is blocked, and a clicked link goes to the window.

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <functional>
#include <string>
#include <vector>

class QWebEngineProfile;
class QWebEngineUrlRequestJob;

namespace hx {

inline constexpr char kListingScheme[] = "hxlisting";

// Registers the listing scheme; must run before the application object exists.
void RegisterListingScheme();

class TListingView;

class TListingSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  explicit TListingSchemeHandler(QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// Lets through only the listing scheme and inline data.
class TListingInterceptor : public QWebEngineUrlRequestInterceptor {
  Q_OBJECT
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};

class TListingPage : public QWebEnginePage {
  Q_OBJECT
 public:
  TListingPage(QWebEngineProfile* profile, TListingView& view);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  // A link that asks for a new window goes to the same handler as any other link.
  QWebEnginePage* createWindow(WebWindowType type) override;

 private:
  TListingView& view_;
};

class TListingView : public QWebEngineView {
  Q_OBJECT
 public:
  explicit TListingView(QWidget* parent = nullptr);
  ~TListingView() override;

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

  // A picture the page asks for: the address as the page wrote it and the request to answer (reply or fail).
  std::function<void(const std::string& written, QWebEngineUrlRequestJob* job)> onPicture;
  // A clicked link, resolved against the page's address.
  std::function<void(const QUrl& url)> onLink;

 private:
  friend class TListingSchemeHandler;
  friend class TListingPage;
  void answer(QWebEngineUrlRequestJob* job);

  const int number_;
  std::string html_;
  std::vector<std::string> pictures_;
  int generation_ = 0;
};

}  // namespace hx
