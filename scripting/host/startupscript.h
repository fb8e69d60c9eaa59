#pragma once

// The start-up script of switch "s" (the main window's ScriptOnStart hands its full path here).

#include <string>

namespace hx {

// Compiles FileName, prepares it and runs its StartupRun; true when the script asks the program to end.
// A missing file does nothing. Compile errors go to the Script Error Console (an error box while there is no
// console) and to standard error, and set *compileFailed when given; a runtime error shows the host's runtime
// error box; every failure answers false.
bool ScriptStartupRun(const std::string& FileName, bool* compileFailed = nullptr);

}  // namespace hx
