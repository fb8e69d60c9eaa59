#pragma once

// The virtual machine: loads compiled code (binding every import by name), runs the main block or an exported
// routine by name, reads and writes global variables by name, calls a per-line hook, and reports run-time
// errors with code, parameter, position and routine number. Re-entrant: host code called from a script may
// call back into the same machine.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "scripting/engine/bytecode.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"

namespace pse {

// The engine's error codes, in the order scripts know them (TIFException).
enum class ErrorCode : std::uint8_t {
  ErNoError,
  erCannotImport,
  erInvalidType,
  ErInternalError,
  erInvalidHeader,
  erInvalidOpcode,
  erInvalidOpcodeParameter,
  erNoMainProc,
  erOutOfGlobalVarsRange,
  erOutOfProcRange,
  ErOutOfRange,
  erOutOfStackRange,
  ErTypeMismatch,
  erUnexpectedEof,
  erVersionError,
  ErDivideByZero,
  ErMathError,
  erCouldNotCallProc,
  erOutofRecordRange,
  erOutOfMemory,
  erException,
  erNullPointerException,
  erNullVariantError,
  erInterfaceNotSupported,
  erCustomError
};
// The engine's standard text for an error code and its parameter.
std::string errorToString(ErrorCode code, const std::string& param);

struct RuntimeError {
  ErrorCode code = ErrorCode::ErNoError;
  std::string param;
  std::string file;
  std::int32_t row = 0, col = 0;
  std::int32_t proc = -1;        // routine number
  std::int32_t scriptProc = -1;  // the script routine running when it was raised (proc may be a host routine)
  std::uint32_t pos = 0;         // instruction offset
  // The script exception's class ("EConvertError"; empty: from the error code) and object, once it has one.
  std::string exClass;
  ObjRef exObject;
  std::string message() const { return errorToString(code, param); }
};

// Raised by host routines to fail with an engine error; any other std::exception becomes erException with its
// what() text. Also what calls into the machine throw when the script fails.
class ScriptException : public std::runtime_error {
 public:
  ScriptException(ErrorCode code, const std::string& param)
      : std::runtime_error(errorToString(code, param)), code_(code), param_(param) {}
  ErrorCode code() const { return code_; }
  const std::string& param() const { return param_; }

 private:
  ErrorCode code_;
  std::string param_;
};

// A value for the generic call interface.
struct Value {
  enum class Kind { Empty, Int, Real, Bool, Str, Object };
  Kind kind = Kind::Empty;
  std::int64_t i = 0;
  long double r = 0;
  std::string s;        // UTF-8
  void* obj = nullptr;  // Object: the native pointer (as cls's C++ type) and its class; nullptr is nil
  const RuntimeClass* cls = nullptr;
  static Value Object(void* o, const RuntimeClass* c) {
    Value x;
    x.kind = Kind::Object;
    x.obj = o;
    x.cls = c;
    return x;
  }
  static Value Int(std::int64_t v) {
    Value x;
    x.kind = Kind::Int;
    x.i = v;
    return x;
  }
  static Value Real(long double v) {
    Value x;
    x.kind = Kind::Real;
    x.r = v;
    return x;
  }
  static Value Bool(bool v) {
    Value x;
    x.kind = Kind::Bool;
    x.i = v;
    return x;
  }
  static Value Str(std::string v) {
    Value x;
    x.kind = Kind::Str;
    x.s = std::move(v);
    return x;
  }
};

class Exec {
 public:
  Exec();
  ~Exec();
  Exec(const Exec&) = delete;
  Exec& operator=(const Exec&) = delete;

  // Bindings, before loadCode. The one bound last under a name wins.
  void registerRoutine(const std::string& name, HostFn fn, void* user = nullptr);
  // Binds the library's routines and its run-time classes.
  void bindLibrary(const Library& lib);
  // Binds classes of an importer of its own (searched before those bound earlier).
  void bindClasses(const RuntimeClassImporter& importer);
  // A bound run-time class by name (the one bound last), or by C++ type; nullptr when none.
  const RuntimeClass* findClass(const std::string& name) const;
  const RuntimeClass* classOfType(const std::type_info& t) const;

  // Loads compiled code: binds its imports and initialises its globals. False with lastError() set when the
  // code is damaged or an import has no binding (erCannotImport naming it).
  bool loadCode(const std::string& compiledCode);
  // The same from a compiler's module in this process (no serialising and reading back).
  bool loadModule(const Module& module);
  bool loadModule(Module&& module);
  // Releases the loaded program and its global variables.
  void cleanUp();
  bool loaded() const { return loaded_; }

