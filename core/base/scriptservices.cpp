/*
 * Supplies the script services that callers get while no script host is registered: the calls
 * overridden here throw ServiceMissing with the method's name.
 */
#include "core/base/scriptservices.h"

namespace hx {
namespace {

// RunPostImportPlugins keeps the interface's empty body, so an import result window can still
// open; NewGeoScript throws from the interface itself.
class MissingScriptServices : public IScriptServices {
 public:
  int CompileTest() override { throw ServiceMissing("CompileTest"); }
  void PluginList(const std::string&, std::vector<std::string>&) override {
    throw ServiceMissing("PluginList");
  }
  void InstallGUIFile(const std::string&) override { throw ServiceMissing("InstallGUIFile"); }
  void InstallGUIURL(const std::string&) override { throw ServiceMissing("InstallGUIURL"); }
  void InstallGUIPolygon(const std::vector<std::string>&) override {
    throw ServiceMissing("InstallGUIPolygon");
  }
  void PurgeMainPluginCache() override { throw ServiceMissing("PurgeMainPluginCache"); }
};

}  // namespace

template <>
IScriptServices& DefaultService<IScriptServices>() {
  static MissingScriptServices instance;
  return instance;
}

}  // namespace hx
