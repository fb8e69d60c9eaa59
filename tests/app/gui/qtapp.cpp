#include "tests/app/gui/qtapp.h"

namespace hx::test {

QApplication& EnsureApp() {
  static int argc = 1;
  static char name[] = "harlix-test";
  static char* argv[] = {name, nullptr};
  // A binary that made its own application first (with what must precede it) keeps that one.
  static auto* app = qApp ? qobject_cast<QApplication*>(qApp) : new QApplication(argc, argv);
  return *app;
}

void OnNextModal(std::function<void(QWidget*)> fn) {
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  auto tries = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, fn, tries] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w && ++*tries < 500)
      return;
    timer->stop();
    timer->deleteLater();
    if (w)
      fn(w);
  });
  timer->start();
}

}  // namespace hx::test