  // Runs the main block (true when there is none). Throws ScriptException on an uncaught run-time error.
  void runMain();
  // Exported routine by name (case-insensitive); -1 when none.
  std::int32_t findProc(const std::string& name) const;
  const Signature* procSignature(std::int32_t proc) const;
  // Calls a routine by name with a generic argument list; false (nothing called) when the routine does not
  // exist or the arguments do not fit its header. Throws ScriptException on a run-time error.
  bool callByName(const std::string& name, std::span<const Value> args, Value* result = nullptr);
  // The same for a routine with var/out parameters too: afterwards their entries of args hold the values the
  // routine left in them.
  bool callByNameVar(const std::string& name, std::span<Value> args, Value* result = nullptr);
  // Native-signature helpers: R is void, std::string, std::int64_t, int, bool, double or long double;
  // arguments are integers, bools, doubles or std::string. Return false when the routine does not exist or
  // does not have exactly that header.
  bool callProcedure(const std::string& name);
  bool callFunction(const std::string& name, std::string& result);
  bool callFunction(const std::string& name, const std::string& arg, std::string& result);
  bool callFunction(const std::string& name, bool& result);

  // Global variables by name (case-insensitive). False when there is no such variable or its type differs.
  bool setStringVariable(const std::string& name, const std::string& value);
  bool setIntegerVariable(const std::string& name, std::int64_t value);
  bool setRealVariable(const std::string& name, long double value);
  bool setBooleanVariable(const std::string& name, bool value);
  bool getStringVariable(const std::string& name, std::string& value) const;
  bool getIntegerVariable(const std::string& name, std::int64_t& value) const;
  bool getRealVariable(const std::string& name, long double& value) const;
  // The slots of a global, for bindings that need more (nullptr when none).
  Slot* globalSlots(const std::string& name, const GlobalInfo** info = nullptr);
  // Makes a global variable of a class type refer to an object the host keeps (not owned by the script);
  // nullptr makes it nil. False when there is no such variable or it is not of a class type.
  bool SetVarToInstance(const std::string& name, void* obj, const RuntimeClass* cls);
  template <class T>
  bool SetVarToInstance(const std::string& name, T* obj) {
    const GlobalInfo* g = nullptr;
    Slot* s = globalSlots(name, &g);
    if (!s || g->type != BaseType::Class)
      return false;
    if (obj && !classOfType(typeid(T)) && !classOfType(typeid(*obj)))
      return false;
    retObject(*this, *s, obj);  // the dynamic class when it is bound
    return true;
  }
  // Makes a global variable of class `typeName` always show the object currently stored in the host's field
  // (re-read at every call into the script and after every host routine). False when there is no such
  // variable or class.
  bool SetPointerToData(const std::string& name, void** field, const std::string& typeName);
  // The same for a field that is not a plain pointer (a smart pointer, a member reached through another
  // object): current answers the object the field holds now.
  bool SetPointerToData(const std::string& name, std::function<void*()> current, const std::string& typeName);
  // Script-owned objects still alive are deleted when the code is unloaded; this hands one over to the host.
  bool disown(void* obj);

  // Calls a routine given as a procedural value (an event handler), like callByName.
  bool callProcValue(std::int64_t procValue, std::span<const Value> args, Value* result = nullptr);
  bool callProcValueVar(std::int64_t procValue, std::span<Value> args, Value* result = nullptr);
  // A weak handle on this machine for holders of script routines (ScriptMethod).
  std::weak_ptr<Exec*> weakSelf() const { return self_; }
  // While one lives, the script cannot free obj: native code calls back into the script on obj's behalf (a
  // connection's query hook) and goes on with obj after the call.
  class ObjectInUse {
   public:
    ObjectInUse(Exec& exec, const void* obj) : exec_(exec), obj_(obj) { exec_.inUse_.push_back(obj_); }
    ~ObjectInUse() { exec_.inUse_.erase(std::find(exec_.inUse_.begin(), exec_.inUse_.end(), obj_)); }
    ObjectInUse(const ObjectInUse&) = delete;
    ObjectInUse& operator=(const ObjectInUse&) = delete;

   private:
    Exec& exec_;
    const void* obj_;
  };

  // Called before each script line. The hook may call stop().
  std::function<void(Exec&)> onLine;
  // Ends the running call at the next line without an error.
  void stop() {
    stopRequested_ = true;
    lineMode_ = true;
  }
  bool stopRequested() const { return stopRequested_; }
  // At most this many lines and loop turns per outermost call (0: no limit); past it the call stops.
  void setStepLimit(std::int64_t steps);

  const RuntimeError& lastError() const { return lastError_; }
  // The routine text of an error report: the script routine's name, or "External: " + name + " " +
  // declaration for a host routine.
  std::string routineText(std::int32_t proc) const;
  const Module& module() const { return mod_; }
  void* data = nullptr;

  // For host routines: the error being handled by the innermost except block (ErNoError when none).
  const RuntimeError& currentException() const;
  std::uint32_t callDepth() const { return static_cast<std::uint32_t>(frames_.size()); }

