#pragma once

// The program's classes as scripts know them. For now each binding module declares and binds its classes by
// name only, so that host variables and host routines can name them (`GC: TGeo`, `Harlix_DB:
// TSQLiteDatabase`); the members come with each module's own binding.

#include <vector>

namespace pse {
class Library;
}

namespace hx {

struct TScriptModule;

const pse::Library& ScriptModuleSQLiteWrap();
const pse::Library& ScriptModuleGeo();
const pse::Library& ScriptModuleGeoFilter();
const pse::Library& ScriptModuleGeocol();

// Every binding module built in, each at its place of the registration order: the engine's class library
// and the program's modules above.
std::vector<TScriptModule> BuiltInScriptModules();

}  // namespace hx
