#pragma once

#include <string>

#include "core/base/services.h"

namespace hx {

// The start-up script of switch "s": the script host compiles the file and runs its StartupRun.
class IStartupScript {
 public:
  virtual ~IStartupScript() = default;
  // True when the script asks the program to end. Errors are reported by the script host.
  virtual bool StartupRun(const std::string& fileName) = 0;
};

// Until the script host registers: reports that the script cannot run and answers false.
template <>
IStartupScript& DefaultService<IStartupScript>();

}  // namespace hx
