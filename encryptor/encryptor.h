#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace hx {

// The console program's main block: returns its exit code.
int RunEncryptor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace hx
