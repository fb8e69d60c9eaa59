#pragma once

#include <cstdint>

namespace pse {

enum class Op : std::uint8_t {
#define OP(name, operands) name,
#include "scripting/engine/opcodes.def"
#undef OP
  Count_
};

struct OpInfo {
  const char* name;
  const char* operands;  // one letter per operand word
  int size;              // words, the opcode included
};

const OpInfo& opInfo(Op op);

}  // namespace pse
