// The main window's data-download, version and tools actions.

#include "app/gui/mainwindow.h"
#include "services/download/pqdown.h"

namespace hx {

void TMainForm::installDownloadActions() {
  runAction(action(QStringLiteral("DownPQimport")),
            [this] { DownPQimportExecute([this] { UpdateStatus(); }); });
}

}  // namespace hx
