#pragma once

// The host script API: the host's own functions (on the running script, on the main window's services and on
// the program's plain routines) as one engine library, and the host variables.

#include <string>

namespace pse {
class Compiler;
class Library;
}  // namespace pse

namespace hx {

class TGeoScript;

// The host functions, declared and bound name for name. The ones that depend on the API version setting
// (GCliveRest, GCliveRestPaged, ZUZImportCachePaged) are in HostLibraryGCLive().
const pse::Library& HostLibrary();
const pse::Library& HostLibraryGCLive();

// Declares the host variables, in the order of the variable table (compile time).
void DeclareHostVariables(pse::Compiler& compiler);

}  // namespace hx
