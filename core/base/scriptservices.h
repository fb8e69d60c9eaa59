#pragma once

#include "core/base/services.h"

#include <string>
#include <vector>

namespace hx {

// The script host's services that the lower layers and the main window call (the decryption is
// scriptdecrypt.h).
class IScriptServices {
 public:
  virtual ~IScriptServices() = default;
  // The command-line compile test; answers the exit code (0 compiled, 1 errors, 2 no such file).
  virtual int CompileTest() = 0;
  // Full paths of every "*.<ext>" below the data folder's script folder (created when missing).
  virtual void PluginList(const std::string& ext, std::vector<std::string>& list) = 0;
  virtual void InstallGUIFile(const std::string& fileName) = 0;
  virtual void InstallGUIURL(const std::string& url) = 0;
  // Offers the polygon packages of the listed countries that are not installed yet.
  virtual void InstallGUIPolygon(const std::vector<std::string>& countries) = 0;
  // Closes, deletes and reopens the main-window plugins' metadata cache.
  virtual void PurgeMainPluginCache() = 0;
};

// Until the script host registers, every call throws ServiceMissing.
template <>
IScriptServices& DefaultService<IScriptServices>();

inline IScriptServices& ScriptServices() {
  return Service<IScriptServices>();
}

}  // namespace hx
