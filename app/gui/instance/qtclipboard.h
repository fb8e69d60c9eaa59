#pragma once

// The scripts' clipboard: the application's clipboard text.

#include "core/base/clipboard.h"

namespace hx {

class TQtClipboard : public IClipboard {
 public:
  std::string ReadText() override;
  void WriteText(const std::string& text) override;
  bool HasText() override;
};

}  // namespace hx
