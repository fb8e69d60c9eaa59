#include "core/base/importservices.h"

#ifndef HX_VERSION_TEXT
#define HX_VERSION_TEXT "0.1.0.0"
#endif

namespace hx {
namespace {

[[noreturn]] void missing(const char* what) {
  throw ServiceMissing(what);
}

class MissingImportServices : public IImportServices {
 public:
  void ImportFile(const std::string&) override { missing("ImportFile"); }
  void ImportDir(const std::string&) override { missing("ImportDir"); }
  void BatchGPXImport(const std::string&) override { missing("BatchGPXImport"); }
  void ImportInfoEnd() override { missing("ImportInfoEnd"); }
  void MarkFile(const std::string&, bool) override { missing("MarkFile"); }
  void PqDownSave(const TPqDownConfig&) override { missing("PqDownSave"); }
  // Without the API client there is no token store: the settings keep their defaults, and saving the
  // settings file must not fail for it.
  void GCliveLoadIni() override {}
  void GCliveSaveIni() override {}
  bool GcLiveLogin() override { missing("GcLiveLogin"); }
  int GCliveRest(const std::string&, const std::string&, const std::string&, std::string&,
                 const std::string&) override {
    missing("GCliveRest");
  }
  std::string GetFileVer() override { return HX_VERSION_TEXT; }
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
