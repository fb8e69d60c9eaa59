#pragma once

// TGeoScript: one Pascal script made ready to run inside the process (compile from source every time, prepare
// a fresh runtime, set variables, call entry points by name), with the compile hooks (units, includes, option
// files, the minimum-version directive, entry-point signatures), the runtime error box, the per-line hook and
// the script's own translation catalogue. Everything runs on the GUI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/scriptservices.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/preprocessor.h"
#include "scripting/host/scriptmodule.h"
#include "scripting/host/scripttrans.h"

namespace pse {
class Library;
}

namespace hx {

class TGeo;

// The silent abort: a script's runtime error has been shown; the operation that called the script ends
// without a further message.
class EScriptAbort : public std::runtime_error {
 public:
  EScriptAbort() : std::runtime_error("Operation aborted") {}
};

// Script-in-script calls (GeoCallHXP, GeoCallHXC, GeoExport) nest run methods; beyond this depth the inner
// call fails with a runtime error instead of exhausting the stack.
inline constexpr int kMaxScriptNesting = 16;

// Held for the life of one run-method call; throws pse::ScriptException beyond kMaxScriptNesting.
class ScriptNestingGuard {
 public:
  ScriptNestingGuard();
  ~ScriptNestingGuard();
  ScriptNestingGuard(const ScriptNestingGuard&) = delete;
  ScriptNestingGuard& operator=(const ScriptNestingGuard&) = delete;
  static int Depth();
};

// The run variables must be copied into the script again (the shared HTTP client's last answer, the database
// switch). The same flag as the HTTP client's HttpVarsChanged.
bool& ScriptVarsChanged();

// Adds a module, or replaces the one of the same name.
void RegisterScriptModule(const TScriptModule& module);
void UnregisterScriptModule(const std::string& name);
// The libraries a script run binds, in this order: the system library, the registered modules' (in
// registration order), the host's, and the online-API routines when the settings ask for them.
std::vector<const pse::Library*> ScriptLibraries();

// The platform's screen object behind the script variable `screen`, set by the script GUI library (without it
// the variable stays nil).
void SetScriptScreen(void* (*current)());

// LastError's text for a missing variable of a class type.
std::string noClassVariable(const std::string& variable);

class TGeoScript : public IGeoScript {
 public:
  TGeoScript();
  ~TGeoScript() override;
  TGeoScript(const TGeoScript&) = delete;
  TGeoScript& operator=(const TGeoScript&) = delete;

  // Compile
  bool Compile(const std::string& FileName) override;
  bool CompileStrings(const std::string& value, const std::string& FileName);
  int MsgCount() const;
  std::string MsgString(int value) const;
  int MsgRow(int value) const;
  int MsgChar(int value) const;

  // Prepare and call
  bool PrepareRun() override;
  void RunProcedure(const std::string& FuncName) override;
  std::string RunFunction(const std::string& FuncName);
  std::string RunFunctionString(const std::string& FuncName, const std::string& Value);
  std::string RunFunctionStringEx(const std::string& FuncName, const std::string& Value);
  std::string RunSilentFunctionString(const std::string& FuncName, const std::string& Value) override;
  bool RunFunctionBool(const std::string& FuncName);

  // Variables
  void SetStringVariable(const std::string& Variable, const std::string& value) override;
  void SetIntegerVariable(const std::string& Variable, int value) override;
  void SetRealVariable(const std::string& Variable, long double value);
  void SetBooleanVariable(const std::string& Variable, bool value);
  std::string GetStringVariable(const std::string& Variable) override;
  int GetIntegerVariable(const std::string& Variable) override;
  // Points the class variable at the host field at address value (a T**): the script always sees the object
  // the field holds now. LastError says why when there is no such variable or class.
  void SetPointerToData(const std::string& variable, void* value, const std::string& Name) override;
  // The same for a field reached through a function (a smart pointer, another object's member).
  bool SetPointerToData(const std::string& variable, std::function<void*()> current, const std::string& Name);
  // Sets the class variable to one host object (not owned by the script).
  template <class T>
  bool SetVarToInstance(const std::string& VarName, T* cl) {
    if (Exec->SetVarToInstance(VarName, cl))
      return true;
    LastError = noClassVariable(VarName);
    return false;
  }

