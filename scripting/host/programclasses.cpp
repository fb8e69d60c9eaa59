#include "scripting/host/programclasses.h"

#include <thread>

#include "core/base/objectgone.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/geoscript.h"
#ifdef HX_HAVE_IMAGE_FUNCTIONS
#include "presentation/imagescript.h"
#endif

namespace hx {

std::vector<TScriptModule> BuiltInScriptModules() {
  // Records that scripts may still refer to retire their references when they end. Scripts run on this (the
  // GUI) thread only: records of worker threads never reached one, and the scripts' tables are not theirs to
  // touch.
  static const std::thread::id scriptThread = std::this_thread::get_id();
  ObjectGoneHookSlot().store([](const void* obj) {
    if (std::this_thread::get_id() != scriptThread)
      return;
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
