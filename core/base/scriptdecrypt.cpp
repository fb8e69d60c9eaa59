#include "core/base/scriptdecrypt.h"

namespace hx {
namespace {

// Until the script host registers its decryption, content passes through unchanged.
class IdentityScriptDecrypt : public IScriptDecrypt {
 public:
  std::string ScriptDecrypt(const std::string& bytes) override { return bytes; }
};

}  // namespace

template <>
IScriptDecrypt& DefaultService<IScriptDecrypt>() {
  static IdentityScriptDecrypt instance;
  return instance;
}

}  // namespace hx
