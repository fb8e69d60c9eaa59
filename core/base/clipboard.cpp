/*
 * Supplies the fallback clipboard, whose calls throw ServiceMissing with the routine's name, so a
 * caller cannot mistake a missing clipboard for an empty one.
 */
#include "core/base/clipboard.h"

namespace hx {

template <>
IClipboard& DefaultService<IClipboard>() {
  class NoClipboard : public IClipboard {
   public:
    std::string ReadText() override { throw ServiceMissing("ClipboardReadText"); }
    void WriteText(const std::string&) override { throw ServiceMissing("ClipboardWriteText"); }
    bool HasText() override { throw ServiceMissing("ClipboardHasText"); }
  };
  static NoClipboard instance;
  return instance;
}

}  // namespace hx
