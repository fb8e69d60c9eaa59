#pragma once

// Whole-file saves of the script editor and the form designer that never lose the previous file: the bytes
// go to a temporary file in the target's folder, which then replaces the target in one rename.

#include <string>

namespace hx::scriptgui {

// Writes bytes as the file; on failure the old file is untouched and error says why (empty on success).
bool SaveFileReplacing(const std::string& path, const std::string& bytes, std::string& error);

}  // namespace hx::scriptgui
