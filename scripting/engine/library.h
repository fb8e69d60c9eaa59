#pragma once

// Host libraries: native routines bound to declaration texts ("function IntToStr(i: Int64): string"), types
// and constants given as texts. A library parses its texts once per process (on first use, or freeze()) and
// is immutable afterwards; every compile links to the parsed symbols and every run binds the routines by name.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "scripting/engine/value.h"

namespace pse {

class Exec;
struct Type;
struct ProcSig;

// A native routine on the frameless path: frame[0..resultSlots) is the result, the parameters follow (a var
// parameter as the address of the caller's slot). A C++ exception becomes a script run-time error at the call.
using HostFn = void (*)(Exec& exec, Slot* frame, void* user);

struct HostRoutine {
  std::string decl;
  HostFn fn = nullptr;
  void* user = nullptr;
  // Set by freeze():
  std::string name;      // as declared
  std::string upperName;
  const ProcSig* sig = nullptr;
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
  struct TypeDecl {
    std::string name, text;
  };
  struct ConstDecl {
    std::string name, typeName;
    int kind;  // 0 int, 1 float, 2 string
    std::int64_t i;
    long double f;
    std::u16string s;
  };
  std::string name_;
  std::vector<const Library*> deps_;
  std::vector<TypeDecl> types_;
  std::vector<ConstDecl> consts_;
  mutable std::vector<HostRoutine> routines_;
  mutable std::unique_ptr<Symbols> symbols_;
  mutable bool frozen_ = false;
  mutable std::mutex mu_;
};

// The system library: strings, numbers, conversions, ordinals, mathematics, exceptions, date and time.
const Library& systemLibrary();

}  // namespace pse
