#include "encryptor/encryptor.h"

#include <ostream>

namespace hx {

int RunEncryptor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  out << "Usage: hxencrypt <script file or folder> <destination> <password> [comment]\n";
  return args.empty() ? 0 : 1;
}

}  // namespace hx
