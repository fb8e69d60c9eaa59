#pragma once

// Internal: a library's declarations as the compiler parsed them (Library::Symbols), shared by the library
// and the compiler that parses and links them.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "scripting/engine/library.h"
#include "scripting/engine/types.h"

namespace pse {

struct ConstVal {
  std::int64_t i = 0;
  long double f = 0;
  std::u16string s;
  std::uint64_t set[4] = {0, 0, 0, 0};
};

struct Sym {
  enum K { Var, Const, TypeS, Proc, Host, Intrinsic, Field };
  K k = Var;
  std::string name;
  const Type* type = nullptr;
  bool global = false;
  std::int32_t slot = 0;
  bool byRef = false;
  bool readOnly = false;
  ConstVal cv;
  std::int32_t proc = -1;
  const HostRoutine* host = nullptr;
  int intrinsic = 0;
  bool used = false;       // local variables: read or written somewhere
  std::uint32_t pos = 0;   // where it was declared
  std::uint32_t seq = 0;   // declaration order in its scope
  std::int32_t level = 0;  // locals: the nesting level of the routine whose frame holds it
  bool fromHost = false;   // declared by a library or the host: a script's own declaration hides it
};

struct Library::Symbols {
  std::vector<std::unique_ptr<Type>> types;
  std::vector<std::unique_ptr<ProcSig>> sigs;
  std::vector<std::pair<Ident, Sym>> syms;  // in declaration order
  std::vector<std::unique_ptr<ClassInfo>> classes;
  std::vector<std::unique_ptr<MemberInfo>> members;
  std::deque<HostRoutine> memberRoutines;
  std::vector<const ClassInfo*> extensions;  // classes of dependencies that this library extends
  std::vector<std::string> typeTexts;        // declaration text of each type symbol, for the tables
};

}  // namespace pse
