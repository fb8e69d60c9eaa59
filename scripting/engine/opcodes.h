#pragma once

#include <cstdint>

namespace pse {

enum class Op : std::uint16_t {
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

// The fused Extended arithmetic of opcodes.def: each of ADD, SUB, MUL, DIV has its nine forms in one run.
constexpr const char* kExtForms[] = {"EKE", "FKE", "FEE", "EFE", "EEF", "EKF", "FKF", "FEF", "EFF"};
static_assert(static_cast<int>(Op::DIV_EFF) == static_cast<int>(Op::ADD_EKE) + 35);
static_assert(static_cast<int>(Op::DIV_E) == static_cast<int>(Op::ADD_E) + 3);

// The instruction for `which` (0 +, 1 -, 2 *, 3 /) in a form such as "FKE"; Op::Count_ when there is none.
inline Op extArithOp(int which, const char* form) {
  if (form[0] == 'E' && form[1] == 'E' && form[2] == 'E')
    return static_cast<Op>(static_cast<int>(Op::ADD_E) + which);
  for (int k = 0; k < 9; ++k) {
    const char* f = kExtForms[k];
    if (f[0] == form[0] && f[1] == form[1] && f[2] == form[2])
      return static_cast<Op>(static_cast<int>(Op::ADD_EKE) + 9 * which + k);
  }
  return Op::Count_;
}

// The form of an instruction with an Extended result that rounds the result to a Double instead; Op::Count_
// when it has none.
inline Op extDoubleResult(Op o) {
  int n = static_cast<int>(o) - static_cast<int>(Op::ADD_EKE);
  if (n >= 0 && n < 36 && n % 9 < 4)
    return static_cast<Op>(static_cast<int>(o) + 5);  // xxE -> xxF
  int e = static_cast<int>(o) - static_cast<int>(Op::ADD_E);
  if (e >= 0 && e < 4)
    return static_cast<Op>(static_cast<int>(Op::ADD_EEF) + 9 * e);
  if (o == Op::MULADDK_FE)
    return Op::MULADDK_FF;
  if (o == Op::MUL2ADDK_FE)
    return Op::MUL2ADDK_FF;
  return Op::Count_;
}

}  // namespace pse
