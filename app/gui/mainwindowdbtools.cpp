// The main window's database tools, database statistics and offline mirror actions.

#include <QAction>

#include "app/gui/dbstatform.h"
#include "app/gui/dbtoolform.h"
#include "app/gui/mainwindow.h"

namespace hx {

void TMainForm::installDbToolActions() {
  // Created once and kept, so that the pickers and the list name keep what the user set.
  runAction(action(QStringLiteral("DbTools")), [this] {
    auto* form = findChild<TDbToolForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
      form = new TDbToolForm(this);
    form->exec();
  });
  runAction(action(QStringLiteral("DbChart")), [this] {
    auto* form = findChild<TDBStatForm*>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
      form = new TDBStatForm(this);
    form->exec();
  });
}

}  // namespace hx
