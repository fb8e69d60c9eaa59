// The binding modules of the script GUI library beside the forms, at their places in the registration order.

#include "scripting/gui/dialogs.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/htmlview.h"
#include "scripting/gui/screen.h"
#include "scripting/gui/scriptforms.h"
#include "scripting/gui/wincontrols.h"
#include "scripting/host/geoscript.h"

namespace hx {

void RegisterScriptGuiExtraModules() {
  RegisterScriptModule({"uPSC_Graphics", kOrderEngineStandard, &ScriptModuleGraphics()});
  RegisterScriptModule({"uPSI_Graphics2", kOrderGraphics2, &ScriptModuleGraphics2()});
  RegisterScriptModule({"uPSI_screen", kOrderScreen, &ScriptModuleScreen()});
  RegisterScriptModule({"uPSI_WinCtrls", kOrderWinCtrls, &ScriptModuleWinCtrls()});
  RegisterScriptModule({"uPSI_Dialogs", kOrderDialogs, &ScriptModuleDialogs()});
  RegisterScriptModule({"uPSI_HtmlView", kOrderHtmlView, &ScriptModuleHtmlView()});
  SetScriptScreen([]() -> void* { return &scriptgui::TScreen::instance(); });
  SetService<IWindowMessages>(&scriptgui::TWindowMessages::instance());
}

}  // namespace hx
