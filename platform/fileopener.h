#pragma once

// The desktop's way of starting a file on Linux: xdg-open for a file by its type, the file itself for a
// program. Neither is waited for; a start that fails at once (no opener for the type, a file that will not
// run) is reported as a failure.

#include "core/base/fileopener.h"

namespace hx {

class TFileOpener : public IFileOpener {
 public:
  bool OpenFile(const std::string& file, std::string& error) override;
  bool RunProgram(const std::string& file, std::string& error) override;

  // How long a started program is watched for an early failure, in ms.
  int watchMs = 500;
};

}  // namespace hx
