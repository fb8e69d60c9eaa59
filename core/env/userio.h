#pragma once

#include <string>
#include <vector>

namespace hx {

// The program's arguments after its own name, as the command line gave them (set once by main).
void SetCmdLineArgs(const std::vector<std::string>& args);
const std::vector<std::string>& CmdLineArgs();

// The value of a switch "-name=value" or "/name=value": the first argument whose text after its first
// character begins with the name (letter case ignored) and "="; all of it after the first "=". Empty when
// absent (an empty value counts as absent).
std::string CmdLine(const std::string& name);
std::string CmdLine(const std::vector<std::string>& args, const std::string& name);

// When the setting debug is on, appends "yyyy-mm-dd hh.nn.ss.zzz <text>" and CRLF to DataDir/debug.log; known
// secrets (passwords, tokens, keys) are masked first. Raises EFileError when the file cannot be written.
void DebugLog(const std::string& text);
// The text with every secret the program knows of (the settings' password and tokens, the keys handed out by
// BootKey, whatever RegisterSecret was given) and credentials in "password=", "token=" or "Authorization:"
// forms replaced by "***".
std::string MaskSecrets(const std::string& text);
// Makes a secret known to MaskSecrets (values shorter than 4 characters are ignored: they would mask too
// much).
void RegisterSecret(const std::string& secret);

// The leading run of "+", "-", ".", and digits.
std::string getFirstNum(const std::string& text);
// The system's message for an error number; empty when it has none.
std::string GetErrString(int code);

// The folder's entries whose names do not begin with ".", sorted: folders as dir + name + separator, files as
// dir + name. Empty for an empty dir or a missing folder.
void FileList(const std::string& dir, std::vector<std::string>& list);
// Creates initialDir (with parents; failures ignored) when not empty and shows the folder browser; the chosen
// folder with a trailing separator, or empty.
std::string selectdir(const std::string& initialDir, const std::string& caption);

}  // namespace hx
