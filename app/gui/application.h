#pragma once

namespace hx {

// The program's main block: runs harlix and returns its exit code.
int RunHarlix(int argc, char** argv);

}  // namespace hx
