#pragma once

// Opening an address in the user's web browser: the program registers the desktop's browser at start-up,
// tests a recording one. Without one nothing is opened.

#include <string>

#include "core/base/services.h"

namespace hx {

class IBrowser {
 public:
  virtual ~IBrowser() = default;
  // Opens the address, not waiting; true when the browser started.
  virtual bool BrowseURL(const std::string& url) = 0;
};

// Opens nothing and answers false.
template <>
IBrowser& DefaultService<IBrowser>();

}  // namespace hx
