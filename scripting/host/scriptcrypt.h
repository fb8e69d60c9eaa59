#pragma once

// The encrypted-script format, shared by harlix and hxencrypt (and nothing else of harlix goes into
// hxencrypt): "HXENCRYPT", 0x1A or 0x09 + comment + 0x1A, then the Triple-DES encipherment (core/util's
// construction) of password + 0x1A + a zlib stream of the script bytes. All values are byte strings.
//
// The key is a setting: key "scriptkey" of section [keys] of harlixboot.ini beside the programs, with the
// built-in value as default, so that both programs keep reading each other's files.

#include <stdexcept>
#include <string>
#include <string_view>

namespace hx {

inline constexpr std::string_view kScriptMagic = "HXENCRYPT";
inline constexpr char kScriptEof = '\x1A';
inline constexpr char kScriptCommentMark = '\x09';
inline constexpr const char* kScriptKeyName = "scriptkey";

// A password or comment that no reader could take apart again (it holds the separator byte 0x1A).
class EScriptCrypt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True when the bytes start with "HXENCRYPT" exactly (case-sensitive).
bool ScriptIsEncrypted(std::string_view bytes);

// The encrypted file of the script bytes; bytes that already are encrypted come back unchanged. A non-empty
// comment is written readable in the header. level is zlib's (-1 default, 9 best). Throws EScriptCrypt when
// the password or the comment holds 0x1A.
std::string ScriptEncrypt(std::string_view script, std::string_view password, std::string_view key,
                          std::string_view comment = {}, int level = -1);

// The script bytes of an encrypted file; anything not encrypted comes back unchanged. A file under another
// key or a damaged one throws EZlibError (core/util/crypto.h) from the decompression; no partial text is ever
// returned.
std::string ScriptDecrypt(std::string_view bytes, std::string_view key);

// The password stored in an encrypted file; empty for anything not encrypted.
std::string ScriptPassword(std::string_view bytes, std::string_view key);

// The readable comment of an encrypted file's header; empty when it has none.
std::string ScriptComment(std::string_view bytes);

// The built-in key (24 characters), assembled at run time.
std::string BuiltInScriptKey();

// The key as the installation sets it: "scriptkey" of [keys] in progDir's harlixboot.ini, else the built-in
// one. For programs that do not start harlix's environment (hxencrypt); harlix reads it through BootKey.
std::string ScriptKeyOfInstallation(const std::string& progDir);

}  // namespace hx
