#pragma once

#include <QApplication>

namespace hx::test {

// The one application object of the list test binary, made on first use.
inline QApplication& App() {
  static int argc = 1;
  static char name[] = "harlix-list-test";
  static char* argv[] = {name, nullptr};
  static auto* app = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
  return *app;
}

}  // namespace hx::test
