#include "scripting/host/programclasses.h"

#include "app/model/geocol.h"
#include "app/model/geofilter.h"
#include "core/db/sqlitewrap.h"
#include "core/geo/geo.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/geoscript.h"

namespace hx {

namespace {

// A module library that sees the system types and the engine's class library.
pse::Library* newModule(const char* name) {
  auto* lib = new pse::Library(name);
  lib->dependsOn(pse::systemLibrary());
  lib->dependsOn(pse::classesLibrary());
  return lib;
}

void declareClass(pse::Library& lib, const char* name) {
  lib.AddClassN(lib.FindClass("TObject"), name);
}

}  // namespace

const pse::Library& ScriptModuleSQLiteWrap() {
  static const pse::Library* lib = [] {
    pse::Library* L = newModule("SQLITEWRAP");
    // The table first: the database's GetTable returns one.
    declareClass(*L, "TSQLiteTable");
    declareClass(*L, "TSQLiteDatabase");
    L->runtime().Add<TSQLiteTable>("TSQLiteTable", "TObject");
    L->runtime().Add<TSQLiteDatabase>("TSQLiteDatabase", "TObject");
    L->freeze();
    return L;
  }();
  return *lib;
}

const pse::Library& ScriptModuleGeo() {
  static const pse::Library* lib = [] {
    pse::Library* L = newModule("GEO");
    declareClass(*L, "TGeo");
    L->runtime().Add<TGeo>("TGeo", "TObject");
    L->freeze();
    return L;
  }();
  return *lib;
}

const pse::Library& ScriptModuleGeoFilter() {
  static const pse::Library* lib = [] {
    pse::Library* L = newModule("GEOFILTER");
    declareClass(*L, "TGeoFilter");
    L->runtime().Add<TGeoFilter>("TGeoFilter", "TObject");
    L->freeze();
    return L;
  }();
  return *lib;
}

const pse::Library& ScriptModuleGeocol() {
  static const pse::Library* lib = [] {
    pse::Library* L = newModule("GEOCOL");
    declareClass(*L, "TColRec");
    declareClass(*L, "TColList");
    L->runtime().Add<TColRec>("TColRec", "TObject");
    L->runtime().Add<TColList>("TColList", "TObject");
    L->freeze();
    return L;
  }();
  return *lib;
}

std::vector<TScriptModule> BuiltInScriptModules() {
  return {
      {"uPSI_Classes", kOrderEngineStandard, &pse::classesLibrary()},
      {"uPSI_SQLiteWrap", kOrderSQLiteWrap, &ScriptModuleSQLiteWrap()},
      {"uPSI_geo", kOrderGeo, &ScriptModuleGeo()},
      {"uPSI_GeoFilter", kOrderGeoFilter, &ScriptModuleGeoFilter()},
      {"uPSI_geocol", kOrderGeocol, &ScriptModuleGeocol()},
  };
}

}  // namespace hx
