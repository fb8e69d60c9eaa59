// pascal_run FILE [--listing] [--check-temps]: compiles and runs a Pascal program; WriteLn and Write go to
// standard output, compiler messages and run-time errors to standard error. Exit 0 on success, 1 on a compile
// error, 2 on an uncaught run-time error. --check-temps: the compiler checks its use of temporary registers.

#include <cstdio>
#include <span>
#include <string>

#include "scripting/engine/math/mathlib.h"
#include "scripting/engine/pascalrun.h"
#ifdef PSE_HAVE_CLASSES
#include "scripting/engine/classes/classes_lib.h"
#endif
#ifdef PSE_HAVE_XML
#include "scripting/engine/xml/simplexml_lib.h"
#endif

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: pascal_run FILE [--listing] [--check-temps]\n");
    return 64;
  }
  std::string out, err;
#ifdef PSE_HAVE_CLASSES
  const pse::Library* extra[] = {&pse::classesLibrary(), &pse::mathLibrary()};
#else
  const pse::Library* extra[] = {&pse::mathLibrary()};
#endif
#ifdef PSE_HAVE_XML
  const pse::UnitLibrary units[] = {{"SIMPLEXML", &pse::simpleXmlLibrary()}};
#else
  std::span<const pse::UnitLibrary> units;
#endif
  bool listing = false, checkTemps = false;
  for (int i = 2; i < argc; ++i) {
    listing = listing || std::string(argv[i]) == "--listing";
    checkTemps = checkTemps || std::string(argv[i]) == "--check-temps";
  }
  int rc = pse::RunPascalFile(argv[1], out, err, listing, 0, extra, units, checkTemps);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fwrite(err.data(), 1, err.size(), stderr);
  return rc;
}
