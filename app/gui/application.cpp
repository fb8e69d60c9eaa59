#include "app/gui/application.h"

#include <QApplication>

#include "app/gui/mainwindow.h"

namespace hx {

int RunHarlix(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("Harlix"));
  TMainForm mainForm;
  mainForm.show();
  return app.exec();
}

}  // namespace hx
