#include "app/gui/mainwindow.h"

#include "core/util/i18n.h"

namespace hx {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Harlix"));
  resize(1000, 700);
}

}  // namespace hx
