/*
 * Loads the web view library once and keeps the web engine's proxy in step with the settings. The
 * first WebViews call checks for root, applies the proxy, then tries the candidate files in order
 * and keeps the object made by the first that works. ApplyWebProxy can be called again later,
 * before a page is loaded, to take up changed settings.
 */
#include "presentation/gui/webview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QNetworkProxy>
#include <charconv>
#include <cstdlib>
#include <stdexcept>

#include "core/base/configrec.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace hx {

void ApplyWebProxy(const TConfigRec& cfg) {
  if (cfg.proxyena == 2) {
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    return;
  }
  // Turned off first, so that a change from mode 2 to another does not leave the system's proxies
  // in force.
  QNetworkProxyFactory::setUseSystemConfiguration(false);
  if (cfg.proxyena == 1 && !cfg.proxyip.empty()) {
    // A port that is no number (or no port) means the usual proxy port.
    int port = 0;
    const char* end = cfg.proxyport.data() + cfg.proxyport.size();
    const auto parsed = std::from_chars(cfg.proxyport.data(), end, port);
    // The whole text must be a number in range: "8080" is used, while "8080x", "70000" and an
    // empty port give 3128.
    if (parsed.ec != std::errc() || parsed.ptr != end || port < 0 || port > 65535)
      port = 3128;
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, QString::fromStdString(cfg.proxyip),
                        static_cast<quint16>(port));
    proxy.setUser(QString::fromStdString(cfg.proxyuser));
    proxy.setPassword(QString::fromStdString(cfg.proxypass));
    QNetworkProxy::setApplicationProxy(proxy);
  } else {
    // Also reached in mode 1 when no host is named.
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  }
}

void RefuseWebViewsAsRoot() {
#ifdef Q_OS_UNIX
  // The effective user decides, not the one who started the program. Any set value of the variable
  // passes, even an empty one.
  if (geteuid() != 0 || qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    return;
  const QString noSandbox = QStringLiteral("--no-sandbox");
  // Split at spaces, so the flag counts only as a whole word.
  if (qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ').contains(noSandbox) ||
      QCoreApplication::arguments().contains(noSandbox))
    return;
  throw std::runtime_error(
      "The web views do not run for the root user: the web engine ends the whole program when its sandbox "
      "would run as root. Start Harlix as an ordinary user, or set QTWEBENGINE_DISABLE_SANDBOX=1 to run the "
      "web views without their sandbox.");
#endif
}

IWebViews& WebViews() {
  // The static is set only when the function returns. After an exception the next call runs it all
  // again, so a later attempt can still succeed.
  static IWebViews* views = [] {
    // Checked before the engine is loaded: once loaded, it would end the program without a word.
    RefuseWebViewsAsRoot();
    ApplyWebProxy(ConfigRec());
    QStringList tried;
    QStringList candidates{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(HX_WEBVIEWS_NAME))};
#ifdef HX_WEBVIEWS_BUILT
    candidates << QStringLiteral(HX_WEBVIEWS_BUILT);
#endif
    for (const QString& file : candidates) {
      if (!QFileInfo::exists(file))
        continue;
      // Kept loaded to the end: the views and their engine live in it.
      auto* lib = new QLibrary(file);
      lib->setLoadHints(QLibrary::PreventUnloadHint);
      using Create = IWebViews* (*)(const char* listingScheme);
      // The call to resolve also loads the file. It gives null when loading fails or the function
      // is missing; the reason is then kept for the final message and the next candidate tried.
      if (auto create = reinterpret_cast<Create>(lib->resolve("hx_create_web_views")))
        return create(kListingScheme);
      tried << lib->errorString();
      delete lib;
    }
    throw std::runtime_error("The web views cannot be loaded (" HX_WEBVIEWS_NAME "): " +
                             tried.join(QStringLiteral("; ")).toStdString());
  }();
  return *views;
}

}  // namespace hx
