#pragma once

#include <functional>

namespace hx {

// The data folder (switch d, created, made current) and the interface language (switch l, else the
// settings' lang).
void InitLang();

// The program's main block: runs harlix and returns its exit code. scriptModulesReady, when given, is called
// once before anything can compile a script: it waits for the script modules registered meanwhile.
int RunHarlix(int argc, char** argv, const std::function<void()>& scriptModulesReady = {});

}  // namespace hx
