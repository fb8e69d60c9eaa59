#pragma once

// The conformance runner behind pascal_run: compiles and runs one Pascal program file with WriteLn(s: string)
// and Write(s: string) writing to `out` (LF line ends) and compiler messages or the run-time error to `err`.
// Returns 0 on success, 1 on a compile error, 2 on an uncaught run-time error (64 when the file is
// unreadable).

#include <cstdint>
#include <span>
#include <string>

namespace pse {

class Library;

// A library that a program gets only by naming its unit in a uses clause (case-insensitively).
struct UnitLibrary {
  const char* unit;  // upper case
  const Library* library;
};

// extra: further libraries, declared to the compiler and bound at run time (after the system library); units:
// libraries declared for the programs that use their unit, bound for every program; checkTemps: the compiler
// verifies its use of temporary registers (Compiler::checkTemps).
int RunPascalFile(const std::string& path, std::string& out, std::string& err, bool listing = false,
                  std::int64_t stepLimit = 0, std::span<const Library* const> extra = {},
                  std::span<const UnitLibrary> units = {}, bool checkTemps = false);

}  // namespace pse
