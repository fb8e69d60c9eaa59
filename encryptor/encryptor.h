#pragma once

// hxencrypt: turns plain scripts, one file or every file of a folder, into the encrypted-script format
// (scripting/host/scriptcrypt.h) at zlib's best level, with an optional readable comment.

#include <iosfwd>
#include <string>
#include <vector>

namespace hx {

// Exit codes: 0 done, 1 a reported failure (missing source, bad password or comment, a file that cannot be
// read or written), 2 too few arguments (the usage text).
inline constexpr int kEncryptorOk = 0;
inline constexpr int kEncryptorFailed = 1;
inline constexpr int kEncryptorUsage = 2;

// The program's main block: args without the program name; messages go to out, one a line.
int RunEncryptor(const std::vector<std::string>& args, std::ostream& out, const std::string& key);

// The folder of the running program (where harlixboot.ini may set the key), with a trailing separator.
std::string EncryptorProgDir(const char* argv0);

}  // namespace hx
