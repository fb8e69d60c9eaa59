#pragma once

// Turns what the script compiler knows (types, constants, routine headings) back into Pascal-like
// declaration text, one line per item, for the script editor's declarations pane. No state: every
// function reads the tables of the last compile (pse::Compiler::declarations()) or the item it is given.

#include <cstdint>
#include <string>
#include <vector>

#include "scripting/engine/compiler.h"

namespace pse {
struct Type;
struct ProcSig;
}  // namespace pse

namespace hx {

using TPSDeclarations = std::vector<pse::Declaration>;

// A constant's value with the width and kind of its type (Delphi's variant types).
struct TPSValue {
  enum VarType : std::uint16_t {
    varEmpty = 0,
    varSmallint = 2,
    varInteger = 3,
    varSingle = 4,
    varDouble = 5,
    varCurrency = 6,
    varShortInt = 16,
    varByte = 17,
    varWord = 18,
    varLongWord = 19,
    varInt64 = 20,
    varUString = 0x102
  };
  VarType vt = varEmpty;
  std::int64_t i = 0;
  long double f = 0;
  std::string s;  // UTF-8
};

class TPSUtils {
 public:
  // How a type is declared.
  static std::string GetPSTypeName(const TPSDeclarations& compiler, const pse::Type* type);
  // A constant's value as text (floats in the user's locale).
  static std::string GetAsString(const TPSDeclarations& compiler, const pse::Declaration& constant);
  // The first and last constant of an enumeration type; false when the compiler holds none.
  static bool GetEnumBounds(const TPSDeclarations& compiler, const pse::Type* type, std::string& high,
                            std::string& low);
  // "(a: Integer; var b: string):Boolean"; nothing for a procedure without parameters.
  static std::string GetMethodParametersDeclaration(const pse::ProcSig& decl);
  // "function Name(...):Result" or "procedure Name(...)".
  static std::string GetMethodDeclaration(const std::string& name, const pse::ProcSig& decl);
  static TPSValue GetValue(const pse::Declaration& constant);

  // The declarations pane: one line per item of the tables, types first, then variables, constants and
  // routines, each group in declaration order.
  static std::vector<std::string> DeclarationLines(const TPSDeclarations& compiler);
};

}  // namespace hx
