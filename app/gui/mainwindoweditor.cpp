// The main window's script editor and form designer actions.

#include "app/gui/mainwindow.h"
#include "scripting/gui/debugform.h"

namespace hx {

void TMainForm::installEditorActions() {
  QAction* editor = action(QStringLiteral("ScriptEditorAction"));
  editor->setEnabled(true);
  // ScriptDebugExecute: a new editor each time, modeless, owned by this window.
  runAction(editor, [this] {
    auto* form = new scriptgui::TDebugForm(this);
    form->show();
  });
}

}  // namespace hx
