#pragma once

// The system clipboard's text, for the scripts' clipboard routines. The GUI registers the real one.

#include <string>

#include "core/base/services.h"

namespace hx {

class IClipboard {
 public:
  virtual ~IClipboard() = default;
  // Empty when the clipboard holds no text.
  virtual std::string ReadText() = 0;
  virtual void WriteText(const std::string& text) = 0;
  virtual bool HasText() = 0;
};

// Without a GUI there is no clipboard: every call throws ServiceMissing.
template <>
IClipboard& DefaultService<IClipboard>();

}  // namespace hx
