#include "scripting/host/programclasses.h"

#include <array>

#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "model/geocol.h"
#include "model/geofilter.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/geoscript.h"
#ifdef HX_HAVE_IMAGE_FUNCTIONS
#include "presentation/imagescript.h"
#endif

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

const pse::Library& ScriptModuleSQLiteWrap() {
  // The table first: the database's GetTable returns one.
  static const pse::Library* lib =
      classModule<TSQLiteTable, TSQLiteDatabase>("SQLITEWRAP", {"TSQLiteTable", "TSQLiteDatabase"});
  return *lib;
}

const pse::Library& ScriptModuleGeo() {
  static const pse::Library* lib = classModule<TGeo>("GEO", {"TGeo"});
  return *lib;
}

const pse::Library& ScriptModuleGeoFilter() {
  static const pse::Library* lib = classModule<TGeoFilter>("GEOFILTER", {"TGeoFilter"});
  return *lib;
}

const pse::Library& ScriptModuleGeocol() {
  static const pse::Library* lib = classModule<TColRec, TColList>("GEOCOL", {"TColRec", "TColList"});
  return *lib;
}

std::vector<TScriptModule> BuiltInScriptModules() {
  return {
      {"uPSI_Classes", kOrderEngineStandard, &pse::classesLibrary()},
      {"uPSI_SQLiteWrap", kOrderSQLiteWrap, &ScriptModuleSQLiteWrap()},
      {"uPSI_geo", kOrderGeo, &ScriptModuleGeo()},
      {"uPSI_GeoFilter", kOrderGeoFilter, &ScriptModuleGeoFilter()},
      {"uPSI_geocol", kOrderGeocol, &ScriptModuleGeocol()},
#ifdef HX_HAVE_IMAGE_FUNCTIONS
      {"ImageFunctions", kOrderGclivedef + 10, &ImageScriptLibrary()},
#endif
  };
}

}  // namespace hx
