// Expressions: operators and their operands, by precedence, and set and array constructors.

#include <algorithm>
#include <bit>
#include <cmath>

#include "scripting/engine/compiler_impl.h"

namespace pse {

namespace {

// Whether an integer of type it (32 bits at most) and the real literal c give a Double that holds the result
// of op exactly: then Double arithmetic yields the value Extended arithmetic does.
bool exactWithInt32(const Type* it, long double c, Tok op) {
  if (it->k != TK::Int || it->bt == BaseType::S64 || (op != Tok::Plus && op != Tok::Minus && op != Tok::Star))
    return false;
  double d = static_cast<double>(c);
  if (!std::isfinite(d) || static_cast<long double>(d) != c)
    return false;
  if (d == 0)
    return true;
  int e = 0;
  auto m = static_cast<std::uint64_t>(std::ldexp(std::frexp(std::fabs(d), &e), 53));  // |d| = m * 2^(e-53)
  int zeros = std::countr_zero(m);
  int low = e - 53 + zeros;  // the exponent of c's lowest bit
  if (low < -1000 || e > 1000)
    return false;
  if (op == Tok::Star)
    return 53 - zeros + 32 <= 53;
  return std::max(e, 32) - std::min(low, 0) <= 53;
}

// A constant that a Double may meet in Extended arithmetic without the result overflowing: a Double is below
// 2^1024 and above 2^-1075, so its sum, difference, product or quotient with such a constant stays far inside
// Extended's range (2^16384).
bool boundedConst(long double c) {
  const long double a = std::fabs(c);
  return a == 0 || (a >= 0x1p-15000L && a <= 0x1p15000L);
}

int relIndex(Tok op) {
  switch (op) {
    case Tok::Equal:
      return 0;
    case Tok::NotEqual:
      return 1;
    case Tok::Less:
      return 2;
    case Tok::LessEqual:
      return 3;
    case Tok::Greater:
      return 4;
    case Tok::GreaterEqual:
      return 5;
    default:
      return -1;
  }
}
template <class T>
bool relTest(int rel, T a, T b) {
  switch (rel) {
    case 0:
      return a == b;
    case 1:
      return a != b;
    case 2:
      return a < b;
    case 3:
      return a <= b;
    case 4:
      return a > b;
    default:
      return a >= b;
  }
}
}  // namespace

Expr CompilerImpl::compare(Tok op, Expr a, Expr b, std::uint32_t pos) {
  const Builtins& B = builtins();
  int rel = relIndex(op);
  Expr res;
  res.t = B.Boolean;
  dischargeJumps(a);
  dischargeJumps(b);
  const Type *ta = a.t, *tb = b.t;
  if (!ta || !tb)
    error("Type mismatch");
  // Ordinals (and nil against procedural or array values)
  bool ordA = ta->isOrdinal(), ordB = tb->isOrdinal();
  bool objA = ta->k == TK::Class || ta->k == TK::Nil, objB = tb->k == TK::Class || tb->k == TK::Nil;
  if (objA && objB && (ta->k == TK::Class || tb->k == TK::Class)) {
    // Objects compare by identity (one control block per object), only for equality.
    if (rel > 1)
      typeMismatch(pos);
    if (ta->k == TK::Class && tb->k == TK::Class && !inherits(ta->cls, tb->cls) &&
        !inherits(tb->cls, ta->cls)) {
      typeMismatch(pos);
    }
  }
  if ((ordA && ordB && (ta->k == tb->k || (ta->isChar() && tb->isChar()))) ||
      ((ta->k == TK::Proc || ta->k == TK::Nil || ta->k == TK::DArray || ta->k == TK::Class) &&
       (tb->k == TK::Nil || tb->k == TK::Proc || tb->k == TK::Class))) {
    if (a.k == Expr::Const && b.k == Expr::Const)
      return makeConstInt(relTest(rel, a.c.i, b.c.i), B.Boolean);
    if (ta->k == TK::Enum && tb->k == TK::Enum && ta->enumNames != tb->enumNames)
      typeMismatch(pos);
    if (a.k == Expr::Const) {  // constant first: swap
      std::swap(a, b);
      static const int sw[] = {0, 1, 4, 5, 2, 3};
      rel = sw[rel];
    }
    toAnyReg(a);
    res.k = Expr::Cmp;
    res.cmpOp = rel;
    res.ca = a.r;
    if (b.k == Expr::Const && b.c.i >= INT32_MIN && b.c.i <= INT32_MAX) {
      res.cbImm = true;
      res.cb = static_cast<std::int32_t>(b.c.i);
    } else {
      toAnyReg(b);
      res.cb = b.r;
    }
    return res;
  }
  if (ta->k == TK::Variant || tb->k == TK::Variant) {
    convert(a, B.Variant, pos);
    convert(b, B.Variant, pos);
    toAnyReg(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp();
    emit(Op::V_OP, dst, a.r, b.r, 100 + rel);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    return res;
  }
  if ((ta->isNumeric() || ta->k == TK::Float) && (tb->isNumeric() || tb->k == TK::Float)) {
    const Type* ct = arithType(ta, tb);
    if (ct->k == TK::Int) {
      if (a.k == Expr::Const && b.k == Expr::Const)
        return makeConstInt(relTest(rel, a.c.i, b.c.i), B.Boolean);
      a.t = ct;
      b.t = ct;
      return compare(op, a, b, pos);
    }
    if (ct->k == TK::Currency)
      ct = B.Extended;
    if (a.k == Expr::Const && b.k == Expr::Const) {
      long double x = ta->k == TK::Int ? static_cast<long double>(a.c.i) : a.c.f;
      long double y = tb->k == TK::Int ? static_cast<long double>(b.c.i) : b.c.f;
      return makeConstInt(relTest(rel, x, y), B.Boolean);
    }
    convert(a, ct, pos);
    convert(b, ct, pos);
    toAnyReg(a);
    toAnyReg(b);
    static const Op fo[] = {Op::EQ_F, Op::NE_F, Op::LT_F, Op::LE_F, Op::GT_F, Op::GE_F};
    static const Op eo[] = {Op::EQ_E, Op::NE_E, Op::LT_E, Op::LE_E, Op::GT_E, Op::GE_E};
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    emit(ct->bt == BaseType::Extended ? eo[rel] : fo[rel], dst, a.r, b.r);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    return res;
  }
  if ((ta->isString() || ta->isChar()) && (tb->isString() || tb->isChar())) {
    bool ansi = (ta->k == TK::AStr || ta->k == TK::PChar || ta->k == TK::AChar) &&
                (tb->k == TK::AStr || tb->k == TK::PChar || tb->k == TK::AChar);
    const Type* st = ansi ? B.AnsiString : B.String;
    if (a.k == Expr::Const && b.k == Expr::Const) {
      convert(a, B.String, pos);
      convert(b, B.String, pos);
      int c = a.c.s.compare(b.c.s);
      return makeConstInt(relTest(rel, c, 0), B.Boolean);
    }
    convert(a, st, pos);
    convert(b, st, pos);
    toStable(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp();
    emit(ansi ? Op::CMPA : Op::CMPS, dst, a.r, b.r, rel);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    return res;
  }
  if (ta->k == TK::Set && tb->k == TK::Set) {
    if (rel >= 2 && rel != 3 && rel != 5)
      typeMismatch(pos);
    const Type* st = ta->elem ? ta : tb;
    convert(a, st, pos);
    convert(b, st, pos);
    if (rel == 5)
      std::swap(a, b);  // a >= b: b <= a
    toAnyReg(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp();
    emit(rel <= 1 ? Op::SET_EQ : Op::SET_LE, dst, a.r, b.r, st->slots);
    res.k = Expr::Reg;
    res.r = dst;
    res.temp = true;
    if (rel == 1) {
      std::int32_t d2 = allocTemp();
      emit(Op::NOTB, d2, dst);
      res.r = d2;
    }
    return res;
  }
  failAt(pos, ta->k == TK::Record || tb->k == TK::Record ? "Records cannot be compared" : "Type mismatch");
}

// Arithmetic on variants is done by the VM on the values they hold; code is V_OP's operator number.
Expr CompilerImpl::variantOp(int code, Expr a, Expr b, std::uint32_t pos) {
  const Builtins& B = builtins();
  convert(a, B.Variant, pos);
  convert(b, B.Variant, pos);
  toStable(a);
  toAnyReg(b);
  std::int32_t dst = allocMTemp();
  markPos(pos);
  emit(Op::V_OP, dst, a.r, b.r, code);
  return tempValue(dst, B.Variant);
}

Expr CompilerImpl::binary(Tok op, Expr a, Expr b, std::uint32_t pos) {
  const Builtins& B = builtins();
  dischargeJumps(a);
  dischargeJumps(b);
  const Type *ta = a.t, *tb = b.t;
  if (!ta || !tb || a.k == Expr::Void || b.k == Expr::Void)
    typeMismatch(pos);
  // Sets
  if (ta->k == TK::Set && tb->k == TK::Set && (op == Tok::Plus || op == Tok::Minus || op == Tok::Star)) {
    const Type* st = ta->elem ? ta : tb;
    if (a.k == Expr::Const && b.k == Expr::Const) {
      Expr r = a;
      r.t = st;
      for (int k = 0; k < 4; ++k)
        r.c.set[k] = op == Tok::Plus    ? (a.c.set[k] | b.c.set[k])
                     : op == Tok::Minus ? (a.c.set[k] & ~b.c.set[k])
                                        : (a.c.set[k] & b.c.set[k]);
      return r;
    }
    convert(a, st, pos);
    convert(b, st, pos);
    toAnyReg(a);
    toAnyReg(b);
    std::int32_t dst = allocTemp(st->slots);
    emit(op == Tok::Plus    ? Op::SET_UNI
         : op == Tok::Minus ? Op::SET_DIF
                            : Op::SET_INT,
         dst, a.r, b.r, st->slots);
    return tempValue(dst, st);
  }
  if (ta->k == TK::Variant || tb->k == TK::Variant) {
    int code = op == Tok::Plus ? 0 : op == Tok::Minus ? 1 : op == Tok::Star ? 2 : op == Tok::Slash ? 3 : -1;
    if (code < 0)
      typeMismatch(pos);
    return variantOp(code, std::move(a), std::move(b), pos);
  }
  // Booleans: and/or/xor without short-circuit (the caller handles and/or)
  if (ta->k == TK::Bool && tb->k == TK::Bool && op == Tok::Caret) {
    if (a.k == Expr::Const && b.k == Expr::Const)
      return makeConstInt(a.c.i ^ b.c.i, B.Boolean);
    toAnyReg(a);
    toAnyReg(b);
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    emit(Op::XOR, dst, a.r, b.r);
    return tempValue(dst, B.Boolean);
  }
  if (!(ta->isNumeric() || ta->k == TK::Float) || !(tb->isNumeric() || tb->k == TK::Float))
    typeMismatch(pos);
  const Type* rt = arithType(ta, tb);
  // An untyped real literal takes the other operand's float type when a Double holds it exactly; one that it
  // does not (0.1) stays Extended, so 0.1 * d computes in Extended as compiled Pascal does.
  auto exactDouble = [](const Expr& e) {
    return e.k == Expr::Const && static_cast<long double>(static_cast<double>(e.c.f)) == e.c.f;
  };
  if (a.untypedFloat && tb->k == TK::Float && exactDouble(a))
    rt = arithType(tb, tb);
  if (b.untypedFloat && ta->k == TK::Float && exactDouble(b))
    rt = arithType(ta, ta);
  if (a.untypedFloat && b.untypedFloat)
    rt = B.Extended;
  // Integer / Integer divides in Double, as compiled Pascal does on x86-64 (Extended would round twice).
  if (op == Tok::Slash && rt->k == TK::Int)
    rt = B.Double;
  if (rt == B.Extended && ((a.untypedFloat && a.k == Expr::Const && exactWithInt32(tb, a.c.f, op)) ||
                           (b.untypedFloat && b.k == Expr::Const && exactWithInt32(ta, b.c.f, op))))
    rt = B.Double;
  if (rt->k == TK::Int) {
    // Constant folding with the VM's own wrap-around arithmetic; never a division by zero.
    if (a.k == Expr::Const && b.k == Expr::Const) {
      std::int64_t x = a.c.i, y = b.c.i, v = 0;
      auto u = [](std::int64_t q) { return static_cast<std::uint64_t>(q); };
      bool ok = true;
      switch (op) {
        case Tok::Plus:
          v = static_cast<std::int64_t>(u(x) + u(y));
          break;
        case Tok::Minus:
          v = static_cast<std::int64_t>(u(x) - u(y));
          break;
        case Tok::Star:
          v = static_cast<std::int64_t>(u(x) * u(y));
          break;
        default:
          ok = false;
          break;
      }
      if (ok)
        return makeConstInt(wrapTo(rt, v), rt);
    }
    Op o;
    bool i64 = rt->bt == BaseType::S64, u32 = rt->bt == BaseType::U32;
    switch (op) {
      case Tok::Plus:
        o = i64 ? Op::ADD_I64 : u32 ? Op::ADD_U32 : Op::ADD_I32;
        break;
      case Tok::Minus:
        o = i64 ? Op::SUB_I64 : u32 ? Op::SUB_U32 : Op::SUB_I32;
        break;
      case Tok::Star:
        o = i64 ? Op::MUL_I64 : u32 ? Op::MUL_U32 : Op::MUL_I32;
        break;
      default:
        failAt(pos, "Invalid operator");
    }
    if (!u32 && (op == Tok::Plus || op == Tok::Star) && a.k == Expr::Const && b.k != Expr::Const)
      std::swap(a, b);
    bool mulImm = op == Tok::Star && b.c.i >= INT32_MIN && b.c.i <= INT32_MAX;
    bool addImm = (op == Tok::Plus || op == Tok::Minus) && b.c.i > INT32_MIN + 1 && b.c.i < INT32_MAX;
    if (b.k == Expr::Const && !u32 && (mulImm || addImm)) {
      toAnyReg(a);
      freeExpr(a);
      std::int32_t dst = allocTemp();
      std::int32_t imm = static_cast<std::int32_t>(op == Tok::Minus ? -b.c.i : b.c.i);
      Op io = mulImm ? (i64 ? Op::MULI_I64 : Op::MULI_I32) : (i64 ? Op::ADDI_I64 : Op::ADDI_I32);
      setValueOp(emit(io, dst, a.r, imm), dst);
      return tempValue(dst, rt);
    }
    toAnyReg(a);
    toAnyReg(b);
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    std::int32_t at = emit(o, dst, a.r, b.r);
    setValueOp(at, dst);
    return tempValue(dst, rt);
  }
  // Floats: Double or Extended arithmetic (Single computes in Double; Currency in Extended).
  const Type* ct = rt->k == TK::Currency ? B.Extended : rt;
  if (a.k == Expr::Const && b.k == Expr::Const &&
      !(op == Tok::Slash && (tb->k == TK::Int ? b.c.i == 0 : b.c.f == 0))) {
    long double x = ta->k == TK::Int ? static_cast<long double>(a.c.i) : a.c.f;
    long double y = tb->k == TK::Int ? static_cast<long double>(b.c.i) : b.c.f;
    long double v = op == Tok::Plus ? x + y : op == Tok::Minus ? x - y : op == Tok::Star ? x * y : x / y;
    // Literals that Doubles hold fold in Double and stay a literal; with 0.1 among them the result is an
    // Extended, even where its value happens to be exact (2.5 * 0.1).
    bool doubleLiterals = a.untypedFloat && b.untypedFloat && exactDouble(a) && exactDouble(b);
    if (ct->bt == BaseType::Double || doubleLiterals) {
      double dx = static_cast<double>(x), dy = static_cast<double>(y);
      v = op == Tok::Plus ? dx + dy : op == Tok::Minus ? dx - dy : op == Tok::Star ? dx * dy : dx / dy;
    }
    Expr r;
    r.k = Expr::Const;
    r.t = rt == B.Currency ? rt : ct;
    r.c.f = v;
    r.untypedFloat = doubleLiterals;
    return r;
  }
  bool ext = ct->bt == BaseType::Extended;
  if (ext) {
    // One instruction reads a Double operand and an Extended constant where they are (no conversion or load
    // of its own, no Extended temporary between them): the same value, without the trips through memory.
    int which = op == Tok::Plus ? 0 : op == Tok::Minus ? 1 : op == Tok::Star ? 2 : op == Tok::Slash ? 3 : -1;
    if (which < 0)
      failAt(pos, "Invalid operator");
    if ((which == 0 || which == 2) && a.k == Expr::Const && b.k != Expr::Const)
      std::swap(a, b);
    auto isDouble = [](const Expr& e) {
      return e.k != Expr::Const && e.t->k == TK::Float && e.t->bt == BaseType::Double;
    };
    char form[4] = "EEE";
    std::int32_t right = -1;
    if (b.k == Expr::Const)
      convert(b, ct, pos);
    // A Double beside a constant of any size goes in as an Extended: the forms of a Double and a constant
    // leave out the overflow test, which only a constant beyond boundedConst's range needs.
    if (isDouble(a) && (b.k != Expr::Const || boundedConst(b.c.f)))
      form[0] = 'F';
    else
      convert(a, ct, pos);
    toAnyReg(a);
    if (b.k == Expr::Const) {  // a zero divisor fails at run time, as with a register
      form[1] = 'K';
    } else if (isDouble(b) && form[0] == 'E') {
      form[1] = 'F';
    } else {
      convert(b, ct, pos);
    }
    if (form[1] != 'K') {
      toAnyReg(b);
      right = b.r;
      freeExpr(b);
    }
    if (std::int32_t mul =
            form[1] == 'K' && which <= 1 && boundedConst(b.c.f) ? justComputed(a, Op::MUL_FKE) : -1;
        mul >= 0) {
      // x * k1 + k2 (or - k2, the same as + -k2) in one instruction, still rounded after each step.
      std::int32_t x = mod_.code[static_cast<size_t>(mul) + 2], k1 = mod_.code[static_cast<size_t>(mul) + 3];
      right = constExt(which == 1 ? -b.c.f : b.c.f);
      rewindTo(mul);
      freeExpr(a);
      std::int32_t dst = allocTemp(2);
      std::int32_t at = emit(Op::MULADDK_FE, dst, x, k1, right);
      setValueOp(at, dst);
      Expr r = tempValue(dst, ct);
      if (rt->k == TK::Currency)
        convert(r, B.Currency, pos);
      return r;
    }
    if (std::int32_t mulB = form[1] == 'E' && which <= 1 ? justComputed(b, Op::MUL_FKE) : -1;
        mulB >= 0 && a.k == Expr::Reg && a.temp && prevValuePc_ >= 0 && prevValueReg_ == a.r &&
        prevValuePc_ + opInfo(Op::MUL_FKE).size == mulB &&
        static_cast<Op>(mod_.code[static_cast<size_t>(prevValuePc_)]) == Op::MUL_FKE) {
      // x * k1 + y * k2 (or - y * k2, the same as + y * -k2) in one instruction, still rounded after each
      // step.
      const auto* code = &mod_.code[static_cast<size_t>(prevValuePc_)];
      std::int32_t x = code[2], k1 = code[3], y = code[6], k2 = code[7];
      if (which == 1) {
        Slot k[2] = {{.u = mod_.consts[static_cast<size_t>(k2)]},
                     {.u = mod_.consts[static_cast<size_t>(k2) + 1]}};
        k2 = constExt(-loadExt(k));
      }
      rewindTo(prevValuePc_);
      freeExpr(a);
      std::int32_t dst = allocTemp(2);
      std::int32_t at = emit(Op::MUL2ADDK_FE, dst, x, k1, y, k2);
      setValueOp(at, dst);
      Expr r = tempValue(dst, ct);
      if (rt->k == TK::Currency)
        convert(r, B.Currency, pos);
      return r;
    }
    if (form[1] == 'K')
      right = constExt(b.c.f);
    freeExpr(a);
    std::int32_t dst = allocTemp(2);
    Op o = extArithOp(which, form);
    std::int32_t at = emit(o, dst, a.r, right);
    setValueOp(at, dst);
    Expr r = tempValue(dst, ct);
    if (rt->k == TK::Currency)
      convert(r, B.Currency, pos);
    return r;
  }
  if (op == Tok::Slash && ta->k == TK::Int && tb->k == TK::Int && a.k != Expr::Const && b.k != Expr::Const) {
    // Integer / Integer: both operands widened inside the instruction.
    toAnyReg(a);
    toAnyReg(b);
    freeExpr(b);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    setValueOp(emit(Op::DIV_IF, dst, a.r, b.r), dst);
    return tempValue(dst, ct);
  }
  if (!ext && (op == Tok::Plus || op == Tok::Star) && a.k == Expr::Const && b.k != Expr::Const)
    std::swap(a, b);
  convert(a, ct, pos);
  convert(b, ct, pos);
  if (!ext && b.k == Expr::Const && !(op == Tok::Slash && b.c.f == 0)) {
    // A Double constant operand is read from the constant pool by the instruction itself.
    toAnyReg(a);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    std::int32_t k = constIdx(bitsOf(static_cast<double>(b.c.f)));
    std::int32_t at;
    std::int32_t mul = justComputed(a, Op::MULK_F);
    if (op == Tok::Plus && mul >= 0) {
      // x * k1 + k2 in one instruction (still rounded after each step).
      std::int32_t x = mod_.code[static_cast<size_t>(mul) + 2], k1 = mod_.code[static_cast<size_t>(mul) + 3];
      rewindTo(mul);
      at = emit(Op::MULADDK_F, dst, x, k1, k);
    } else {
      Op ko = op == Tok::Plus    ? Op::ADDK_F
              : op == Tok::Minus ? Op::SUBK_F
              : op == Tok::Star  ? Op::MULK_F
                                 : Op::DIVK_F;
      at = emit(ko, dst, a.r, k);
    }
    setValueOp(at, dst);
    Expr r = tempValue(dst, ct);
    if (rt->k == TK::Currency)
      convert(r, B.Currency, pos);
    return r;
  }
  toAnyReg(a);
  toAnyReg(b);
  freeExpr(b);
  freeExpr(a);
  if (!ext && op == Tok::Plus) {
    // a + y * k and a + y * z in one instruction (still rounded after each step).
    Op mulOp = Op::MULK_F;
    std::int32_t mul = justComputed(b, mulOp);
    Expr other = a;
    if (mul < 0)
      mul = justComputed(b, mulOp = Op::MUL_F);
    if (mul < 0) {
      other = b;
      mul = justComputed(a, mulOp = Op::MULK_F);
      if (mul < 0)
        mul = justComputed(a, mulOp = Op::MUL_F);
    }
    if (mul >= 0 && other.r != mod_.code[static_cast<size_t>(mul) + 1]) {
      std::int32_t y = mod_.code[static_cast<size_t>(mul) + 2], k = mod_.code[static_cast<size_t>(mul) + 3];
      rewindTo(mul);
      std::int32_t dst = allocTemp();
      std::int32_t at = emit(mulOp == Op::MULK_F ? Op::ADDMULK_F : Op::ADDMUL_F, dst, other.r, y, k);
      setValueOp(at, dst);
      Expr r = tempValue(dst, ct);
      if (rt->k == TK::Currency)
        convert(r, B.Currency, pos);
      return r;
    }
  }
  std::int32_t dst = allocTemp(ext ? 2 : 1);
  Op o;
  switch (op) {
    case Tok::Plus:
      o = ext ? Op::ADD_E : Op::ADD_F;
      break;
    case Tok::Minus:
      o = ext ? Op::SUB_E : Op::SUB_F;
      break;
    case Tok::Star:
      o = ext ? Op::MUL_E : Op::MUL_F;
      break;
    case Tok::Slash:
      o = ext ? Op::DIV_E : Op::DIV_F;
      break;
    default:
      failAt(pos, "Invalid operator");
  }
  std::int32_t at = emit(o, dst, a.r, b.r);
  setValueOp(at, dst);
  Expr r = tempValue(dst, ct);
  if (rt->k == TK::Currency)
    convert(r, B.Currency, pos);
  return r;
}

// string + string + ...: one temp that later operands are appended to.
Expr CompilerImpl::stringChain(Expr first) {
  const Builtins& B = builtins();
  bool ansi = first.t->k == TK::AStr || first.t->k == TK::PChar || first.t->k == TK::AChar;
  std::vector<Expr> parts;
  std::vector<std::uint32_t> poss;
  parts.reserve(4);
  poss.reserve(4);
  // Each operand is read before the next is computed (a later call may change a variable or an array).
  // A global being assigned is loaded all the same, and the load is dropped below when nothing in between
  // could have changed or read it.
  // Which of the first operand and a call in the others comes first is Free Pascal's: with two operands the
  // first is read after the second is computed, with more before. A variable read early is read again when a
  // second and last operand called a routine; a local, which is read where it is appended, is copied first
  // when a routine nested here could change it, and the copy is dropped when it is not needed.
  const Expr firstVar = first;
  const bool rereadable =
      first.t->k == TK::Str && (first.k == Expr::Global || (first.k == Expr::Ptr && !first.temp));
  std::int32_t localCopy = -1;
  if (first.k == Expr::Reg && !first.temp && first.r < kTempBase && fn_->hasNested && first.t->k == TK::Str) {
    std::int32_t m = allocMTemp();
    localCopy = emit(Op::MOVREF, m, first.r);  // the temporary may still hold an earlier value
    first = tempValue(m, first.t);
  }
  std::int32_t globalLoad = -1;
  if (appendGlobal_ >= 0 && first.k == Expr::Global && first.off == appendGlobal_ && first.t->k == TK::Str)
    globalLoad = pc();
  if (first.k != Expr::Const)
    toStable(first);
  if (globalLoad >= 0 &&
      (pc() != globalLoad + 3 || static_cast<Op>(mod_.code[static_cast<size_t>(globalLoad)]) != Op::LOADGREF))
    globalLoad = -1;
  std::int32_t partsFrom = pc();
  parts.push_back(first);
  poss.push_back(tok_.pos);
  while (tok_.kind == Tok::Plus) {
    std::uint32_t pos = tok_.pos;
    next();
    Expr e = term();
    if (e.t && e.t->k == TK::Variant) {
      // The text so far is joined first; the caller adds the variant to it, and what follows to that.
      toStable(e);
      variantAfterText_ = std::move(e);
      variantAfterTextPos_ = pos;
      break;
    }
    if (!e.t || !(e.t->isString() || e.t->isChar()))
      typeMismatch(pos);
    if (!(e.t->k == TK::AStr || e.t->k == TK::PChar || e.t->k == TK::AChar))
      ansi = false;
    if (e.k != Expr::Const)
      toStable(e);
    parts.push_back(std::move(e));
    poss.push_back(pos);
  }
  const Type* st = ansi ? B.AnsiString : B.String;
  const bool calls = parts.size() > 1 && callsFrom(partsFrom);
  if (localCopy >= 0 && (parts.size() == 2 || !calls)) {
    mod_.code[static_cast<size_t>(localCopy)] = static_cast<std::int32_t>(Op::SKIP2);
    dropValue(first);
    if (lastValuePc_ == localCopy)
      lastValuePc_ = -1;
    parts[0] = firstVar;
  }
  if (rereadable && !ansi && parts.size() == 2 && calls) {
    Expr again = firstVar;
    dropValue(parts[0]);
    toRegAt(again, parts[0].r);
    globalLoad = -1;
  }
  // Fold constant neighbours.
  std::vector<Expr> folded;
  folded.reserve(parts.size());
  for (auto& p : parts) {
    if (p.k == Expr::Const)
      convert(p, B.String, tok_.pos);
    if (p.k == Expr::Const && !folded.empty() && folded.back().k == Expr::Const)
      folded.back().c.s += p.c.s;
    else
      folded.push_back(std::move(p));
  }
  if (folded.size() == 1 && folded[0].k == Expr::Const) {
    folded[0].t = folded[0].c.s.size() == 1 && !ansi ? B.WideChar : st;
    if (folded[0].t == B.WideChar)
      folded[0].c.i = folded[0].c.s[0];
    if (ansi)
      folded[0].t = st;
    return folded[0];
  }
  for (auto& p : folded) {
    convert(p, st, tok_.pos);
    if (p.k != Expr::Const)
      toStable(p);
  }
  Op app = ansi ? Op::APPENDA : Op::APPEND;
  std::int32_t dst;
  size_t startIdx = 1;
  bool selfLater = false;
  for (size_t i = 1; i < folded.size(); ++i)
    selfLater = selfLater || (folded[i].k == Expr::Reg && folded[i].r == appendReg_);
  // A chain cut by a variant goes on after this: its target may be read again, so it is not changed here.
  const bool cut = variantAfterText_.has_value();
  if (globalLoad >= 0 && !ansi && !cut && folded[0].k == Expr::Reg && folded[0].r == first.r &&
      globalAppendSafe(partsFrom, appendGlobal_)) {
    mod_.code[static_cast<size_t>(globalLoad)] = static_cast<std::int32_t>(Op::SKIP2);
    dropValue(first);
    if (lastValuePc_ == globalLoad)
      lastValuePc_ = -1;
    for (size_t i = 1; i < folded.size(); ++i) {
      Expr& p = folded[i];
      if (p.k == Expr::Const)
        toAnyReg(p);
      emit(Op::APPENDG, appendGlobal_, p.r);
    }
    Expr r;
    r.k = Expr::Global;
    r.t = st;
    r.off = appendGlobal_;
    return r;
  }
  if (appendReg_ >= 0 && folded[0].k == Expr::Reg && folded[0].r == appendReg_ && !ansi && !selfLater &&
      !cut) {
    dst = appendReg_;
  } else {
    dst = allocMTemp();
    toRegAt(folded[0], dst);
  }
  for (size_t i = startIdx; i < folded.size(); ++i) {
    Expr& p = folded[i];
    if (p.k == Expr::Const)
      toAnyReg(p);
    emit(app, dst, p.r);
  }
  Expr r;
  r.k = Expr::Reg;
  r.t = st;
  r.r = dst;
  r.temp = dst >= kTempBase;
  return r;
}

// No instruction from `from` on calls a script routine, takes a global's address or reaches the global slot:
// the global's value is the same as at `from`.
bool CompilerImpl::callsFrom(std::int32_t from) const {
  for (std::int32_t at = from; at < pc();) {
    auto op = static_cast<Op>(mod_.code[static_cast<size_t>(at)]);
    if (op == Op::CALL || op == Op::CALLV)
      return true;
    at += opInfo(op).size;
  }
  return false;
}

bool CompilerImpl::globalAppendSafe(std::int32_t from, std::int32_t slot) const {
  for (std::int32_t at = from; at < pc();) {
    auto op = static_cast<Op>(mod_.code[static_cast<size_t>(at)]);
    if (op == Op::CALL || op == Op::CALLV || op == Op::ADDRG)
      return false;
    const OpInfo& info = opInfo(op);
    for (int k = 0; info.operands[k]; ++k)
      if (info.operands[k] == 'G' && mod_.code[static_cast<size_t>(at + 1 + k)] == slot)
        return false;
    at += info.size;
  }
  return true;
}

Expr CompilerImpl::expression() {
  NestGuard guard(this);
  // Operands are values, also inside an assignment's target (indexes, arguments).
  Scoped<bool> operands(lvalueCtx_, false);
  // Only an assignment's right side itself appends to its target in place, never an expression inside it.
  Scoped<std::int32_t> appendReg(appendReg_, pendingAppendReg_),
      appendGlobal(appendGlobal_, pendingAppendGlobal_);
  Scoped<std::int32_t> pendingReg(pendingAppendReg_, -1), pendingGlobal(pendingAppendGlobal_, -1);
  Expr a = simpleExpression();
  for (;;) {
    Tok op = tok_.kind;
    std::uint32_t pos = tok_.pos;
    if (tok_.kind == Tok::Identifier && *id_ == "IS") {
      settle(a);
      next();
      std::string cname;
      std::uint32_t cpos = tok_.pos;
      Ident cid = expectIdent(&cname);
      Sym* cs = lookup(cid);
      dischargeJumps(a);
      if (!cs || cs->k != Sym::TypeS || !cs->type->isClass())
        failAt(cpos, "Class type expected");
      if (!a.t || (a.t->k != TK::Class && a.t->k != TK::Nil) ||
          (a.t->k == TK::Class && !inherits(cs->type->cls, a.t->cls) && !inherits(a.t->cls, cs->type->cls))) {
        typeMismatch(pos);
      }
      toAnyReg(a);
      std::int32_t dst = allocTemp();
      emit(Op::ISCLASS, dst, a.r, classRef(cs->type->cls));
      Expr r = tempValue(dst, builtins().Boolean);
      a = r;
      continue;
    }
    if (relIndex(op) >= 0) {
      settle(a);
      next();
      Expr b = simpleExpression();
      a = compare(op, std::move(a), std::move(b), pos);
    } else if (isKw(kw_.IN)) {
      settle(a);
      next();
      Expr s = withWant(nullptr, [&] { return simpleExpression(); });
      dischargeJumps(a);
      if (!a.t || !a.t->isOrdinal() || !s.t || s.t->k != TK::Set)
        typeMismatch(pos);
      if (a.k == Expr::Const && s.k == Expr::Const) {
        bool in = a.c.i >= 0 && a.c.i < 256 && ((s.c.set[a.c.i >> 6] >> (a.c.i & 63)) & 1);
        a = makeConstInt(in, builtins().Boolean);
        continue;
      }
      toAnyReg(a);
      toAnyReg(s);
      std::int32_t dst = allocTemp();
      emit(Op::SET_IN, dst, a.r, s.r, s.t->slots);
      Expr r = tempValue(dst, builtins().Boolean);
      a = r;
    } else {
      break;
    }
  }
  return a;
}

Expr CompilerImpl::simpleExpression() {
  Expr a = term();
  for (;;) {
    Tok op = tok_.kind;
    std::uint32_t pos = tok_.pos;
    if (op == Tok::Plus && a.t && (a.t->isString() || a.t->isChar())) {
      variantAfterText_.reset();
      a = stringChain(std::move(a));
      if (variantAfterText_) {
        Expr v = std::move(*variantAfterText_);
        variantAfterText_.reset();
        a = variantOp(0, std::move(a), std::move(v), variantAfterTextPos_);
      }
    } else if (op == Tok::Plus || op == Tok::Minus) {
      settle(a);
      next();
      Expr b = term();
      a = binary(op, std::move(a), std::move(b), pos);
    } else if (isKw(kw_.OR)) {
      next();
      a = andOr(std::move(a), false, pos);
    } else if (isKw(kw_.XOR)) {
      settle(a);
      next();
      Expr b = term();
      dischargeJumps(a);
      dischargeJumps(b);
      if (a.t && a.t->k == TK::Bool && b.t && b.t->k == TK::Bool) {
        a = binary(Tok::Caret, a, b, pos);
        continue;
      }
      a = intBitwise(Op::XOR, a, b, pos);
    } else {
      break;
    }
  }
  return a;
}

// "and" / "or" after the left operand a. On Booleans the right operand runs only when the left one does not
// decide, and the result stays a set of jumps (the left operand's deciding jumps joined to the right
// operand's); on integers they are bitwise.
Expr CompilerImpl::andOr(Expr a, bool isAnd, std::uint32_t pos) {
  if (!a.t || a.t->k != TK::Bool) {
    settle(a);
    Expr b = isAnd ? factor() : term();
    dischargeJumps(a);
    dischargeJumps(b);
    return intBitwise(isAnd ? Op::AND : Op::OR, a, b, pos);
  }
  if (isAnd)
    goIfTrue(a);
  else
    goIfFalse(a);
  Expr b = isAnd ? factor() : term();
  // A variant beside a Boolean is read as a Boolean. Delphi's code reads it even when the left operand
  // decides; here it is read only when needed, as a Boolean would be.
  if (b.t && b.t->k == TK::Variant)
    convert(b, builtins().Boolean, pos);
  if (!b.t || b.t->k != TK::Bool)
    typeMismatch(pos);
  auto& decided = isAnd ? a.fl : a.tl;
  auto& into = isAnd ? b.fl : b.tl;
  into.insert(into.end(), decided.begin(), decided.end());
  return b;
}

// Integer "and", "or", "xor": operands of integer type, folded when both are constants.
Expr CompilerImpl::intBitwise(Op op, Expr a, Expr b, std::uint32_t pos) {
  if (a.t && b.t && (a.t->k == TK::Variant || b.t->k == TK::Variant))
    return variantOp(op == Op::AND ? 8 : op == Op::OR ? 9 : 10, std::move(a), std::move(b), pos);
  if (!a.t || !b.t || a.t->k != TK::Int || b.t->k != TK::Int)
    typeMismatch(pos);
  const Type* rt = arithType(a.t, b.t);
  if (a.k == Expr::Const && b.k == Expr::Const) {
    std::int64_t x = a.c.i, y = b.c.i;
    return makeConstInt(op == Op::AND ? (x & y) : op == Op::OR ? (x | y) : (x ^ y), rt);
  }
  if (a.k == Expr::Const)
    std::swap(a, b);
  if (b.k == Expr::Const && b.c.i >= INT32_MIN && b.c.i <= INT32_MAX) {
    // The immediate stands for the constant's 64-bit value (sign-extended).
    toAnyReg(a);
    freeExpr(a);
    std::int32_t dst = allocTemp();
    Op io = op == Op::AND ? Op::ANDI : op == Op::OR ? Op::ORI : Op::XORI;
    setValueOp(emit(io, dst, a.r, static_cast<std::int32_t>(b.c.i)), dst);
    return tempValue(dst, rt);
  }
  toAnyReg(a);
  toAnyReg(b);
  freeExpr(b);
  freeExpr(a);
  std::int32_t dst = allocTemp();
  setValueOp(emit(op, dst, a.r, b.r), dst);
  Expr r;
  r.k = Expr::Reg;
  r.t = rt;
  r.r = dst;
  r.temp = true;
  return r;
}

Expr CompilerImpl::term() {
  const Builtins& B = builtins();
  Expr a = factor();
  for (;;) {
    Tok op = tok_.kind;
    std::uint32_t pos = tok_.pos;
    if (op == Tok::Star || op == Tok::Slash) {
      settle(a);
      next();
      Expr b = factor();
      a = binary(op, std::move(a), std::move(b), pos);
    } else if (isKw(kw_.AND)) {
      next();
      a = andOr(std::move(a), true, pos);
    } else if (tok_.kind == Tok::Identifier && *id_ == "AS") {
      settle(a);
      next();
      std::string cname;
      std::uint32_t cpos = tok_.pos;
      Ident cid = expectIdent(&cname);
      Sym* cs = lookup(cid);
      dischargeJumps(a);
      if (!cs || cs->k != Sym::TypeS || !cs->type->isClass())
        failAt(cpos, "Class type expected");
      // Only along one line of descent, as a typecast checked at run time.
      if (!a.t || a.t->k != TK::Class ||
          (!inherits(cs->type->cls, a.t->cls) && !inherits(a.t->cls, cs->type->cls))) {
        typeMismatch(pos);
      }
      toAnyReg(a);
      std::int32_t dst = allocMTemp();
      markPos(pos);
      emit(Op::ASCLASS, dst, a.r, classRef(cs->type->cls));
      Expr r = tempValue(dst, cs->type);
      a = r;
    } else if (isKw(kw_.DIV) || isKw(kw_.MOD) || isKw(kw_.SHL) || isKw(kw_.SHR)) {
      bool isDiv = isKw(kw_.DIV), isMod = isKw(kw_.MOD), isShl = isKw(kw_.SHL);
      settle(a);
      next();
      Expr b = factor();
      dischargeJumps(a);
      dischargeJumps(b);
      if (a.t && b.t && (a.t->k == TK::Variant || b.t->k == TK::Variant)) {
        a = variantOp(isDiv ? 4 : isMod ? 5 : isShl ? 6 : 7, std::move(a), std::move(b), pos);
        continue;
      }
      if (!a.t || !b.t || a.t->k != TK::Int || b.t->k != TK::Int)
        typeMismatch(pos);
      const Type* rt = (isDiv || isMod) ? arithType(a.t, b.t)
                                        : (a.t->bt == BaseType::S64   ? B.Int64
                                           : a.t->bt == BaseType::U32 ? B.Cardinal
                                                                      : B.Integer);
      bool i64 = rt->bt == BaseType::S64, u32 = rt->bt == BaseType::U32;
      if (a.k == Expr::Const && b.k == Expr::Const && ((!isDiv && !isMod) || b.c.i != 0)) {
        std::int64_t x = a.c.i, y = b.c.i, v;
        if (isDiv || isMod) {
          if (y == -1)
            v = isDiv ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(x)) : 0;
          else if (u32)
            v = isDiv
                    ? static_cast<std::int64_t>(static_cast<std::uint32_t>(x) / static_cast<std::uint32_t>(y))
                    : static_cast<std::int64_t>(static_cast<std::uint32_t>(x) %
                                                static_cast<std::uint32_t>(y));
          else
            v = isDiv ? x / y : x % y;
        } else {
          int sh = static_cast<int>(y & (i64 ? 63 : 31));
          if (isShl)
            v = static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << sh);
          else
            v = i64 ? static_cast<std::int64_t>(static_cast<std::uint64_t>(x) >> sh)
                    : static_cast<std::int64_t>(static_cast<std::uint32_t>(x) >> sh);
        }
        a = makeConstInt(wrapTo(rt, v), rt);
        continue;
      }
      Op o;
      if (isDiv)
        o = i64 ? Op::DIV_I64 : u32 ? Op::DIV_U32 : Op::DIV_I32;
      else if (isMod)
        o = i64 ? Op::MOD_I64 : u32 ? Op::MOD_U32 : Op::MOD_I32;
      else if (isShl)
        o = i64 ? Op::SHL_I64 : u32 ? Op::SHL_U32 : Op::SHL_I32;
      else
        o = i64 ? Op::SHR_I64 : u32 ? Op::SHR_U32 : Op::SHR_I32;
      if ((isDiv || isMod) && !u32 && b.k == Expr::Const && b.c.i > 0 && b.c.i <= INT32_MAX) {
        // A divisor known above zero: neither the zero check nor the -1 case is needed.
        toAnyReg(a);
        freeExpr(a);
        std::int32_t dst = allocTemp();
        Op io = isDiv ? (i64 ? Op::DIVI_I64 : Op::DIVI_I32) : (i64 ? Op::MODI_I64 : Op::MODI_I32);
        setValueOp(emit(io, dst, a.r, static_cast<std::int32_t>(b.c.i)), dst);
        a = tempValue(dst, rt);
        continue;
      }
      toAnyReg(a);
      toAnyReg(b);
      freeExpr(b);
      freeExpr(a);
      std::int32_t dst = allocTemp();
      markPos(pos);
      std::int32_t at = emit(o, dst, a.r, b.r);
      setValueOp(at, dst);
      a = tempValue(dst, rt);
    } else {
      break;
    }
  }
  return a;
}

Expr CompilerImpl::factor() {
  NestGuard guard(this);
  const Builtins& B = builtins();
  std::uint32_t pos = tok_.pos;
  switch (tok_.kind) {
    case Tok::Integer: {
      std::uint64_t v = 0;
      if (!Tokenizer::integerValue(tz_->text(tok_), v) || v > static_cast<std::uint64_t>(INT64_MAX))
        error("Integer constant too large");
      next();
      auto i = static_cast<std::int64_t>(v);
      return makeConstInt(i, i <= INT32_MAX ? B.Integer : B.Int64);
    }
    case Tok::Real: {
      std::string t = tokText();
      next();
      Expr e;
      e.k = Expr::Const;
      e.t = B.Extended;
      e.untypedFloat = true;
      e.c.f = std::strtold(t.c_str(), nullptr);
      return e;
    }
    case Tok::String: {
      std::u16string s = Tokenizer::stringValue(tz_->text(tok_));
      next();
      Expr e;
      e.k = Expr::Const;
      e.c.s = s;
      if (s.size() == 1) {
        e.t = B.WideChar;
        e.c.i = s[0];
      } else {
        e.t = B.String;
      }
      if (tok_.kind == Tok::LBracket && e.t == B.String)
        return selectors(std::move(e));
      return e;
    }
    case Tok::LParen: {
      next();
      Expr e = withWant(nullptr, [&] { return expression(); });
      expect(Tok::RParen);
      return selectors(std::move(e));
    }
    case Tok::Minus:
    case Tok::Plus: {
      bool neg = tok_.kind == Tok::Minus;
      next();
      Expr e = factor();
      dischargeJumps(e);
      if (!e.t || !(e.t->isNumeric() || e.t->k == TK::Float || e.t->k == TK::Variant))
        typeMismatch(pos);
      if (!neg)
        return e;
      if (e.k == Expr::Const) {
        if (e.t->k == TK::Int) {
          e.c.i = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(e.c.i));
          if (e.t->bt == BaseType::U32 || e.t->bt == BaseType::U8 || e.t->bt == BaseType::U16)
            e.t = B.Int64;
          if (e.t == B.Int64 && e.c.i >= INT32_MIN && e.c.i <= INT32_MAX)
            e.t = B.Integer;
        } else
          e.c.f = -e.c.f;
        return e;
      }
      if (e.t->k == TK::Variant) {
        Expr z = makeConstInt(0, B.Integer);
        return binary(Tok::Minus, z, e, pos);
      }
      toAnyReg(e);
      freeExpr(e);
      const Type* rt = e.t->k == TK::Int
                           ? (e.t->bt == BaseType::S64 || e.t->bt == BaseType::U32 ? B.Int64 : B.Integer)
                           : e.t;
      if (rt->bt == BaseType::Single) {
        convert(e, B.Double, pos);
        rt = B.Double;
      }
      std::int32_t dst = allocTemp(rt->slots);
      Op o = rt->k == TK::Int               ? (rt->bt == BaseType::S64 ? Op::NEG_I64 : Op::NEG_I32)
             : rt->k == TK::Currency        ? Op::NEG_I64
             : rt->bt == BaseType::Extended ? Op::NEG_E
                                            : Op::NEG_F;
      std::int32_t at = emit(o, dst, e.r);
      setValueOp(at, dst);
      return tempValue(dst, rt);
    }
    case Tok::LBracket: {
      if (want_ && (want_->k == TK::DArray || want_->k == TK::OArray))
        return arrayConstructor(want_);
      return setConstructor(want_ && want_->k == TK::Set ? want_ : nullptr);
    }
    case Tok::At: {
      next();
      Expr e = designator();
      if (e.k != Expr::Proc && e.k != Expr::Host)
        failAt(pos, "Only routines can be referenced with '@'");
      return e;
    }
    case Tok::Identifier: {
      if (isKw(kw_.NOT)) {
        next();
        Expr e = factor();
        if (!e.t)
          typeMismatch(pos);
        if (e.t->k == TK::Bool) {
          std::swap(e.tl, e.fl);
          if (e.k == Expr::Const)
            e.c.i = !e.c.i;
          else if (e.k == Expr::Cmp) {
            e.cmpOp = kInverseRel[e.cmpOp];
          } else if (e.k != Expr::None) {
            std::vector<std::int32_t> tl = e.tl, fl = e.fl;
            e.tl.clear();
            e.fl.clear();
            toAnyReg(e);
            freeExpr(e);
            std::int32_t dst = allocTemp();
            emit(Op::NOTB, dst, e.r);
            e.r = dst;
            e.temp = true;
            e.tl = tl;
            e.fl = fl;
          }
          return e;
        }
        if (e.t->k == TK::Int) {
          if (e.k == Expr::Const) {
            e.c.i = wrapTo(e.t, ~e.c.i);
            return e;
          }
          toAnyReg(e);
          freeExpr(e);
          std::int32_t dst = allocTemp();
          emit(Op::NOT, dst, e.r);
          Expr r = tempValue(dst, e.t);
          if (e.t->bt == BaseType::U8 || e.t->bt == BaseType::U16 || e.t->bt == BaseType::U32) {
            const Type* t = e.t;
            r.t = B.Int64;
            convert(r, t, pos, true);
          }
          return r;
        }
        if (e.t->k == TK::Variant) {
          // Bitwise on a number, logical on a Boolean or a text: what the variant holds decides.
          toAnyReg(e);
          std::int32_t d = allocMTemp();
          emit(Op::V_OP, d, e.r, e.r, 11);
          return tempValue(d, B.Variant);
        }
        typeMismatch(pos);
      }
      if (isKw(kw_.NIL)) {
        next();
        Expr e;
        e.k = Expr::Const;
        e.t = B.Nil;
        return e;
      }
      if (isReserved(id_) && !isKw(kw_.STRING))
        error("Unexpected '" + tokText() + "'");
      return designator();
    }
    default:
      if (tok_.kind == Tok::Eof)
        error("Unexpected end of file");
      error("Unexpected '" + tokText() + "'");
  }
}

Expr CompilerImpl::setConstructor(const Type* want) {
  std::uint32_t pos = tok_.pos;
  next();
  Expr acc;
  acc.k = Expr::Const;
  const Type* elemT = want ? want->elem : nullptr;
  std::vector<std::pair<Expr, Expr>> dyn;
  {
    Scoped<const Type*> elements(want_, nullptr);
    while (tok_.kind != Tok::RBracket) {
      Expr a = expression();
      dischargeJumps(a);
      Expr b;
      bool range = false;
      if (tok_.kind == Tok::DotDot) {
        next();
        b = expression();
        dischargeJumps(b);
        range = true;
      }
      if (!a.t || !a.t->isOrdinal() || (range && (!b.t || !b.t->isOrdinal())))
        typeMismatch(pos);
      if (!elemT)
        elemT = a.t;
      if (a.k == Expr::Const && (!range || b.k == Expr::Const)) {
        std::int64_t lo = a.c.i, hi = range ? b.c.i : a.c.i;
        if (lo < 0 || hi > 255)
          failAt(pos, "Set element out of range");
        for (std::int64_t v = lo; v <= hi; ++v)
          acc.c.set[v >> 6] |= 1ull << (v & 63);
      } else {
        dyn.push_back({a, range ? b : a});
        if (!range)
          dyn.back().second.k = Expr::None;
      }
      if (tok_.kind != Tok::Comma)
        break;
      next();
    }
  }
  expect(Tok::RBracket);
  Type* st = nullptr;
  if (want)
    st = const_cast<Type*>(want);
  else {
    st = newType(TK::Set);
    st->bt = BaseType::Set;
    st->elem = elemT;
    st->slots = (elemT && elemT->hi < 64 && elemT->k != TK::Int) ? 1 : 4;
    if (elemT && elemT->k == TK::Int)
      st->elem = nullptr;  // a set of small integers: fits any integer set
  }
  if (st->slots == 1) {
    for (int k = 1; k < 4; ++k)
      if (acc.c.set[k])
        failAt(pos, "Set element out of range");
  }
  acc.t = st;
  if (dyn.empty())
    return acc;
  std::int32_t dst = allocTemp(st->slots);
  loadConst(acc, dst);
  for (auto& [a, b] : dyn) {
    toAnyReg(a);
    if (b.k == Expr::None) {
      emit(Op::SET_INCL, dst, a.r, st->slots);
    } else {
      toAnyReg(b);
      emit(Op::SET_RANGE, dst, a.r, b.r, st->slots);
    }
  }
  return tempValue(dst, st);
}

Expr CompilerImpl::arrayConstructor(const Type* want) {
  next();
  const Type* elem = want->elem;
  std::vector<Expr> items;
  {
    Scoped<const Type*> elements(want_, elem->k == TK::Const ? nullptr : elem);
    while (tok_.kind != Tok::RBracket) {
      std::uint32_t ipos = tok_.pos;
      Expr e = expression();
      dischargeJumps(e);
      if (elem->k == TK::Const) {
        if (e.k == Expr::Const && e.t->k == TK::WChar)
          convert(e, builtins().String, ipos);
        convert(e, builtins().Variant, ipos);
      } else {
        convert(e, elem, ipos);
      }
      if (e.k != Expr::Const || isManagedT(elem) || elem->k == TK::Const)
        toStable(e);
      items.push_back(e);
      if (tok_.kind != Tok::Comma)
        break;
      next();
    }
  }
  expect(Tok::RBracket);
  const Type* et = elem->k == TK::Const ? builtins().Variant : elem;
  std::int32_t dst = allocMTemp();
  std::int32_t n = allocTemp();
  emit(Op::LOADI, n, static_cast<std::int32_t>(items.size()));
  emit(Op::NEWARR, dst, n, et->slots, layoutOf(et));
  std::int32_t p = allocTemp();
  for (size_t i = 0; i < items.size(); ++i) {
    Expr idx = makeConstInt(static_cast<std::int64_t>(i), builtins().Integer);
    std::int32_t ir = allocTemp();
    loadConst(idx, ir);
    emit(Op::DIDX, p, dst, ir, et->slots, 0);  // a new array of the expression's own: no call drops it
    Expr slot;
    slot.k = Expr::Ptr;
    slot.t = et;
    slot.r = p;
    store(slot, items[i], tok_.pos);
  }
  return tempValue(dst, want);
}

}  // namespace pse
