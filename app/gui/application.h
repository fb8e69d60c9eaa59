#pragma once

#include <functional>
#include <thread>

namespace hx {

// The data folder (switch d, created, made current) and the interface language (switch l, else the
// settings' lang).
void InitLang();

// Runs fn on a thread of its own in the "C" locale, the program's until the application object sets the
// user's: that setlocale, made meanwhile on the main thread, neither changes how fn reads numbers midway nor
// races with it.
std::jthread StartStartupThread(std::function<void()> fn);

// The program's main block: runs harlix and returns its exit code. scriptModulesReady, when given, is called
// once before anything can compile a script: it waits for the script modules registered meanwhile.
int RunHarlix(int argc, char** argv, const std::function<void()>& scriptModulesReady = {});

}  // namespace hx
