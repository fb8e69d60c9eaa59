// Code emission: instructions, temporary registers, jumps, and expression values put into registers or
// turned into jumps.

#include <string>

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/value.h"

namespace pse {

std::int32_t CompilerImpl::emit(Op op, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                std::int32_t e) {
  if (!fn_)
    error("Constant expression expected");  // code outside a routine: a declaration wanted a constant
  const OpInfo& info = opInfo(op);
  std::int32_t at = pc();
  std::int32_t args[5] = {a, b, c, d, e};
  if (owner_ && owner_->checkTemps)
    trackTemps(op, at, args);
  mod_.code.push_back(static_cast<std::int32_t>(op));
  for (int k = 0; info.operands[k]; ++k) {
    if (info.operands[k] == 'R' && args[k] >= kTempBase)
      fn_->fixups.push_back(pc());
    mod_.code.push_back(args[k]);
  }
  return at;
}

namespace {

// Instructions whose first register operand is read (a pointer, a value changed in place, a loop counter, a
// condition), not overwritten with a new value.
bool firstOperandRead(Op op) {
  switch (op) {
    case Op::STP:
    case Op::STP2:
    case Op::STPREF:
    case Op::COPYB:
    case Op::COPYBI:
    case Op::FINB:
    case Op::FINR:
    case Op::APPEND:
    case Op::APPENDA:
    case Op::SSETC:
    case Op::ASETC:
    case Op::SETLEN_S:
    case Op::SETLEN_A:
    case Op::STRED_S:
    case Op::STRED_A:
    case Op::SETLEN_D:
    case Op::SET_INCL:
    case Op::SET_EXCL:
    case Op::SET_RANGE:
    case Op::DSTORE:
    case Op::OSTORE:
    case Op::CALLV:
    case Op::ENDFIN:
    case Op::RAISEOBJ:
    case Op::FREEOBJ:
    case Op::JT:
    case Op::JF:
    case Op::FORUP:
    case Op::FORUPI:
    case Op::FORDN:
    case Op::FORDNI:
    case Op::JEQ_I:
    case Op::JNE_I:
    case Op::JLT_I:
    case Op::JLE_I:
    case Op::JGT_I:
    case Op::JGE_I:
    case Op::JEQ_II:
    case Op::JNE_II:
    case Op::JLT_II:
    case Op::JLE_II:
    case Op::JGT_II:
    case Op::JGE_II:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Checks the temporaries' discipline as code is emitted: a value written into a temporary must be read before
// the temporary is written again. A write over an unread value means two expressions were given the same
// register (the first one's value is lost). Code after an unconditional jump starts a new path.
void CompilerImpl::trackTemps(Op op, std::int32_t at, const std::int32_t* args) {
  auto& unread = fn_->unreadTemps;
  const char* operands = opInfo(op).operands;
  bool writes = operands[0] == 'R' && !firstOperandRead(op);
  // Operands of several slots (sets, string parts) are read whole; a block whose address is taken may be read
  // through the address.
  std::int32_t slots = 1;
  for (int k = 0; operands[k]; ++k)
    if (operands[k] == 'N')
      slots = args[k];
  bool wholeRun = op == Op::ADDRR || op == Op::FINR;
  for (int k = writes ? 1 : 0; operands[k]; ++k) {
    if (operands[k] != 'R')
      continue;
    std::int32_t r = args[k];
    if (wholeRun)
      while (unread.erase(r))
        ++r;
    else
      for (std::int32_t n = 0; n < slots; ++n)
        unread.erase(r + n);
  }
  if (op == Op::COPY_D)
    unread.erase(args[2] + 1);  // the count lies beside the index
  if (op == Op::CALL || op == Op::CALLH || op == Op::CALLV) {
    // The callee's frame starts at the argument base: it consumes the arguments and everything above them.
    std::int32_t base = args[1];
    for (auto it = unread.begin(); it != unread.end();)
      it = it->first >= base && it->first < kMTempBase ? unread.erase(it) : std::next(it);
  }
  if (writes && args[0] >= kTempBase) {
    if (unread.count(args[0]) && errorCount_ == 0)
      error("Internal error: temporary register overwritten before its value was used (at " +
            std::to_string(at) + ")");
    unread[args[0]] = at;
  }
  if (op == Op::JMP || op == Op::JMPBACK || op == Op::RET || op == Op::RERAISE || op == Op::RAISEOBJ ||
      op == Op::HALT)
    unread.clear();
}

void CompilerImpl::dropValue(const Expr& e) {
  if (e.k != Expr::Reg || !e.temp || !fn_)
    return;
  std::int32_t n = e.t && !isBlock(e.t) ? e.t->slots : 1;
  for (std::int32_t k = 0; k < n; ++k)
    fn_->unreadTemps.erase(e.r + k);
}

// The last instruction's result goes to another register.
void CompilerImpl::retarget(std::int32_t at, std::int32_t from, std::int32_t to) {
  mod_.code[static_cast<size_t>(at) + 1] = to;
  if (to >= kTempBase)
    fn_->fixups.push_back(at + 1);
  if (fn_->unreadTemps.erase(from) && to >= kTempBase)
    fn_->unreadTemps[to] = at;
}

void CompilerImpl::markPos(std::uint32_t srcPos) {
  if (!fn_)
    return;
  std::int32_t f = 0, row = 0, col = 0;
  locateIdx(srcPos, f, row, col);
  if (row == fn_->lastRow && col == fn_->lastCol && f == fn_->lastFile)
    return;
  fn_->lastRow = row;
  fn_->lastCol = col;
  fn_->lastFile = f;
  auto p = static_cast<std::uint32_t>(pc());
  if (!mod_.positions.empty() && mod_.positions.back().pc == p)
    mod_.positions.back() = {p, f, row, col};
  else
    mod_.positions.push_back({p, f, row, col});
}

// The pc of the last instruction when it is `op` and computed e's temp; -1 otherwise.
std::int32_t CompilerImpl::justComputed(const Expr& e, Op op) const {
  if (e.k != Expr::Reg || !e.temp || e.r != lastValueReg_ || lastValuePc_ < 0)
    return -1;
  if (static_cast<Op>(mod_.code[static_cast<size_t>(lastValuePc_)]) != op)
    return -1;
  if (lastValuePc_ + opInfo(op).size != pc())
    return -1;
  return lastValuePc_;
}

// Drops the code from `at` on (the last instruction, about to be fused into a bigger one).
void CompilerImpl::rewindTo(std::int32_t at) {
  mod_.code.resize(static_cast<size_t>(at));
  auto& sites = fn_->elemAddrs;
  while (!sites.empty() && sites.back().pc >= at)
    sites.pop_back();
  auto& fx = fn_->fixups;
  while (!fx.empty() && fx.back() >= at)
    fx.pop_back();
  while (!mod_.positions.empty() && mod_.positions.back().pc > static_cast<std::uint32_t>(at))
    mod_.positions.pop_back();
  while (!mod_.lineMarks.empty() && mod_.lineMarks.back() > static_cast<std::uint32_t>(at))
    mod_.lineMarks.pop_back();
  lastValuePc_ = -1;
  auto& unread = fn_->unreadTemps;
  for (auto it = unread.begin(); it != unread.end();)
    it = it->second >= at ? unread.erase(it) : std::next(it);
}

// A statement starts here: the line hook's point.
void CompilerImpl::markLine() {
  auto p = static_cast<std::uint32_t>(pc());
  if (mod_.lineMarks.empty() || mod_.lineMarks.back() != p)
    mod_.lineMarks.push_back(p);
}

std::int32_t CompilerImpl::allocTemp(std::int32_t n) {
  if (!fn_)
    error("Constant expression expected");
  std::int32_t r = fn_->tempTop;
  fn_->tempTop += n;
  if (fn_->tempTop > fn_->tempMax)
    fn_->tempMax = fn_->tempTop;
  return kTempBase + r;
}

std::int32_t CompilerImpl::allocMTemp() {
  if (!fn_)
    error("Constant expression expected");
  std::int32_t r = fn_->mtTop++;
  if (fn_->mtTop > fn_->mtMax)
    fn_->mtMax = fn_->mtTop;
  return kMTempBase + r;
}

void CompilerImpl::emitElemAddr(bool open, std::int32_t dst, std::int32_t arr, std::int32_t idx,
                                std::int32_t slots) {
  std::int32_t at = emit(open ? Op::OIDX : Op::DIDX, dst, arr, idx, slots, 0);
  if (fn_)
    fn_->elemAddrs.push_back({at, fn_->calls, false});
}

// An element's address points into its array's block. A call made while the address is in use (a var
// argument, a later argument, the right side of an assignment, an index, a `with` body) may resize or drop
// the array; the address then holds a reference to the block until the statement ends, so that what the call
// dropped stays valid memory (writes to it are lost). Addresses followed by no call stay plain: holding the
// block costs a reference, and a held block makes SetLength copy.
void CompilerImpl::pinElements(size_t from) {
  auto& sites = fn_->elemAddrs;
  const std::int32_t firstPin = fn_->mtMax;
  for (size_t i = from; i < sites.size(); ++i) {
    const Func::ElemAddr& s = sites[i];
    if (!s.force && s.calls == fn_->calls)
      continue;
    auto op = static_cast<Op>(mod_.code[static_cast<size_t>(s.pc)]);
    if (op != Op::DIDX && op != Op::OIDX)
      continue;
    // A managed temporary that no code of the statement uses: past every one allocated so far.
    std::int32_t m = kMTempBase + fn_->mtMax++;
    mod_.code[static_cast<size_t>(s.pc)] = static_cast<std::int32_t>(op == Op::DIDX ? Op::DIDXP : Op::OIDXP);
    mod_.code[static_cast<size_t>(s.pc) + 5] = m;
    fn_->fixups.push_back(s.pc + 5);
  }
  sites.resize(from);
  for (std::int32_t m = firstPin; m < fn_->mtMax; ++m)
    emit(Op::CLR, kMTempBase + m);
}

void CompilerImpl::reloadElemArray(Expr& e) {
  if (e.k != Expr::DElem || !e.arrFrom)
    return;
  std::int32_t a = allocTemp();
  if (e.arrFrom == 1)
    emit(Op::LOADG, a, e.ca);
  else
    emit(Op::LDP, a, e.ca, e.cb);
  e.r = a;
  e.arrFrom = 0;
}

void CompilerImpl::freeExpr(const Expr& e) {
  if (!e.temp || !fn_)
    return;
  if ((e.k == Expr::Reg || e.k == Expr::Ptr) && e.r >= kTempBase && e.r < kMTempBase) {
    std::int32_t n = e.k == Expr::Reg && e.t ? e.t->slots : 1;
    if (e.r - kTempBase + n == fn_->tempTop)
      fn_->tempTop = e.r - kTempBase;
  }
}

void CompilerImpl::addManaged(std::int32_t reg, const Type* t) {
  auto add = [&](std::int32_t off, std::int32_t n) {
    auto& runs = fn_->managedRuns;
    if (!runs.empty() && runs[runs.size() - 2] + runs.back() == off)
      runs.back() += n;
    else {
      runs.push_back(off);
      runs.push_back(n);
    }
  };
  if (isManagedT(t))
    add(reg, 1);
  else if (isBlock(t))
    for (size_t i = 0; i + 1 < t->runs.size(); i += 2)
      add(reg + t->runs[i], t->runs[i + 1]);
}

std::int32_t CompilerImpl::jump(Op op, std::int32_t a, std::int32_t b) {
  const OpInfo& info = opInfo(op);
  int nops = info.size - 1;
  std::int32_t at;
  if (nops == 1)
    at = emit(op, -1);
  else if (nops == 2)
    at = emit(op, a, -1);
  else
    at = emit(op, a, b, -1);
  return at + nops;  // the word to patch
}

void CompilerImpl::patch(std::int32_t at, std::int32_t target) {
  mod_.code[static_cast<size_t>(at)] = target;
}

void CompilerImpl::patchList(std::vector<std::int32_t>& l, std::int32_t target) {
  for (auto at : l)
    patch(at, target);
  l.clear();
}

void CompilerImpl::beginFunc() {
  lastValuePc_ = -1;
  fn_ = std::make_unique<Func>();
  fn_->codeStart = pc();
}

void CompilerImpl::endFunc(ProcInfo& info) {
  Func& f = *fn_;
  std::int32_t L = f.L, M = f.mtMax;
  for (auto at : f.fixups) {
    std::int32_t& v = mod_.code[static_cast<size_t>(at)];
    if (v >= kMTempBase)
      v = v - kMTempBase + L;
    else if (v >= kTempBase)
      v = v - kTempBase + L + M;
  }
  for (std::int32_t i = 0; i < M; ++i) {
    auto& runs = f.managedRuns;
    if (!runs.empty() && runs[runs.size() - 2] + runs.back() == L + i)
      runs.back() += 1;
    else {
      runs.push_back(L + i);
      runs.push_back(1);
    }
  }
  info.codeStart = static_cast<std::uint32_t>(f.codeStart);
  info.codeEnd = static_cast<std::uint32_t>(pc());
  info.frameSize = L + M + f.tempMax + 1;
  info.zeroEnd = L + M;
  info.managedRuns = f.managedRuns;
  fn_.reset();
  lastValuePc_ = -1;
}

std::int32_t CompilerImpl::regFor(const Type* t) {
  if (isManagedT(t)) {
    std::int32_t r = allocMTemp();
    return r;
  }
  return allocTemp(t->slots);
}

Expr CompilerImpl::makeConstInt(std::int64_t v, const Type* t) {
  Expr e;
  e.k = Expr::Const;
  e.t = t;
  e.c.i = v;
  return e;
}

void CompilerImpl::loadConst(const Expr& e, std::int32_t r) {
  const Type* t = e.t;
  auto loadInt = [&](std::int64_t v) {
    if (v >= INT32_MIN && v <= INT32_MAX)
      emit(Op::LOADI, r, static_cast<std::int32_t>(v));
    else
      emit(Op::LOADK, r, constIdx(static_cast<std::uint64_t>(v)));
  };
  switch (t->k) {
    case TK::Int:
    case TK::Bool:
    case TK::AChar:
    case TK::WChar:
    case TK::Enum:
      loadInt(e.c.i);
      break;
    case TK::Nil:
    case TK::Proc:
      emit(Op::LOADI, r, 0);
      break;
    case TK::DArray:
    case TK::Variant:
      emit(Op::CLR, r);
      break;
    case TK::Float:
      if (t->bt == BaseType::Extended)
        emit(Op::LOADK2, r, constExt(e.c.f));
      else if (t->bt == BaseType::Single)
        emit(Op::LOADK, r, constIdx(bitsOf(static_cast<float>(e.c.f))));
      else
        emit(Op::LOADK, r, constIdx(bitsOf(static_cast<double>(e.c.f))));
      break;
    case TK::Currency:
      emit(Op::LOADK, r, constIdx(currencyBits(e.c.f)));
      break;
    case TK::Str:
      emit(Op::LOADKS, r, strIdx(e.c.s));
      break;
    case TK::AStr:
    case TK::PChar:
      emit(Op::LOADKA, r, ansiIdx(utf16ToUtf8(e.c.s)));
      break;
    case TK::Set:
      for (std::int32_t k = 0; k < t->slots; ++k)
        emit(Op::LOADK, r + k, constIdx(e.c.set[k]));
      break;
    default:
      error("Invalid constant");
  }
}

void CompilerImpl::dischargeJumps(Expr& e) {
  if (e.tl.empty() && e.fl.empty() && e.k != Expr::Cmp)
    return;
  if (e.tl.empty() && e.fl.empty() && e.k == Expr::Cmp) {
    static const Op ops[] = {Op::EQ_I, Op::NE_I, Op::LT_I, Op::LE_I, Op::GT_I, Op::GE_I};
    std::int32_t b = e.cb;
    if (e.cbImm) {
      b = allocTemp();
      emit(Op::LOADI, b, e.cb);
    }
    std::int32_t dst = allocTemp();
    std::int32_t at = emit(ops[e.cmpOp], dst, e.ca, b);
    setValueOp(at, dst);
    e = tempValue(dst, builtins().Boolean);
    return;
  }
  goIfTrue(e);
  std::int32_t dst = allocTemp();
  emit(Op::LOADI, dst, 1);
  std::int32_t j = jump(Op::JMP);
  patchHere(e.fl);
  emit(Op::LOADI, dst, 0);
  patch(j, pc());
  e = tempValue(dst, builtins().Boolean);
}

// Puts the value in register r (r holds the expression's type; managed registers receive a new reference).
void CompilerImpl::toRegAt(Expr& e, std::int32_t r) {
  dischargeJumps(e);
  const Type* t = e.t;
  bool managed = isManagedT(t);
  switch (e.k) {
    case Expr::Const:
      loadConst(e, r);
      break;
    case Expr::Reg:
      if (e.r != r && !managed && e.temp && e.r == lastValueReg_ && lastValuePc_ >= 0 &&
          lastValuePc_ + opInfo(static_cast<Op>(mod_.code[static_cast<size_t>(lastValuePc_)])).size == pc()) {
        // The value was just computed into a temp: compute it straight into r instead.
        retarget(lastValuePc_, e.r, r);
        lastValuePc_ = -1;
      } else if (e.r != r) {
        if (isBlock(t)) {
          std::int32_t p = allocTemp(), q = allocTemp();
          emit(Op::ADDRR, p, r);
          emit(Op::ADDRR, q, e.r);
          emit(Op::COPYB, p, q, layoutOf(t));
        } else if (managed)
          emit(Op::MOVREF, r, e.r);
        else if (t->slots == 2)
          emit(Op::MOV2, r, e.r);
        else
          emit(Op::MOV, r, e.r);
      }
      break;
    case Expr::Global:
      if (isBlock(t)) {
        std::int32_t p = allocTemp(), q = allocTemp();
        emit(Op::ADDRR, p, r);
        emit(Op::ADDRG, q, e.off);
        emit(Op::COPYB, p, q, layoutOf(t));
      } else
        emit(managed ? Op::LOADGREF : t->slots == 2 ? Op::LOADG2 : Op::LOADG, r, e.off);
      break;
    case Expr::Ptr:
      if (isBlock(t)) {
        std::int32_t p = allocTemp(), q = e.r;
        emit(Op::ADDRR, p, r);
        if (e.off) {
          q = allocTemp();
          emit(Op::ADDP, q, e.r, e.off);
        }
        emit(Op::COPYB, p, q, layoutOf(t));
      } else
        emit(managed ? Op::LDPREF : t->slots == 2 ? Op::LDP2 : Op::LDP, r, e.r, e.off);
      break;
    case Expr::DElem: {
      std::int32_t at = emit(e.openElem ? Op::OLOAD : Op::DLOAD, r, e.r, e.off);
      setValueOp(at, r);
      break;
    }
    case Expr::StrElem: {
      std::int32_t s = allocTemp();
      emit(Op::LDP, s, e.r, 0);
      emit(t->k == TK::AChar ? Op::ACHR : Op::SCHR, r, s, e.off);
      break;
    }
    case Expr::Proc:
      // A nested routine needs its parent's frame, which a procedure value does not carry.
      if (procs_[static_cast<size_t>(e.proc)]->level > 0)
        error("A nested routine cannot be used as a value");
      emit(Op::LOADPROC, r, e.proc + 1);
      break;
    case Expr::Host:
      emit(Op::LOADPROC, r, -(importOf(e.host) + 1));
      break;
    default:
      error("Expression has no value");
  }
  freeExpr(e);
  Expr n;
  n.k = Expr::Reg;
  n.t = t;
  n.r = r;
  n.temp = r >= kTempBase;
  e = std::move(n);
}

// The pointer a managed variable holds, for Length and High that read it at once: no reference of its own,
// which would live on in the temp and make the next SetLength copy what it could resize in place.
std::int32_t CompilerImpl::borrowedPointer(Expr& e) {
  dischargeJumps(e);
  const bool oneSlot = e.t && (e.t->k == TK::DArray || e.t->k == TK::Str || e.t->k == TK::AStr);
  if ((e.k == Expr::Global || e.k == Expr::Ptr) && oneSlot) {
    freeExpr(e);
    std::int32_t r = allocTemp();
    if (e.k == Expr::Global)
      emit(Op::LOADG, r, e.off);
    else
      emit(Op::LDP, r, e.r, e.off);
    return r;
  }
  toAnyReg(e);
  return e.r;
}

void CompilerImpl::toAnyReg(Expr& e) {
  dischargeJumps(e);
  if (e.k == Expr::Reg)
    return;
  if (e.k == Expr::Void || e.k == Expr::TypeRef || e.k == Expr::None || e.k == Expr::Intrinsic)
    error("Expression has no value");
  const Type* t = e.t;
  // The value may land in the register its pointer or source frees; toRegAt must not free it a second time
  // (the value's register would become free while the value is still to be used).
  freeExpr(e);
  e.temp = false;
  std::int32_t r = regFor(t);
  toRegAt(e, r);
  e.temp = true;
}

// The left operand of a binary operator is read before the right one is computed: a call on the right may
// change the variable, or resize the array an element pointer points into.
// A Boolean still held as jumps (or as a pending comparison) becomes a value first: the right operand's code
// would otherwise sit between the jumps and their targets, and be skipped on one of the paths.
void CompilerImpl::settle(Expr& e) {
  if (e.k == Expr::Cmp || !e.tl.empty() || !e.fl.empty()) {
    dischargeJumps(e);
    return;
  }
  if (e.k == Expr::Ptr || e.k == Expr::DElem || e.k == Expr::StrElem || e.k == Expr::Global) {
    if (isBlock(e.t) || !e.t)
      return;
    toAnyReg(e);
  }
}

// A string operand that stays valid while later operands are computed: a local variable, or a reference of
// its own in a temp (globals and fields could change under a call).
void CompilerImpl::toStable(Expr& e) {
  if (e.k == Expr::Reg)
    return;
  toAnyReg(e);
}

void CompilerImpl::addressOf(const Expr& e, std::int32_t r) {
  switch (e.k) {
    case Expr::Reg:
      emit(Op::ADDRR, r, e.r);
      break;
    case Expr::Global:
      emit(Op::ADDRG, r, e.off);
      break;
    case Expr::Ptr:
      if (e.off || e.r != r)
        emit(Op::ADDP, r, e.r, e.off);
      break;
    case Expr::DElem: {
      // Later arguments may have run code that replaced the array since its register was loaded.
      Expr cur = e;
      reloadElemArray(cur);
      emitElemAddr(e.openElem, r, cur.r, e.off, e.t->slots);
      break;
    } break;
    default:
      error("Variable required");
  }
}

Expr CompilerImpl::ptrExpr(Expr e) {
  if (e.k == Expr::Ptr)
    return e;
  std::int32_t p = allocTemp();
  addressOf(e, p);
  Expr n;
  n.k = Expr::Ptr;
  n.t = e.t;
  n.r = p;
  n.temp = true;
  n.lvalue = e.lvalue;
  n.readOnly = e.readOnly;
  return n;
}

// Falls through when e is `sense`; jumps away otherwise (the jumps join e.fl when sense is true, else e.tl).
void CompilerImpl::branchOn(Expr& e, bool sense) {
  std::vector<std::int32_t> away;
  if (e.k == Expr::Const) {
    if ((e.c.i != 0) != sense)
      away.push_back(jump(Op::JMP));
  } else if (e.k == Expr::Cmp) {
    static const Op dir[] = {Op::JEQ_I, Op::JNE_I, Op::JLT_I, Op::JLE_I, Op::JGT_I, Op::JGE_I};
    static const Op dirI[] = {Op::JEQ_II, Op::JNE_II, Op::JLT_II, Op::JLE_II, Op::JGT_II, Op::JGE_II};
    int rel = sense ? kInverseRel[e.cmpOp] : e.cmpOp;
    away.push_back(jump(e.cbImm ? dirI[rel] : dir[rel], e.ca, e.cb));
  } else if (e.k != Expr::None) {
    Expr v = e;
    v.tl.clear();
    v.fl.clear();
    toAnyReg(v);
    away.push_back(jump(sense ? Op::JF : Op::JT, v.r));
  }
  patchHere(sense ? e.tl : e.fl);
  auto& awayList = sense ? e.fl : e.tl;
  for (auto at : awayList)
    away.push_back(at);
  awayList = away;
  e.k = Expr::None;
}

}  // namespace pse
