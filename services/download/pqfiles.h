#pragma once

// The names of the files that the downloads write: free names in a folder, plain names from outside, and the
// state files of the profiles.

#include <string>

#include "core/base/importservices.h"

namespace hx {

// The path itself when free, else the first free <folder>/<name>_<i><ext> for i = 0, 1, ...
std::string GetSaveName(const std::string& path);
// The same, trying the numbers from next on and leaving next past the one taken: a caller that saves many
// files of one name asks for each number once.
std::string GetSaveName(const std::string& path, int& next);
// A name from outside (an attachment, a Content-Disposition, a profile) as one plain file name: its last path
// part, unsafe characters replaced, at most 120 bytes (a longer stem is cut, the extension kept); empty when
// nothing usable is left ("", ".", "..").
std::string PlainFileName(const std::string& name);
// The state file of the running profile (pqdown/<name><ending>).
std::string PqStateFile(const TPqDownConfig& profile, const char* ending);

}  // namespace hx
