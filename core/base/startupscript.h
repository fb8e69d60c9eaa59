#pragma once

#include <string>

#include "core/base/services.h"

namespace hx {

// The exit code of an unattended run (HARLIX_UNATTENDED) whose start-up script does not compile or stops on
// an error.
inline constexpr int kExitStartupScriptFailed = 4;

// The start-up script of switch "s": the script host compiles the file and runs its StartupRun.
class IStartupScript {
 public:
  virtual ~IStartupScript() = default;
  // True when the script asks the program to end. Errors are reported by the script host.
  virtual bool StartupRun(const std::string& fileName) = 0;
  // Whether the last StartupRun failed: a script that does not compile (its messages also went to standard
  // error), or a run stopped by an error (its message box too).
  virtual bool LastStartupFailed() const { return false; }
};

// Until the script host registers: reports that the script cannot run and answers false.
template <>
IStartupScript& DefaultService<IStartupScript>();

}  // namespace hx
