#pragma once

// Host libraries: native routines bound to declaration texts ("function IntToStr(i: Int64): string"), types
// and constants given as texts. A library parses its texts once per process (on first use, or freeze()) and
// is immutable afterwards; every compile links to the parsed symbols and every run binds the routines by
// name.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scripting/engine/opcodes.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"

namespace pse {

class Exec;
class Library;
struct Type;
struct ProcSig;
struct ClassInfo;

// Access of a declared property.
enum PropAccess { iptRW, iptR, iptW };

// A class as declared to the compiler (TPSCompileTimeClass). Members are declaration texts, parsed with the
// library; a member naming a type that is not declared at that point is left out without a message.
class CompileTimeClass {
 public:
  CompileTimeClass(Library* lib, std::string name) : lib_(lib), name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  // "procedure Add(const S: string)", "function Count: Integer", "constructor Create(AOwner: TComponent)";
  // a trailing ";" is allowed.
  CompileTimeClass& RegisterMethod(const std::string& decl);
  // types: the property's type, then for an indexed property the index types, separated by blanks
  // ("string Integer" is a string property indexed by an Integer).
  CompileTimeClass& RegisterProperty(const std::string& name, const std::string& types, PropAccess access);
  // Scripts may then index the object itself instead of that (indexed) property.
  CompileTimeClass& SetDefaultPropery(const std::string& name);

 private:
  friend class Library;
  friend class CompilerImpl;
  Library* lib_;
  std::string name_;
};

// A constant declared by name and type; its value is set afterwards (TPSConstant).
class ConstantN {
 public:
  ConstantN& SetInt(std::int64_t v);
  ConstantN& SetUInt(std::uint64_t v) { return SetInt(static_cast<std::int64_t>(v)); }
  ConstantN& SetString(const std::u16string& v);
  ConstantN& SetString(const std::string& utf8);
  ConstantN& SetExtended(long double v);

 private:
  friend class Library;
  friend class CompilerImpl;
  std::string name_, typeName_;
  int kind_ = 0;  // 0 int, 1 float, 2 string
  std::int64_t i_ = 0;
  long double f_ = 0;
  std::u16string s_;
};

// A native routine on the frameless path: frame[0..resultSlots) is the result, the parameters follow (a var
// parameter as the address of the caller's slot). A C++ exception becomes a script run-time error at the
// call.
using HostFn = void (*)(Exec& exec, Slot* frame, void* user);

struct HostRoutine {
  std::string decl;
  HostFn fn = nullptr;
  void* user = nullptr;
  // Set by freeze():
  std::string name;  // as declared
  std::string upperName;
  const ProcSig* sig = nullptr;
  // Members of classes: what the run time binds (ImportInfo::Kind), the class and member names (upper case).
  std::uint8_t kind = 0;
  std::string cls, member;
  std::string note;  // why the routine cannot be bound on this system
};

class Library {
 public:
  explicit Library(std::string name);
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  const std::string& name() const { return name_; }
  // Libraries whose types this one's declarations name (parsed first).
  void dependsOn(const Library& other);
  void addType(std::string name, std::string text);
  void addRoutine(std::string decl, HostFn fn, void* user = nullptr);
  void addIntConstant(std::string name, std::string typeName, std::int64_t value);
  void addFloatConstant(std::string name, long double value);
  void addStringConstant(std::string name, std::u16string value);

  // ---- Declaration operations (TPSPascalCompiler), in declaration order: a declaration may only name what
  // was declared before it, here or in a library this one depends on.
  // Declares a class (ancestor nullptr: none). A name already declared returns that class and, when an
  // ancestor is given, sets it again.
  CompileTimeClass* AddClassN(CompileTimeClass* ancestor, const std::string& name);
  // A class declared so far, here or in a dependency; nullptr when none.
  CompileTimeClass* FindClass(const std::string& name);
  // An alias ("integer"), enumeration ("(a, b)"), set ("set of X"), procedural type ("procedure(Sender:
  // TObject) of object") or record ("record A: Integer; B: string; end").
  void AddTypeS(const std::string& name, const std::string& text) { addType(name, text); }
  ConstantN& AddConstantN(const std::string& name, const std::string& typeName);
  // A routine declared without a binding here (bound by Exec::registerRoutine or another library).
  void AddDelphiFunction(const std::string& decl) { addRoutine(decl, nullptr); }

  // ---- Run-time half: the classes bound for this library's declarations (bound by Exec::bindLibrary).
  RuntimeClassImporter& runtime() { return runtime_; }
  const RuntimeClassImporter& runtime() const { return runtime_; }

  // Parses every declaration (once); throws std::runtime_error "Unable to register function %s" (or type,
  // constant) for a text that does not parse.
  void freeze() const;
  bool frozen() const { return frozen_; }
  const std::vector<HostRoutine>& routines() const { return routines_; }

  // Parsed symbols, for the compiler.
  struct Symbols;
  const Symbols& symbols() const;

 private:
  friend class CompilerImpl;
  friend class CompileTimeClass;
  struct TypeDecl {
    std::string name, text;
  };
  // One declaration, in the order they were made.
  struct Item {
    enum Kind { Type, Const, Routine, Class, Method, Property, DefaultProp } kind;
    size_t index;  // into types_, consts_, routines_, classes_
    CompileTimeClass* cls = nullptr;
    CompileTimeClass* ancestor = nullptr;  // Class: the ancestor given (nullptr: none)
    std::string a, b;                      // Method: text; Property: name, types; DefaultProp: name
    PropAccess access = iptRW;
  };
  CompileTimeClass* classNamed(const std::string& name);
  std::string name_;
  std::vector<const Library*> deps_;
  std::vector<TypeDecl> types_;
  std::deque<ConstantN> consts_;
  std::deque<CompileTimeClass> classes_;
  std::deque<CompileTimeClass> foreign_;  // classes of dependencies, as FindClass hands them out
  std::vector<Item> items_;
  RuntimeClassImporter runtime_;
  mutable std::vector<HostRoutine> routines_;
  mutable std::unique_ptr<Symbols> symbols_;
  mutable bool frozen_ = false;
  mutable std::mutex mu_;
};

// The system library: strings, numbers, conversions, ordinals, mathematics, exceptions, date and time.
const Library& systemLibrary();

// A system routine of one Extended argument that the compiler emits as one instruction (Sqrt, Sin, Cos): the
// instruction on a Double, the one on an Extended value, and whether a Double argument alone gives a Double
// result (Sqrt, rounded once as Free Pascal does) or only a context that wants a Double (Sin, Cos).
struct MathInstr {
  Op onDouble = Op::NOP, onExtended = Op::NOP;
  bool doubleByArgument = false;
};
// False when h is not such a routine.
bool systemMathInstr(const HostRoutine* h, MathInstr& out);
// The system's Pos, PosEx, Copy, Delete and Insert, which the compiler emits as instructions on the string
// type they are given; None for any other routine.
enum class StrRoutine { None, Pos, PosEx, Copy, Delete, Insert };
StrRoutine systemStringRoutine(const HostRoutine* h);

}  // namespace pse
