#pragma once

namespace hx {

// The data folder (switch d, created, made current) and the interface language (switch l, else the
// settings' lang).
void InitLang();

// The program's main block: runs harlix and returns its exit code.
int RunHarlix(int argc, char** argv);

}  // namespace hx
