#pragma once

#include <QApplication>

#include "app/gui/cacheformview.h"

namespace hx::test {

// The application as the program makes it (the web views' library registers the listing scheme when the first
// view loads it); the web engine runs without its sandbox (tests run as root) and without a GPU.
inline QApplication& EnsureWebApp() {
  static QApplication* app = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static int argc = 1;
    static char name[] = "harlix-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace hx::test
