#pragma once

// Starting a file the way the user's desktop does (a downloaded installer): the program registers the real
// starter at start-up, tests a recording one. Without one nothing is started and each call says so.

#include <string>

#include "core/base/services.h"

namespace hx {

class IFileOpener {
 public:
  virtual ~IFileOpener() = default;
  // Hands the file to the desktop's program for its type, not waiting for it. False, and why in error, when
  // it could not be started.
  virtual bool OpenFile(const std::string& file, std::string& error) = 0;
  // Runs the file itself as a program (its execute bit set), not waiting for it; false and why as above.
  virtual bool RunProgram(const std::string& file, std::string& error) = 0;
};

// Starts nothing: both calls answer false with a reason.
template <>
IFileOpener& DefaultService<IFileOpener>();

}  // namespace hx
