#include "core/base/scriptservices.h"

namespace hx {
namespace {

[[noreturn]] void missing(const char* what) {
  throw ServiceMissing(what);
}

class MissingScriptServices : public IScriptServices {
 public:
  int CompileTest() override { missing("CompileTest"); }
  void PluginList(const std::string&, std::vector<std::string>&) override { missing("PluginList"); }
  void InstallGUIFile(const std::string&) override { missing("InstallGUIFile"); }
  void InstallGUIURL(const std::string&) override { missing("InstallGUIURL"); }
  void InstallGUIPolygon(const std::vector<std::string>&) override { missing("InstallGUIPolygon"); }
  void PurgeMainPluginCache() override { missing("PurgeMainPluginCache"); }
};

}  // namespace

template <>
IScriptServices& DefaultService<IScriptServices>() {
  static MissingScriptServices instance;
  return instance;
}

}  // namespace hx
