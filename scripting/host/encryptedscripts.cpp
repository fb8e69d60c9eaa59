/*
 * Supplies the installation's key to the keyed script routines so that callers need not pass one.
 * Each entry point tests for the encrypted format first, so plain text never causes a key lookup.
 */
#include "scripting/host/encryptedscripts.h"

#include "core/env/startup.h"

namespace hx {
namespace {

class ScriptDecryptService : public IScriptDecrypt {
 public:
  std::string ScriptDecrypt(const std::string& bytes) override {
    // Plain text needs no key, and most files read through here are plain.
    if (!ScriptIsEncrypted(bytes))
      return bytes;
    return hx::ScriptDecrypt(std::string_view(bytes), ScriptKey());
  }
};

}  // namespace

std::string ScriptKey() {
  return BootKey(kScriptKeyName, BuiltInScriptKey());
}

std::string ScriptEncrypt(std::string_view script, std::string_view password) {
  // Input that is already encrypted comes back unchanged: it gets no second layer, and the
  // password given is ignored.
  if (ScriptIsEncrypted(script))
    return std::string(script);
  return ScriptEncrypt(script, password, ScriptKey());
}

std::string ScriptPassword(std::string_view bytes) {
  if (!ScriptIsEncrypted(bytes))
    return {};
  return ScriptPassword(bytes, ScriptKey());
}

void RegisterScriptDecrypt() {
  // Static, so that the registered pointer outlives this call.
  static ScriptDecryptService service;
  SetService<IScriptDecrypt>(&service);
}

}  // namespace hx
