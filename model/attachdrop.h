#pragma once

// Files dropped onto a line of the working list become attachments of its cache: they are copied (never
// moved) into the cache's attachment folder, which is made when missing.

#include <functional>
#include <string>
#include <vector>

namespace hx {

// The attachment folder of code, or empty when the code is not a valid point code that is also a single plain
// file name (nothing outside the attachment folders is ever written).
std::string DropAttachDir(const std::string& code);

// Copies files (and folders, with their content) into code's attachment folder. An existing file or folder
// of the same name is replaced only when replace(target path) answers true; else it is skipped. The number
// of entries copied. Throws when the code names no folder or a copy fails (those copied before stay).
int CopyDroppedFiles(const std::string& code, const std::vector<std::string>& files,
                     const std::function<bool(const std::string&)>& replace);

}  // namespace hx
