#pragma once

#include <string>

#include "core/base/services.h"

namespace hx {

// The script decryption of the script host: shape files and scripts are read through it.
class IScriptDecrypt {
 public:
  virtual ~IScriptDecrypt() = default;
  // Bytes of a file -> the same bytes, or the decrypted and decompressed content when they are in the
  // encrypted-script format. Never fails on content that is not encrypted.
  virtual std::string ScriptDecrypt(const std::string& bytes) = 0;
};

template <>
IScriptDecrypt& DefaultService<IScriptDecrypt>();

inline std::string ScriptDecrypt(const std::string& bytes) {
  return Service<IScriptDecrypt>().ScriptDecrypt(bytes);
}

}  // namespace hx
