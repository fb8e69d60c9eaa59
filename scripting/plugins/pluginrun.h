#pragma once

// The main window's plugin run: a plugin's PluginStart, PluginWork once per cache of the database, of the
// list or of the selection (by the plugin's flags), and PluginStop, inside the named transaction
// "callscript"; and the run over the caches of the last import.

#include <functional>
#include <string>
#include <vector>

namespace hx {

class TGeo;
class TPluginRec;
class TWorkList;

// The user's (or GeoStopWork's) cancel request; empty: never.
using WantStopFn = std::function<bool()>;

// Compiles the plugin (ScriptError tells when that fails) and runs it over the list by its flags.
void CallScript(TPluginRec& plg, TWorkList& list, const WantStopFn& wantStop);
// Runs a plugin flagged general, global or list over the codes (sorted here, each once); other plugins get
// only PluginStart and PluginStop.
void CallScriptLastImport(TPluginRec& plg, std::vector<std::string> codes, const WantStopFn& wantStop);
// Compiles the plugin and runs its PluginWork once with GC = geo, whatever its flags; the script is freed
// afterwards, also when the run throws. False (ScriptError set) when it does not compile.
bool CallScriptOnGeo(TPluginRec& plg, TGeo* geo);

}  // namespace hx
