#include "scripting/host/programclasses.h"

#include <array>

#include "app/model/geocol.h"
#include "app/model/geofilter.h"
#include "core/base/objectgone.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/geoscript.h"

namespace hx {

namespace {

// A module that declares and binds its classes by name (ancestor TObject); it sees the system types and the
// engine's class library.
template <class... T>
const pse::Library* classModule(const char* name, std::array<const char*, sizeof...(T)> classNames) {
  auto* lib = new pse::Library(name);
  lib->dependsOn(pse::systemLibrary());
  lib->dependsOn(pse::classesLibrary());
  for (const char* c : classNames)
    lib->AddClassN(lib->FindClass("TObject"), c);
  size_t i = 0;
  (lib->runtime().Add<T>(classNames[i++], "TObject"), ...);
  lib->freeze();
  return lib;
}

}  // namespace

const pse::Library& ScriptModuleGeoFilter() {
  static const pse::Library* lib = classModule<TGeoFilter>("GEOFILTER", {"TGeoFilter"});
  return *lib;
}

const pse::Library& ScriptModuleGeocol() {
  static const pse::Library* lib = classModule<TColRec, TColList>("GEOCOL", {"TColRec", "TColList"});
  return *lib;
}

std::vector<TScriptModule> BuiltInScriptModules() {
  // Records that scripts may still refer to retire their references when they end.
  ObjectGoneHookSlot().store([](const void* obj) { pse::objectDestroyed(const_cast<void*>(obj)); });
  return {
      {"uPSI_Classes", kOrderEngineStandard, &pse::classesLibrary()},
      {"uPSI_SQLiteWrap", kOrderSQLiteWrap, &ScriptModuleSQLiteWrap()},
      {"uPSI_geo", kOrderGeo, &ScriptModuleGeo()},
      {"uPSI_GeoFilter", kOrderGeoFilter, &ScriptModuleGeoFilter()},
      {"uPSI_geocol", kOrderGeocol, &ScriptModuleGeocol()},
  };
}

}  // namespace hx
