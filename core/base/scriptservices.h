#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/services.h"

namespace hx {

// One compiled script with its runtime (the host's TGeoScript), as the lower layers drive it: Compile,
// PrepareRun, variable access and calls, on the GUI thread.
class IGeoScript {
 public:
  virtual ~IGeoScript() = default;
  // Resets the runtime so that another script can be compiled into the same instance.
  virtual void Cleanup() = 0;
  // Full path of a script file; false for a missing file or a compile error (the host reports it).
  virtual bool Compile(const std::string& fileName) = 0;
  virtual bool PrepareRun() = 0;
  virtual void SetStringVariable(const std::string& variable, const std::string& value) = 0;
  virtual void SetIntegerVariable(const std::string& variable, int value) = 0;
  virtual std::string GetStringVariable(const std::string& variable) = 0;
  virtual int GetIntegerVariable(const std::string& variable) = 0;
  // Points a script variable of class type typeName at the host object held in the field at address field.
  virtual void SetPointerToData(const std::string& variable, void* field, const std::string& typeName) = 0;
  // The function's result; value unchanged when the function is missing, the script was aborted or the call
  // failed (the error is swallowed).
  virtual std::string RunSilentFunctionString(const std::string& funcName, const std::string& value) = 0;
  // Calls the script's procedure; a missing procedure or a run-time error is reported by the host.
  virtual void RunProcedure(const std::string& funcName) { throw ServiceMissing("RunProcedure " + funcName); }
};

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
  // The post-import plugins over the caches of the last import, run when the import result window shows;
  // nothing until the script host provides them.
  virtual void RunPostImportPlugins() {}
  // A new script host holding no script (TGeoScript.create).
  virtual std::unique_ptr<IGeoScript> NewGeoScript() { throw ServiceMissing("NewGeoScript"); }
};

// Until the script host registers, every call throws ServiceMissing.
template <>
IScriptServices& DefaultService<IScriptServices>();

inline IScriptServices& ScriptServices() {
  return Service<IScriptServices>();
}

}  // namespace hx
