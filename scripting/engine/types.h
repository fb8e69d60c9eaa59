#pragma once

// The compiler's type system and interned identifiers. Types of a frozen library are shared by every
// compile; types of a script live in the compile's arena.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "scripting/engine/bytecode.h"

namespace pse {

// An identifier folded to upper case and interned once per process: look-ups compare pointers.
using Ident = const std::string*;
Ident intern(std::string_view name);

enum class TK : std::uint8_t {
  Void,
  Int,
  Bool,
  AChar,
  WChar,
  Enum,
  Float,
  Currency,
  Str,
  AStr,
  PChar,
  Variant,
  Record,
  SArray,
  DArray,
  OArray,
  Set,
  Proc,
  Nil,
  Const,
  Class  // Const: the element type of `array of const`
};

struct Type;

struct Field {
  Ident id;
  std::string name;
  const Type* type;
  std::int32_t offset;  // in slots
};

struct Param {
  Ident id;
  std::string name;
  ParamMode mode;
  const Type* type;  // nullptr: untyped
};

struct ProcSig {
  std::vector<Param> params;
  const Type* result = nullptr;  // nullptr: procedure
  bool ofObject = false;         // a method pointer type ("of object")
  std::int32_t paramSlots() const;
  Signature toSignature() const;
};

struct HostRoutine;
struct ClassInfo;

// A method, constructor or property of a host class, as declared.
struct MemberInfo {
  Ident id = nullptr;
  std::string name;
  const ClassInfo* owner = nullptr;  // the declaring class
  bool isProp = false, isCtor = false;
  std::string decl;
  // Methods: the import (its signature starts with the object); constructors: the declared parameters.
  const HostRoutine* call = nullptr;
  const ProcSig* sig = nullptr;
  // Properties
  const Type* type = nullptr;
  std::vector<const Type*> index;
  const HostRoutine* reader = nullptr;
  const HostRoutine* writer = nullptr;
};

// A host class as the compiler knows it. A class extended by a later library gets an extension (base set):
// its members are looked up before those of the class it extends.
struct ClassInfo {
  Ident id = nullptr;
  std::string name;
  const Type* type = nullptr;
  const ClassInfo* parent = nullptr;
  bool parentSet = false;                         // extensions: the ancestor was given again
  const ClassInfo* base = nullptr;                // extensions: the class extended
  std::vector<const MemberInfo*> methods, props;  // in declaration order
  const MemberInfo* defaultProp = nullptr;
};

struct Type {
  TK k = TK::Void;
  BaseType bt = BaseType::None;
  std::string name;
  std::int32_t slots = 1;
  bool managed = false;
  std::int64_t lo = 0, hi = 0;  // ordinal range; static array index range
  const Type* elem = nullptr;   // arrays, sets; the index type of a static array is idx
  const Type* idx = nullptr;
  std::vector<Field> fields;           // records
  std::vector<std::string> enumNames;  // enumerations
  std::unique_ptr<ProcSig> sig;        // procedural types
  std::vector<std::int32_t> runs;      // managed slots (offset, count)
  const ClassInfo* cls = nullptr;      // classes

  bool isOrdinal() const {
    return k == TK::Int || k == TK::Bool || k == TK::AChar || k == TK::WChar || k == TK::Enum;
  }
  bool isFloat() const { return k == TK::Float; }
  bool isNumeric() const { return k == TK::Int || k == TK::Float || k == TK::Currency; }
  bool isString() const { return k == TK::Str || k == TK::AStr || k == TK::PChar; }
  bool isChar() const { return k == TK::AChar || k == TK::WChar; }
  bool isClass() const { return k == TK::Class; }
};

// Built-in types, shared by every compile.
struct Builtins {
  const Type *Void, *Byte, *ShortInt, *Word, *SmallInt, *Integer, *Cardinal, *Int64, *Boolean, *ByteBool,
      *WordBool, *LongBool, *AnsiChar, *WideChar, *Single, *Double, *Extended, *Currency, *String,
      *AnsiString, *PChar, *Variant, *Nil, *ConstElem, *ArrayOfConst, *TDateTime;
};
const Builtins& builtins();
// A built-in type by (upper-case) name; nullptr when none.
const Type* findBuiltin(Ident id);

// Computes slots, managed flag and runs of a record or static array from its parts.
void finishLayout(Type& t);

std::string typeDisplayName(const Type* t);

}  // namespace pse
