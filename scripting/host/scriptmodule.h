#pragma once

// A binding module's place among the libraries a script is compiled and run with.

#include <string>

namespace pse {
class Library;
}

namespace hx {

// A binding module (engine library or program binding) at its place in the registration order. Unit "SYSTEM"
// modules come with every script; others only with a script that names that unit (SIMPLEXML, SIMPLEJSON).
struct TScriptModule {
  std::string name;
  int order = 0;
  const pse::Library* library = nullptr;
  std::string unit = "SYSTEM";
};
// Places of the registration order (the host's own routines and variables come last).
enum ScriptModuleOrder : int {
  kOrderEngineStandard = 100,  // date-time, DLL calls, system types, Classes, Graphics, Controls, StdCtrls
  kOrderGraphics2 = 200,
  kOrderScreen = 300,
  kOrderEngineExtra = 400,  // ExtCtrls, Buttons, Forms, Menus, ComObj
  kOrderIniFiles = 500,
  kOrderRegistry = 510,
  kOrderSQLiteWrap = 520,
  kOrderGeo = 530,
  kOrderGeoFilter = 540,
  kOrderMath = 550,
  kOrderWinCtrls = 560,
  kOrderDialogs = 570,
  kOrderGeocol = 580,
  kOrderHtmlView = 590,
  kOrderGclivedef = 600,
  kOrderSimpleJson = 610,    // unit SimpleJSON
  kOrderJclSimpleXml = 620,  // unit SIMPLEXML
};

}  // namespace hx
