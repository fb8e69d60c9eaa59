/*
 * Stands in for the download service with one shared object whose single routine throws
 * ServiceMissing, naming the routine called.
 */
#include "core/base/downloadservices.h"

namespace hx {
namespace {

class MissingDownloadServices : public IDownloadServices {
 public:
  void DoDownPQimport() override { throw ServiceMissing("DoDownPQimport"); }
};

}  // namespace

template <>
IDownloadServices& DefaultService<IDownloadServices>() {
  static MissingDownloadServices instance;
  return instance;
}

}  // namespace hx
