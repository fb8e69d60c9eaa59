// The main window's script editor and form designer actions.

#include "app/gui/mainwindow.h"
#include "core/base/startsteps.h"
#include "core/util/textutil.h"
#include "scripting/gui/debugform.h"
#include "scripting/gui/designform.h"

namespace hx {

void TMainForm::installEditorActions() {
  // The editors' "Form Designer" opens designers owned by this window, as the action here does.
  scriptgui::InstallFormDesigner(this);
  QAction* editor = action(QStringLiteral("ScriptEditorAction"));
  editor->setEnabled(true);
  // ScriptDebugExecute: a new editor each time, modeless, owned by this window.
  runAction(editor, [this] {
    auto* form = new scriptgui::TDebugForm(this);
    form->show();
  });
  QAction* designer = action(QStringLiteral("FormDesignAction"));
  designer->setEnabled(true);
  runAction(designer, [] { Service<scriptgui::IFormDesigner>().OpenFormDesigner(); });
  // A plugin written in the editor is in the plugin menu as soon as it is saved.
  class PluginSaved : public scriptgui::IScriptSaved {
   public:
    void ScriptSaved(const std::string& file) override {
      const std::string ext = ".hxp.pas";
      if (file.size() > ext.size() && SameText(file.substr(file.size() - ext.size()), ext))
        Service<IMainPlugins>().LoadPlugins();
    }
  };
  static PluginSaved pluginSaved;
  SetService<scriptgui::IScriptSaved>(&pluginSaved);
}

}  // namespace hx
