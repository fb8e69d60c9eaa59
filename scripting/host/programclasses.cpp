#include "scripting/host/programclasses.h"

#include "core/base/objectgone.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/scriptmodule.h"
#ifdef HX_HAVE_IMAGE_FUNCTIONS
#include "scripting/host/imagescript.h"
#endif

namespace hx {

std::vector<TScriptModule> BuiltInScriptModules() {
  // Records that scripts may still refer to retire their references when they end, on whichever thread they
  // end: a script holding a record another thread frees gets a run-time error, not freed memory.
  ObjectGoneHookSlot().store([](const void* obj) {
    ForgetFilterLists(obj);
    pse::objectDestroyed(const_cast<void*>(obj));
  });
  return {
      {"uPSI_Classes", kOrderEngineStandard, &pse::classesLibrary()},
      {"uPSI_SQLiteWrap", kOrderSQLiteWrap, &ScriptModuleSQLiteWrap()},
      {"uPSI_geo", kOrderGeo, &ScriptModuleGeo()},
      {"uPSI_GeoFilter", kOrderGeoFilter, &ScriptModuleGeoFilter()},
      {"uPSI_geocol", kOrderGeocol, &ScriptModuleGeocol()},
      {"uPSI_gclivedef", kOrderGclivedef, &ScriptModuleGclivedef()},
      {"uPSI_simplejson", kOrderSimpleJson, &ScriptModuleSimpleJson(), "SIMPLEJSON"},
#ifdef HX_HAVE_IMAGE_FUNCTIONS
      {"ImageFunctions", kOrderGclivedef + 5, &ImageScriptLibrary()},
#endif
  };
}

}  // namespace hx
