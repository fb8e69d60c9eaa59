#pragma once

// harlix's side of the encrypted-script format: the routines of the script host that build the key anew on
// each call from the installation's setting (BootKey "scriptkey", the built-in key by default), and the
// IScriptDecrypt service through which shape files, scripts, units and includes are read.
// hx::ScriptDecrypt(bytes) itself is core/base/scriptdecrypt.h's, which reaches this once registered.

#include <string>
#include <string_view>

#include "core/base/scriptdecrypt.h"
#include "scripting/host/scriptcrypt.h"

namespace hx {

// The key that harlix uses for encrypted scripts.
std::string ScriptKey();

// The script editor's writer: zlib's default level, never a comment.
std::string ScriptEncrypt(std::string_view script, std::string_view password);
std::string ScriptPassword(std::string_view bytes);

// Makes hx::ScriptDecrypt decrypt (program start-up; until then it passes every text unchanged).
void RegisterScriptDecrypt();

}  // namespace hx
