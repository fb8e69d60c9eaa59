#pragma once

// The program's classes as scripts know them: one binding module per native module, each in a file of its
// own (geomodule.cpp, sqlitemodule.cpp, ...), and the list of them in registration order.

#include <vector>

namespace pse {
class Exec;
class Library;
}  // namespace pse

namespace hx {

struct TScriptModule;

const pse::Library& ScriptModuleSQLiteWrap();
// Clears the open cache database's query hook when that machine's script set it.
void DropQueryHooksOf(const pse::Exec* exec);
const pse::Library& ScriptModuleGeo();
const pse::Library& ScriptModuleGeoFilter();
const pse::Library& ScriptModuleGeocol();

// Every binding module built in, each at its place of the registration order: the engine's class library
// and the program's modules above.
std::vector<TScriptModule> BuiltInScriptModules();

}  // namespace hx
