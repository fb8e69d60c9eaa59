#pragma once

// Compiled code: everything a loaded program needs, serialisable to one self-contained byte string
// (`CompiledCode`), and its text listing.

#include <cstdint>
#include <string>
#include <vector>

#include "scripting/engine/opcodes.h"

namespace pse {

// The type of a value as the host sees it at the boundary.
enum class BaseType : std::uint8_t {
  None,
  U8,
  S8,
  U16,
  S16,
  U32,
  S32,
  S64,
  Bool,
  AnsiChar,
  WideChar,
  Single,
  Double,
  Extended,
  Currency,
  String,
  AnsiString,
  PChar,
  Variant,
  Enum,
  Set,
  Record,
  StaticArray,
  DynArray,
  OpenArray,
  Proc,
  Class,
};
const char* baseTypeName(BaseType t);

enum class ParamMode : std::uint8_t { Value, Const, Var, Out };

struct ParamSig {
  ParamMode mode = ParamMode::Value;
  BaseType type = BaseType::None;
  std::int32_t slots = 1;
  std::string typeName;
};

struct Signature {
  BaseType result = BaseType::None;  // None: a procedure
  std::int32_t resultSlots = 0;
  std::string resultTypeName;
  std::vector<ParamSig> params;
  std::int32_t paramSlots() const {
    std::int32_t n = 0;
    for (const auto& p : params)
      n += p.mode == ParamMode::Var || p.mode == ParamMode::Out ? 1 : p.slots;
    return n;
  }
};

struct ProcInfo {
  std::string name;
  bool exported = true;
  std::uint32_t codeStart = 0;
  std::uint32_t codeEnd = 0;
  std::int32_t frameSize = 0;
  std::int32_t zeroEnd = 0;  // slots below this start zeroed at each call
  Signature sig;
  std::string decl;
  // Managed slots of the frame (offset, count pairs) finalised at return; the result's slot is finalised only
  // when an error leaves the routine.
  std::vector<std::int32_t> managedRuns;
  bool resultManaged = false;
  std::int32_t resultLayout = -1;  // a record result's managed fields, released when an error leaves
};

struct ImportInfo {
  // What the run-time binding is: a free routine, or a member of a class (the first parameter is the object,
  // except for constructors).
  enum class Kind : std::uint8_t { Routine, Method, Constructor, Reader, Writer };
  std::string name;  // upper case: the key of the run-time binding (CLASS.MEMBER for members)
  std::string decl;
  Signature sig;
  Kind kind = Kind::Routine;
  std::string cls, member;  // upper case, members only
  std::string note;         // why it cannot be bound here (calls into Windows libraries)
};

struct GlobalInfo {
  std::string name;
  std::int32_t slot = 0;
  BaseType type = BaseType::None;
  std::int32_t slots = 1;
  std::string typeName;
};

struct LayoutDef {
  std::int32_t slots = 0;
  std::vector<std::int32_t> runs;
};

struct PosEntry {
  std::uint32_t pc;
  std::int32_t file, row, col;
};

// Initial value of a global slot (typed constants, initialised variables).
struct GlobalInit {
  std::int32_t slot;
  std::uint8_t kind;   // 0 raw 8 bytes, 1 Extended, 2 string, 3 AnsiString
  std::int32_t index;  // into consts / strings
};

struct Module {
  std::vector<std::int32_t> code;
  std::vector<ProcInfo> procs;
  std::vector<ImportInfo> imports;
  std::vector<GlobalInfo> globals;
  std::int32_t globalSlots = 0;
  std::vector<std::int32_t> globalManagedRuns;
  std::vector<GlobalInit> globalInits;
  std::vector<std::uint64_t> consts;     // 8-byte constants; an Extended takes two
  std::vector<std::u16string> strings;   // string constants
  std::vector<std::string> ansiStrings;  // AnsiString constants
  std::vector<LayoutDef> layouts;
  std::vector<PosEntry> positions;       // sorted by pc
  std::vector<std::uint32_t> lineMarks;  // instructions that start a statement (the line hook's points)
  std::vector<std::string> files;
  std::vector<std::string> classRefs;  // upper-case class names that `is`, `as` and `on` test against
  std::int32_t mainProc = -1;

  std::string serialize() const;
  // False (with a reason) when the bytes are not compiled code of this engine.
  bool deserialize(const std::string& bytes, std::string& error);
  std::string listing() const;
  // Position of an instruction; false when none is known.
  bool position(std::uint32_t pc, std::string& file, std::int32_t& row, std::int32_t& col) const;
};

// The text listing of compiled code; empty when the bytes are not compiled code.
std::string listCode(const std::string& compiledCode);

}  // namespace pse
