#pragma once

#include <filesystem>
#include <string_view>

namespace hx {

// Writes bytes as the whole new content of a file, so that a failed write (a full disk) leaves the former
// version whole: written beside it (with its permissions) and renamed over it. A link is followed (the file
// it names gets the content); a target that is not a plain file (a device, a pipe) is written in place. False
// when the content is not all there; the former file, if any, is then as it was.
// perms: the permissions the file gets before any byte is written (owner only for a file of secrets); unknown
// keeps the former file's, or the system's default for a new file.
bool ReplaceFileContent(const std::filesystem::path& file, std::string_view bytes,
                        std::filesystem::perms perms = std::filesystem::perms::unknown);

}  // namespace hx
