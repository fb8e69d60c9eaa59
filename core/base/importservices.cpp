/*
 * Supplies the import services' fallback, a single object that mixes three answers: work that
 * needs the real subsystem throws ServiceMissing with the routine's name, settings and analytics
 * calls do nothing, and the version is answered from a build-time macro. Routines not overridden
 * here use the bodies in the interface.
 */
#include "core/base/importservices.h"

#ifndef HX_VERSION_TEXT
// Applies only when the build defines no HX_VERSION_TEXT; a definition must be text that converts
// to std::string, as GetFileVer returns it.
#define HX_VERSION_TEXT "0.1.0.0"
#endif

namespace hx {
namespace {

class MissingImportServices : public IImportServices {
 public:
  void ImportFile(const std::string&) override { throw ServiceMissing("ImportFile"); }
  void ImportDir(const std::string&) override { throw ServiceMissing("ImportDir"); }
  void BatchGPXImport(const std::string&) override { throw ServiceMissing("BatchGPXImport"); }
  void ImportInfoEnd() override { throw ServiceMissing("ImportInfoEnd"); }
  void MarkFile(const std::string&, bool) override { throw ServiceMissing("MarkFile"); }
  void PqDownSave(const TPqDownConfig&) override { throw ServiceMissing("PqDownSave"); }
  // Without the API client there is no token store: the settings keep their defaults, and saving the
  // settings file must not fail for it.
  void GCliveLoadIni() override {}
  void GCliveSaveIni() override {}
  bool GcLiveLogin() override { throw ServiceMissing("GcLiveLogin"); }
  int GCliveRest(const std::string&, const std::string&, const std::string&, std::string&,
                 const std::string&) override {
    throw ServiceMissing("GCliveRest");
  }
  std::string GetFileVer() override { return HX_VERSION_TEXT; }
  // Analytics stays silent, so program start and stop need no registered service.
  void AnalAppStart() override {}
  void AnalAppStop() override {}
  void AnalEvent(const std::string&, const std::string&) override {}
};

}  // namespace

template <>
IImportServices& DefaultService<IImportServices>() {
  static MissingImportServices instance;
  return instance;
}

}  // namespace hx