 private:
  bool prepareLoaded();  // binds and initialises what loadCode or loadModule put in mod_
  struct Frame {
    std::int32_t proc;
    Slot* base;
    const std::int32_t* retPc;
    std::int32_t frameSize;
  };
  struct Handler {
    size_t frame;
    std::int32_t target;
    std::int32_t act;
    size_t excDepth;
  };
  struct ProcRt {
    std::int32_t start = 0, frameSize = 0, resultSlots = 0, paramSlots = 0, zeroEnd = 0;
    bool resultManaged = false;
    std::int32_t resultLayout = -1;
    std::vector<std::int32_t> runs;
  };
  struct ImportRt {
    HostFn fn = nullptr;
    void* user = nullptr;
    std::int32_t resultSlots = 0;
    std::vector<std::int32_t> managedParams;    // slot offsets of managed value parameters
    std::vector<std::int32_t> openArrayParams;  // those of open arrays (value and const)
  };
  struct Binding {
    HostFn fn;
    void* user;
  };
  // A member of a class as bound at load.
  struct MemberThunk {
    ImportInfo::Kind kind = ImportInfo::Kind::Method;
    NativeFn fn = nullptr;
    CtorFn ctor = nullptr;
    void* user = nullptr;
    const RuntimeClass* target = nullptr;  // the class the binding is on; constructors: the class to create
    bool isVirtual = false;
    bool defaultCreate = false;
    std::string member;
    const RuntimeClass::Published* pub = nullptr;
    BaseType valueType = BaseType::None;
    std::int32_t resultSlots = 0;
  };
  struct PtrBinding {
    std::int32_t slot;
    std::function<void*()> field;
    const RuntimeClass* cls;
    void* last;
  };
  friend void memberTrampoline(Exec& ex, Slot* f, void* u);
  friend void putObject(Exec& exec, Slot& slot, void* obj, const RuntimeClass* cls, Ownership own);
  friend void* slotObject(Exec& exec, const Slot& slot, const RuntimeClass* as);
  friend void releaseObjectBox(HeapHeader* h);
  friend void objectDestroyed(void* obj);
  bool bindMember(const ImportInfo& im, MemberThunk& t, std::string& why);
  void refreshPtrVars();
  const RuntimeClass* classForError(const RuntimeError& e) const;
  ObjBox* exceptionObject(RuntimeError& e);
  void retire(void* obj);
  void freeObject(Slot& s, bool destroy);
  void opClassName(Slot& dst, const Slot& obj);
  [[noreturn]] void raiseObject(Slot& s);
  // back: where var/out parameters' values go (args' size); nullptr refuses routines that have such
  // parameters.
  bool callProc(std::int32_t p, std::span<const Value> args, Value* result, Value* back);

  void run(std::int32_t proc, Slot* argBase);
  void leaveFrame(bool unwinding);
  void callScript(std::int32_t proc, std::span<Slot> args, Slot* result, std::int32_t resultSlots);
  void fail(ErrorCode code, const std::string& param, std::uint32_t pos);
  void checkBudget();
  const GlobalInfo* findGlobal(const std::string& name) const;

  std::unordered_map<std::string, Binding> bindings_;
  Module mod_;
  // The loaded module's globals by upper-cased name (the first of a name), for the host's writes by name.
  std::unordered_map<std::string, const GlobalInfo*> globalsByName_;
  bool loaded_ = false;
  std::vector<ProcRt> procRt_;
  std::vector<ImportRt> importRt_;
  std::vector<Layout> layouts_;
  std::vector<Slot> constSlots_;
  std::vector<std::uint8_t> lineFlags_;  // 1 where a statement starts
  std::vector<Str16*> strConsts_;
  std::vector<Str8*> ansiConsts_;
  std::vector<Slot> globals_;
  Layout globalLayout_;
  std::unique_ptr<Slot[]> stack_;
  Slot* stackTop_ = nullptr;
  std::vector<Frame> frames_;
  std::vector<Handler> handlers_;
  std::vector<RuntimeError> excStack_;
  RuntimeError lastError_;
  bool stopRequested_ = false;
  bool lineMode_ = false;
  std::int64_t stepLimit_ = 0;
  std::int64_t budget_ = INT64_MAX;
  int runDepth_ = 0;
  std::int32_t hostProc_ = 0;
  bool nestedFailed_ = false;
  // Objects
  std::vector<const RuntimeClassImporter*> importers_;  // searched newest first
  // Classes found by name, until another importer is bound: the host names the classes of its variables again
  // before every cache of an export or a plugin run.
  mutable std::unordered_map<std::string, const RuntimeClass*> classesByName_;
  // Native objects may end on any thread (objectDestroyed), so boxes_ and owned_ are read and changed under
  // boxesMutex_; it is never held while an object is destroyed (that reports back through objectDestroyed).
  std::mutex boxesMutex_;
  std::unordered_map<void*, ObjBox*> boxes_;  // the live box of each native object
  std::unordered_map<void*, const RuntimeClass*>
      owned_;  // script-owned objects still alive, with their class
  std::vector<MemberThunk> thunks_;
  std::vector<const RuntimeClass*> classRefs_;
  std::vector<PtrBinding> ptrBindings_;
  std::vector<const void*> inUse_;  // see ObjectInUse
  std::shared_ptr<Exec*> self_;
};

}  // namespace pse
