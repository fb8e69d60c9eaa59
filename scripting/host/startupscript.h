#pragma once

// The start-up script of switch "s" (the main window's ScriptOnStart hands its full path here).

#include <string>

namespace hx {

// Compiles FileName, prepares it and runs its StartupRun; true when the script asks the program to end.
// A missing file does nothing. Compile errors go to the Script Error Console (an error box while there is no
// console) and to standard error; a runtime error shows the host's runtime error box. Every failure (no
// compile, no preparation, a run stopped by an error) answers false and sets *failed when given.
bool ScriptStartupRun(const std::string& FileName, bool* failed = nullptr);

}  // namespace hx