  // Registration
  void RegisterRuntime();
  // The host's pointer variables (GC, Harlix_DB, ...), bound to the fields they follow.
  void RegisterPointerVariables();
  void RegisterVariables();
  void RegisterRunVariables();
  void RegisterDefines();
  void RegisterForms();

  void Cleanup() override;
  void ConsoleInfo(const std::string& value);
  void ConsoleError(const std::string& value);

  // Fields
  std::unique_ptr<pse::Compiler> Compiler;
  std::unique_ptr<pse::Exec> Exec;
  std::unique_ptr<pse::PreProcessor> Pre;
  TGeo* geo = nullptr;
  std::string CompiledCode;
  std::int64_t whandle = 0;
  std::int32_t maxcount = 0;
  std::string scriptname;
  std::string scriptfullname;
  std::string scriptParent;
  std::string ProcessedSource;
  // The script's forms (from .hfm files named as units), in load order; the script owns them.
  struct TScriptFormEntry {
    std::string name;
    std::shared_ptr<void> form;  // the window object of the GUI library
  };
  std::vector<TScriptFormEntry> FormList;
  bool ScriptAbortFlag = false;
  TScriptTranslation Trans;
  std::string TransDomain;
  std::string badver;
  std::string LastError;
  void* Data = nullptr;
  std::vector<std::string> IncludeLog;
  // "[Info] Included: " lines are logged only with script debugging on and the main window there; the compile
  // test turns them off.
  bool IncludeInfo = true;

 private:
  friend bool ScriptOnUses(pse::Compiler& compiler, const std::string& unitName);
  friend bool OnNeedFile(pse::PreProcessor& pre, const std::string& includingFile, std::string& fileName,
                         std::string& text);

  // Runs one call: abort flag, lookup, the call, the error box and the silent abort (silent: swallow).
  template <class Call>
  bool runCall(const std::string& name, bool silent, Call&& call);
  void consoleMessage(const std::string& kind, const std::string& value);
  void writeListing() const;

  std::vector<std::unique_ptr<pse::PreProcessor>> unitPre_;
};

// The compile hooks (the script being compiled is the compiler's and the pre-processor's data).
bool ScriptOnUses(pse::Compiler& compiler, const std::string& unitName);
bool OnNeedFile(pse::PreProcessor& pre, const std::string& includingFile, std::string& fileName,
                std::string& text);
void OnProcessDirective(pse::PreProcessor& pre, bool active, const std::string& name,
                        const std::string& param, bool& handled);
bool ScriptOnExportCheck(pse::Compiler& compiler, const pse::RoutineInfo& routine);
// The runtime error box of a failed call ("[Script Runtime Error]: " + script name, text, routine).
void ScriptOnException(pse::Exec& exec, pse::ErrorCode code, const std::string& param, std::uint32_t pos,
                       std::int32_t proc);
// The runtime's per-line hook.
void OnLineEvent(pse::Exec& exec);

// Script forms live in the GUI library, which sets these at program start; without them a script naming a
// form does not compile.
struct TScriptFormHooks {
  // Creates the form of the file for the script being compiled: appends it to FormList and declares its
  // variables; false with a compiler message when the file cannot be read.
  bool (*load)(TGeoScript& script, pse::Compiler& compiler, const std::string& fileName) = nullptr;
  // After a compile: every handler a form file names is a routine of the script; false with a compiler
  // message naming the handler and the form.
  bool (*check)(TGeoScript& script, pse::Compiler& compiler) = nullptr;
  // Binds the variables and event handlers of every form of FormList (before each call into the script).
  void (*bind)(TGeoScript& script) = nullptr;
  // Closes every open form of the script's machine and ends their modal loops (GeoAbort).
  void (*close)(pse::Exec& exec) = nullptr;
};
TScriptFormHooks& ScriptFormHooks();

// The script running on this runtime (nullptr for a runtime of no TGeoScript).
TGeoScript* ScriptOf(pse::Exec& exec);

// harlix -c=FILE [-r=REPORT] [-d=DATADIR]: compiles the script and writes the report; the exit code (0
// compiled, 1 errors, 2 no such file).
int CompileTest();

// Registers the script host's services (IScriptServices, IStartupScript, the script decryption); called once
// at start-up.
void RegisterScriptHost();

}  // namespace hx
