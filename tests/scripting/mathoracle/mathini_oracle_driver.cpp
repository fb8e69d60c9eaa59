// mathini_oracle_driver FILE LOCALDIR: runs a Pascal program with the libraries scripts have for mathematics,
// INI files and the registry (whose store lives in LOCALDIR), as the oracles beside it compare it with Free
// Pascal. WriteLn goes to standard output, compile messages and run-time errors to standard error; the exit
// code is that of pse::RunPascalFile.

#include <cstdio>
#include <string>

#include "core/base/appstate.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/math/mathlib.h"
#include "scripting/engine/pascalrun.h"
#include "scripting/host/inifilesmodule.h"
#include "scripting/host/registrymodule.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: mathini_oracle_driver FILE LOCALDIR\n");
    return 64;
  }
  hx::LocalDataDir() = argv[2];
  const pse::Library* extra[] = {&pse::classesLibrary(), &pse::mathLibrary(), &hx::ScriptModuleIniFiles(),
                                 &hx::ScriptModuleRegistry()};
  std::string out, err;
  int rc = pse::RunPascalFile(argv[1], out, err, false, 0, extra);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return rc;
}
