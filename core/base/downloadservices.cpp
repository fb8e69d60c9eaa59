#include "core/base/downloadservices.h"

namespace hx {
namespace {

[[noreturn]] void missing(const char* what) {
  throw ServiceMissing(what);
}

class MissingDownloadServices : public IDownloadServices {
 public:
  void DoDownPQimport() override { missing("DoDownPQimport"); }
};

}  // namespace

template <>
IDownloadServices& DefaultService<IDownloadServices>() {
  static MissingDownloadServices instance;
  return instance;
}

}  // namespace hx
