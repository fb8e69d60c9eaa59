#pragma once

// The compiler: Pascal source to compiled code in one pass. Messages are collected in the standard form
// "[Error] module(row:col): text" and the compile goes on after an error where it can.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/engine/bytecode.h"

namespace pse {

class Library;
class PreProcessor;
class CompilerImpl;

struct CompilerMessage {
  enum class Kind { Error, Warning, Hint };
  Kind kind = Kind::Error;
  std::string module;
  std::int32_t row = 0;
  std::int32_t col = 0;
  std::string text;
  // "[Error] module(row:col): text"
  std::string messageToString() const;
};

// What the export-check hook sees of a routine.
struct ParamInfo {
  std::string name;
  ParamMode mode;
  BaseType type;
  std::string typeName;
};
struct RoutineInfo {
  std::string name;
  bool isFunction = false;
  BaseType resultType = BaseType::None;
  std::string resultTypeName;
  std::vector<ParamInfo> params;
};

struct Type;
struct ProcSig;

// What a compile knew, for a declaration printer: every type, global variable, constant and routine of the
// last compile (the libraries' in the order they were used, then the script's), in declaration order. The
// pointers stay valid until the next compile.
struct Declaration {
  enum class Kind { Type, Variable, Constant, Procedure };
  Kind kind = Kind::Type;
  std::string name;  // as declared
  std::string text;  // types: the declaration text (a library's) or the type's name; routines: the heading
  const Type* type = nullptr;    // types, variables, constants (types.h)
  const ProcSig* sig = nullptr;  // routines
  std::int64_t intValue = 0;     // constants: ordinals, enumerations, characters
  long double floatValue = 0;
  std::u16string stringValue;
  std::uint64_t setBits[4] = {0, 0, 0, 0};
};

class Compiler {
 public:
  Compiler();
  ~Compiler();
  Compiler(const Compiler&) = delete;
  Compiler& operator=(const Compiler&) = delete;

  // Called with the unit name in upper case: "SYSTEM" first, before the script is read, then for every unit
  // of a uses clause. Return false for a unit that cannot be had. Without a hook, SYSTEM gives the system
  // library.
  std::function<bool(Compiler&, const std::string& unitName)> onUses;
  // Called for every routine the script exports; false fails the compile (the hook may add its own message).
  std::function<bool(Compiler&, const RoutineInfo&)> onExportCheck;
  void* data = nullptr;
  // A main program may lack its "begin" and its "end." (a script of declarations only).
  bool allowNoBegin = true;
  bool allowNoEnd = true;
  // Verifies while emitting that no temporary register is written while a value in it is still to be used (a
  // violation fails the compile with an internal error). On in debug builds.
#ifdef NDEBUG
  bool checkTemps = false;
#else
  bool checkTemps = true;
#endif

  // Compiles a program. moduleName names the messages; map (optional) maps positions back to files.
  bool compile(std::string_view source, const std::string& moduleName = "",
               const PreProcessor* map = nullptr);
  // From inside onUses: compiles a script unit into this compile (its declarations join the script's).
  bool compileUnit(const std::string& source, const std::string& unitName, const PreProcessor* map = nullptr);
  // From inside onUses: links a host library.
  void useLibrary(const Library& lib);
  // From inside onUses: declares a global variable the host sets by name (typeText: a type name or text).
  bool addGlobalVariable(const std::string& name, const std::string& typeText);

  void addMessage(CompilerMessage::Kind kind, const std::string& module, std::int32_t row, std::int32_t col,
                  const std::string& text);
  const std::vector<CompilerMessage>& messages() const;
  bool hasErrors() const;
  // CompiledCode of the last successful compile; empty otherwise.
  const std::string& compiledCode() const;
  // The same program unserialised, for Exec::loadModule in this process; null after a failed compile.
  const Module* compiledModule() const;
  // Hands the compiled program over without a copy; compiledCode and compiledModule are empty afterwards.
  Module takeCompiledModule();
  // The tables of the last compile (also after a failed one, as far as it got).
  std::vector<Declaration> declarations() const;

 private:
  std::unique_ptr<CompilerImpl> impl_;
};

}  // namespace pse
