#include "presentation/gui/webview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <stdexcept>

namespace hx {

IWebViews& WebViews() {
  static IWebViews* views = [] {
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
