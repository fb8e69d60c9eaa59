#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace hx {

class TMainForm;

// The data folder (switch d, created, made current) and the interface language (switch l, else the
// settings' lang).
void InitLang();

// The command line with its paths made absolute against startDir, the folder the program was started from:
// the values of the switches c, r, d and s, and the arguments that are not switches (files to import or
// install). The program changes its current folder early; the paths the caller typed are the caller's.
std::vector<std::string> AbsoluteCmdLinePaths(const std::vector<std::string>& args,
                                              const std::string& startDir);

// Install mode: the package named on the command line is installed, then the program ends without its close
// steps (harlix.ini is not written).
void RunInstallMode(TMainForm& main);

// Runs fn on a thread of its own in the "C" locale, the program's until the application object sets the
// user's: that setlocale, made meanwhile on the main thread, neither changes how fn reads numbers midway nor
// races with it.
std::jthread StartStartupThread(std::function<void()> fn);

// The program's main block: runs harlix and returns its exit code. scriptModulesReady, when given, is called
// once before anything can compile a script: it waits for the script modules registered meanwhile.
int RunHarlix(int argc, char** argv, const std::function<void()>& scriptModulesReady = {});

}  // namespace hx
