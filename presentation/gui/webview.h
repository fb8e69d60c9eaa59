#pragma once

// The embedded browsers (the point window's listing view, the map editor) come from a library of their own,
// loaded on the first use of a web view: the web engine is large, and a run that shows no web page (a
// scripted import, a list load) does not load it. Nothing of the web engine is declared here.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QAuthenticator;
class QObject;
class QPrinter;
class QWidget;

namespace hx {

// What a listing view asks of its owner (on the GUI thread).
struct TListingHooks {
  // The address of the page the view shows: only it (and inline data) may load.
  std::function<QUrl()> pageUrl;
  // A link clicked or opened as a new window (not a jump inside the page).
  std::function<void(const QUrl& url)> onLink;
  std::function<void(const QString& url)> onLinkHovered;
};

// What a login browser asks of its owner (on the GUI thread).
struct TLoginHooks {
  // The address that ends a login: it holds the code, so it is never loaded, not even asked of the network.
  std::function<bool(const QUrl& url)> isCallback;
  // Such an address was caught; called from the event loop, never inside the web engine's own call.
  std::function<void(const QUrl& url)> onCallback;
  std::function<void(int percent)> onLoadProgress;
  std::function<void(bool ok)> onLoadFinished;
  // The proxy asks for credentials.
  std::function<void(QAuthenticator* auth)> onProxyAuthentication;
};

class IWebViews {
 public:
  virtual ~IWebViews() = default;
  // Requests of the listing scheme, from every listing view: answered by Reply or Fail, at once or later. The
  // request object may go before it is answered (its page went); hold it in a QPointer.
  virtual void SetListingRequestHandler(std::function<void(QObject* request, const QUrl& url)> handler) = 0;
  // A view that runs no script and loads only its own page, the listing scheme and inline data.
  virtual QWidget* CreateListingView(QWidget* parent, TListingHooks hooks) = 0;
  // A plain browser (the map editor's page of the local server).
  virtual QWidget* CreateBrowser(QWidget* parent) = 0;
  // A browser for a service's login pages. It has no profile until NewLoginProfile.
  virtual QWidget* CreateLoginBrowser(QWidget* parent, TLoginHooks hooks) = 0;
  // A fresh off-the-record profile for the next login: the cookies of an earlier account go with the old one.
  virtual void NewLoginProfile(QWidget* view) = 0;
  virtual void Stop(QWidget* view) = 0;
  virtual void Load(QWidget* view, const QUrl& url) = 0;
  virtual void SetHtml(QWidget* view, const QString& html) = 0;
  virtual void Reply(QObject* request, const QByteArray& mimeType, const QByteArray& data) = 0;
  virtual void Fail(QObject* request, bool notFound) = 0;
  virtual void CopySelection(QWidget* view) = 0;
  virtual void FindText(QWidget* view, const QString& text) = 0;
  // done(ok) follows once the page is printed.
  virtual void Print(QWidget* view, QPrinter* printer, std::function<void(bool ok)> done) = 0;
};

// The scheme of the listing views; registered by the library as it loads, before any web engine object.
inline constexpr char kListingScheme[] = "hxlisting";

// Loads the library on first use (beside the program, else where the build put it); throws
// std::runtime_error when it cannot be loaded, or when the web engine would run its sandbox as root
// (RefuseWebViewsAsRoot).
IWebViews& WebViews();

// Throws std::runtime_error, with what the user can do, for a program run as root whose web engine sandbox is
// not turned off (QTWEBENGINE_DISABLE_SANDBOX, --no-sandbox): the engine would end the program at its start.
void RefuseWebViewsAsRoot();

// The web views fetch through the proxy of the settings (proxyena: 0 none, 1 the one named, 2 the system's).
// The web engine takes the application proxy's kind, host and port; set before a view loads a page.
void ApplyWebProxy(const struct TConfigRec& cfg);

}  // namespace hx
