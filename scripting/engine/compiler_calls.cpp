// Designators (variables, fields, elements, with-scopes) and calls of routines and intrinsics.

#include <cmath>

#include "scripting/engine/compiler_impl.h"

namespace pse {

Expr CompilerImpl::withField(Ident id) {
  for (size_t i = withs_.size(); i-- > 0;) {
    const WithScope& w = withs_[i];
    if (w.rec->k == TK::Class) {
      if (findMember(w.rec->cls, id, true) || findMember(w.rec->cls, id, false)) {
        Expr obj = w.base;
        obj.temp = false;
        return memberAccess(obj, id, *id, lastIdentPos_);
      }
      continue;
    }
    for (const auto& f : w.rec->fields) {
      if (f.id != id)
        continue;
      Expr e = w.base;
      e.temp = false;
      e.t = f.type;
      if (e.k == Expr::Reg)
        e.r += f.offset;
      else
        e.off += f.offset;
      e.lvalue = true;
      return e;
    }
  }
  Expr none;
  return none;
}

std::int32_t CompilerImpl::frameOf(std::int32_t level) {
  std::int32_t p = allocTemp();
  emit(Op::MOV, p, fn_->linkSlot);
  for (std::int32_t l = fn_->level - 1; l > level; --l)
    emit(Op::LDP, p, p, funcAt(l).linkSlot);
  return p;
}

Expr CompilerImpl::outerSlot(std::int32_t level, std::int32_t slot, const Type* t, bool byRef) {
  Expr e;
  e.k = Expr::Ptr;
  e.t = t;
  e.r = frameOf(level);
  e.off = slot;
  e.temp = true;
  e.lvalue = true;
  if (byRef) {
    emit(Op::LDP, e.r, e.r, slot);
    e.off = 0;
  }
  return e;
}

void CompilerImpl::passLink(std::int32_t level, std::int32_t at) {
  // A routine declared at `level` runs inside the routine of level - 1: the callee's own parent when the
  // caller is that routine, else one of the caller's enclosing routines (the caller is nested deeper, or a
  // sibling).
  if (level - 1 == fn_->level) {
    emit(Op::ADDRR, at, 0);
    return;
  }
  emit(Op::MOV, at, fn_->linkSlot);
  for (std::int32_t l = fn_->level - 1; l > level - 1; --l)
    emit(Op::LDP, at, at, funcAt(l).linkSlot);
}

Expr CompilerImpl::identifierExpr(Ident id, std::uint32_t pos) {
  const Builtins& B = builtins();
  lastIdentPos_ = pos;
  std::string spelled = tokText();
  next();
  if (!withs_.empty()) {
    Expr wf = withField(id);
    if (wf.k != Expr::None)
      return wf;
  }
  Sym* s = lookup(id);
  if (!s && id == kw_.RESULT && fn_) {
    // Result of the innermost function around: in a nested procedure, that of the enclosing function.
    for (std::int32_t l = fn_->level; l >= 0; --l) {
      const Func& f = funcAt(l);
      if (!f.result)
        continue;
      if (l != fn_->level)
        return outerSlot(l, f.resultSlot, f.result, false);
      Expr e;
      e.k = Expr::Reg;
      e.t = fn_->result;
      e.r = fn_->resultSlot;
      e.lvalue = true;
      return e;
    }
  }
  if (!s) {
    if (const Type* t = findBuiltin(id)) {
      Expr e;
      e.k = Expr::TypeRef;
      e.t = t;
      return e;
    }
    if (id == kw_.TRUE_ || id == kw_.FALSE_)
      return makeConstInt(id == kw_.TRUE_, B.Boolean);
    failAt(pos, "Unknown identifier '" + spelled + "'");
  }
  Expr e;
  switch (s->k) {
    case Sym::Var:
      s->used = true;
      e.t = s->type;
      e.lvalue = true;
      e.readOnly = s->readOnly;
      if (s->global) {
        e.k = Expr::Global;
        e.off = s->slot;
      } else if (s->level < fn_->level) {
        Expr o = outerSlot(s->level, s->slot, s->type, s->byRef);
        o.readOnly = s->readOnly;
        return o;
      } else if (s->byRef) {
        e.k = Expr::Ptr;
        e.r = s->slot;
        e.off = 0;
      } else {
        e.k = Expr::Reg;
        e.r = s->slot;
      }
      return e;
    case Sym::Const:
      e.k = Expr::Const;
      e.t = s->type;
      e.c = s->cv;
      e.untypedFloat = s->type == builtins().Extended;  // a real constant computes as its literal would
      return e;
    case Sym::TypeS:
      e.k = Expr::TypeRef;
      e.t = s->type;
      return e;
    case Sym::Proc:
      if (fn_ && tok_.kind == Tok::Assign) {
        // Assigning a function's name sets its result, also from a routine nested in it.
        for (std::int32_t l = fn_->level; l >= 0; --l) {
          const Func& f = funcAt(l);
          if (!f.result || id != f.nameId)
            continue;
          if (l != fn_->level)
            return outerSlot(l, f.resultSlot, f.result, false);
          e.k = Expr::Reg;
          e.t = fn_->result;
          e.r = fn_->resultSlot;
          e.lvalue = true;
          return e;
        }
      }
      e.k = Expr::Proc;
      e.proc = s->proc;
      e.t = nullptr;
      return e;
    case Sym::Host:
      e.k = Expr::Host;
      e.host = s->host;
      return e;
    case Sym::Intrinsic:
      e.k = Expr::Intrinsic;
      e.intrinsic = s->intrinsic;
      return e;
    default:
      break;
  }
  failAt(pos, "Unknown identifier '" + spelled + "'");
}

Expr CompilerImpl::designator() {
  std::uint32_t pos = tok_.pos;
  if (isKw(kw_.STRING)) {
    next();
    Expr e;
    e.k = Expr::TypeRef;
    e.t = builtins().String;
    return selectors(std::move(e));
  }
  if (tok_.kind != Tok::Identifier)
    error("Identifier expected");
  Ident id = id_;
  Expr e = identifierExpr(id, pos);
  if (e.k == Expr::Intrinsic)
    return selectors(callIntrinsic(e.intrinsic, pos));
  return selectors(std::move(e));
}

Expr CompilerImpl::selectors(Expr e) {
  const Builtins& B = builtins();
  for (;;) {
    std::uint32_t pos = tok_.pos;
    if (tok_.kind == Tok::Dot) {
      if (e.k == Expr::Proc || e.k == Expr::Host)
        e = callRoutine(std::move(e));  // a function's result, without parentheses
      next();
      std::string spelled;
      Ident fid = expectIdent(&spelled);
      if (e.t && e.t->k == TK::Class) {
        if (e.k == Expr::TypeRef) {
          const MemberInfo* m = findMember(e.t->cls, fid, false);
          if (!m || !m->isCtor)
            failAt(pos + 1, "Unknown identifier '" + spelled + "'");
          e = constructorCall(e.t, m, pos + 1);
        } else {
          e = memberAccess(e, fid, spelled, pos + 1);
        }
        continue;
      }
      if (!e.t || e.t->k != TK::Record || (e.k != Expr::Reg && e.k != Expr::Global && e.k != Expr::Ptr)) {
        failAt(pos, "Record expected");
      }
      const Field* f = nullptr;
      for (const auto& x : e.t->fields)
        if (x.id == fid)
          f = &x;
      if (!f)
        failAt(pos, "Unknown field '" + spelled + "'");
      if (e.k == Expr::Reg)
        e.r += f->offset;
      else
        e.off += f->offset;
      e.t = f->type;
      continue;
    }
    if (tok_.kind == Tok::LBracket) {
      if (e.k == Expr::Proc || e.k == Expr::Host)
        e = callRoutine(std::move(e));
      if (e.t && e.t->k == TK::Class && e.k != Expr::TypeRef) {
        // Indexing an object means its default property.
        const MemberInfo* dp = defaultPropOf(e.t->cls);
        if (!dp)
          failAt(pos, "Class has no default property");
        toAnyReg(e);
        e = propertyAccess(e.r, dp, pos);
        continue;
      }
      next();
      for (;;) {
        if (!e.t)
          failAt(pos, "Array expected");
        std::uint32_t ipos = tok_.pos;
        Expr idx = withWant(nullptr, [&] { return expression(); });
        dischargeJumps(idx);
        if (idx.t && idx.t->k == TK::Variant)
          convert(idx, B.Integer, ipos);
        if (!idx.t || !idx.t->isOrdinal())
          typeMismatch(ipos);
        if (e.t->k == TK::SArray) {
          const Type* at = e.t;
          if (e.k != Expr::Reg && e.k != Expr::Global && e.k != Expr::Ptr)
            failAt(pos, "Variable required");
          if (idx.k == Expr::Const) {
            if (idx.c.i < at->lo || idx.c.i > at->hi)
              failAt(ipos, "Index out of range");
            std::int32_t off = static_cast<std::int32_t>((idx.c.i - at->lo) * at->elem->slots);
            if (e.k == Expr::Reg)
              e.r += off;
            else
              e.off += off;
            e.t = at->elem;
          } else {
            toAnyReg(idx);
            Expr base = ptrExpr(e);
            std::int32_t p = allocTemp();
            mod_.consts.push_back(static_cast<std::uint64_t>(at->lo));
            mod_.consts.push_back(static_cast<std::uint64_t>(at->hi - at->lo + 1));
            mod_.consts.push_back(static_cast<std::uint64_t>(at->elem->slots));
            auto k = static_cast<std::int32_t>(mod_.consts.size() - 3);
            if (base.off) {
              std::int32_t q = allocTemp();
              emit(Op::ADDP, q, base.r, base.off);
              base.r = q;
            }
            markPos(ipos);
            emit(Op::SIDX, p, base.r, idx.r, k);
            Expr n;
            n.k = Expr::Ptr;
            n.t = at->elem;
            n.r = p;
            n.temp = true;
            n.lvalue = true;
            n.readOnly = e.readOnly;
            e = n;
          }
        } else if (e.t->k == TK::DArray || e.t->k == TK::OArray) {
          const Type* elem = e.t->elem->k == TK::Const ? B.Variant : e.t->elem;
          const bool open = e.t->k == TK::OArray;
          toAnyReg(idx);
          Expr arr = e;
          int arrFrom = 0;
          // The array reference is read after the index, so an index expression that resizes the array
          // cannot leave a stale reference behind.
          if (arr.k != Expr::Reg) {
            std::int32_t r = allocTemp();
            Expr a2 = arr;
            arrFrom = a2.k == Expr::Global ? 1 : a2.k == Expr::Ptr ? 2 : 0;
            if (a2.k == Expr::Global)
              emit(Op::LOADG, r, a2.off);
            else if (a2.k == Expr::Ptr)
              emit(Op::LDP, r, a2.r, a2.off);
            else {
              toAnyReg(a2);
              r = a2.r;
            }
            arr.k = Expr::Reg;
            arr.r = r;
          }
          markPos(ipos);
          // A one-slot value is loaded and stored by index; records and static arrays (also of one slot) are
          // addressed, so that their fields and elements can be selected.
          if (elem->slots == 1 && !isManagedT(elem) && elem->k != TK::Set && !isBlock(elem)) {
            Expr n;
            n.k = Expr::DElem;
            n.t = elem;
            n.r = arr.r;
            n.off = idx.r;
            n.lvalue = true;
            n.openElem = open;
            n.arrFrom = static_cast<std::uint8_t>(arrFrom);
            n.ca = arrFrom == 1 ? e.off : e.r;
            n.cb = e.off;
            e = n;
          } else {
            std::int32_t p = allocTemp();
            emitElemAddr(open, p, arr.r, idx.r, elem->slots);
            Expr n;
            n.k = Expr::Ptr;
            n.t = elem;
            n.r = p;
            n.temp = true;
            n.lvalue = true;
            e = n;
          }
        } else if (e.t->isString()) {
          const Type* ct = e.t->k == TK::Str ? B.WideChar : B.AnsiChar;
          toAnyReg(idx);
          if (e.lvalue && (e.k == Expr::Reg || e.k == Expr::Global || e.k == Expr::Ptr)) {
            Expr p = ptrExpr(e);
            if (p.off) {
              std::int32_t q = allocTemp();
              emit(Op::ADDP, q, p.r, p.off);
              p.r = q;
              p.off = 0;
            }
            Expr n;
            n.k = Expr::StrElem;
            n.t = ct;
            n.r = p.r;
            n.off = idx.r;
            n.lvalue = !e.readOnly;
            e = n;
          } else {
            toAnyReg(e);
            std::int32_t dst = allocTemp();
            markPos(ipos);
            emit(ct == B.WideChar ? Op::SCHR : Op::ACHR, dst, e.r, idx.r);
            Expr n = tempValue(dst, ct);
            e = n;
          }
        } else if (e.t->k == TK::Variant) {
          failAt(pos, "Variant arrays are not supported");
        } else {
          failAt(pos, "Array expected");
        }
        if (tok_.kind != Tok::Comma)
          break;
        next();
      }
      expect(Tok::RBracket);
      continue;
    }
    if (tok_.kind == Tok::LParen) {
      if (e.k == Expr::TypeRef) {
        next();
        Expr v = withWant(nullptr, [&] { return expression(); });
        expect(Tok::RParen);
        dischargeJumps(v);
        const Type* to = e.t;
        if (v.t &&
            (sameType(v.t, to) || (v.t->isOrdinal() && to->isOrdinal()) || assignable(to, v) ||
             (v.t->k == TK::Variant && to->k != TK::Class) || (to->k == TK::Class && v.t->k == TK::Class))) {
          if (v.k == Expr::Const && v.t->isOrdinal() && to->isOrdinal()) {
            v.c.i = wrapTo(to->k == TK::Int     ? to
                           : to->k == TK::AChar ? B.Byte
                           : to->k == TK::WChar ? B.Word
                                                : to,
                           v.c.i);
            if (to->k == TK::Bool)
              v.c.i = v.c.i != 0;
            v.c.s.clear();
            v.t = to;
          } else {
            convert(v, to, pos, true);
          }
          e = v;
          e.lvalue = false;
          continue;
        }
        failAt(pos, "Invalid type cast");
      }
      if (e.k == Expr::Proc || e.k == Expr::Host || (e.t && e.t->k == TK::Proc && e.k != Expr::Const)) {
        e = callRoutine(std::move(e));
        continue;
      }
      break;
    }
    break;
  }
  // A routine named without arguments is called, unless a procedural value is wanted.
  if ((e.k == Expr::Proc || e.k == Expr::Host) && (e.selfReg >= 0 || !(want_ && want_->k == TK::Proc)))
    e = callRoutine(std::move(e));
  return e;
}

// Calls a routine; the arguments (in parentheses when the current token is '(') are parsed here.
Expr CompilerImpl::callRoutine(Expr callee) {
  std::uint32_t pos = (callee.k == Expr::Proc || callee.k == Expr::Host) ? lastIdentPos_ : tok_.pos;
  MathInstr math;
  if (callee.k == Expr::Host && callee.selfReg < 0 && tok_.kind == Tok::LParen &&
      systemMathInstr(callee.host, math))
    return mathCall(math, pos);
  if (callee.k == Expr::Host && callee.selfReg < 0 && tok_.kind == Tok::LParen && fn_) {
    const StrRoutine which = systemStringRoutine(callee.host);
    if (which != StrRoutine::None)
      return stringRoutine(which, callee.host, pos);
  }
  const ProcSig* sig = nullptr;
  if (callee.k == Expr::Proc)
    sig = procs_[static_cast<size_t>(callee.proc)]->sig.get();
  else if (callee.k == Expr::Host)
    sig = callee.host->sig;
  else
    sig = callee.t->sig.get();
  std::int32_t procReg = -1;
  if (callee.k != Expr::Proc && callee.k != Expr::Host) {
    toAnyReg(callee);
    procReg = callee.r;
  }
  std::int32_t resSlots = sig->result ? sig->result->slots : 0;
  std::int32_t calleeLevel = callee.k == Expr::Proc ? procs_[static_cast<size_t>(callee.proc)]->level : 0;
  std::int32_t argBase = allocTemp(resSlots + sig->paramSlots() + (calleeLevel > 0 ? 1 : 0));
  bool host = callee.k == Expr::Host;
  struct PendingArg {
    std::int32_t slot;
    Expr e;
    const Type* t;
  };
  std::vector<PendingArg> pending;
  // A string[n] given to a string parameter is cut to its n characters after the call.
  std::vector<Expr> writeBacks;
  // A field's or element's address, in a temp of its own that nothing on the way frees, for a write-back
  // after a host routine (script routines put their frame over the temps).
  auto heldAddress = [&](const Expr& a) {
    Expr target = a;
    target.k = Expr::Ptr;
    target.r = allocTemp();
    target.off = 0;
    target.temp = false;
    addressOf(a, target.r);
    return target;
  };
  size_t nargs = 0;
  std::int32_t slot = argBase + resSlots;
  if (callee.selfReg >= 0) {
    // A method: the object goes first, as a borrowed reference.
    Expr self;
    self.k = Expr::Reg;
    self.r = callee.selfReg;
    self.t = sig->params[0].type;
    pending.push_back({slot, self, self.t});
    slot += 1;
    nargs = 1;
  }
  bool paren = tok_.kind == Tok::LParen;
  if (paren) {
    next();
    while (tok_.kind != Tok::RParen) {
      if (nargs >= sig->params.size())
        failAt(tok_.pos, "Too many parameters");
      const Param& p = sig->params[nargs];
      std::uint32_t apos = tok_.pos;
      Expr a;
      {
        Scoped<std::int32_t> append(appendReg_, -1);
        a = withWant(p.type, [&] { return expression(); });
      }
      dischargeJumps(a);
      if (host && nargs == 0 && a.t && a.t->k == TK::DArray && callee.host->upperName == "COPY") {
        return copyArray(a, argBase, pos);
      }
      if (host && nargs == 0 && a.t && a.t->k == TK::Int &&
          (a.t->bt == BaseType::S8 || a.t->bt == BaseType::S16 || a.t->bt == BaseType::S32) &&
          callee.host->upperName == "INTTOHEX") {
        // Delphi's IntToHex of an Integer is its own overload: a negative one shows its 32 bits ("FFFFFFFF"),
        // only an Int64 its 64.
        convert(a, builtins().Cardinal, apos);
      }
      if (p.mode == ParamMode::Var || p.mode == ParamMode::Out) {
        if (!a.lvalue || a.readOnly ||
            (a.k != Expr::Reg && a.k != Expr::Global && a.k != Expr::Ptr && a.k != Expr::DElem)) {
          failAt(apos, "Variable expected");
        }
        if (isShortString(a.t) && !isShortString(p.type)) {
          // The routine may store a longer string there. A pointer held in a temp serves host routines only:
          // a script routine's frame starts at the arguments, over the temps.
          const bool stableBase = a.k == Expr::Ptr && !(a.r >= kTempBase && a.r < kMTempBase);
          if (a.k == Expr::Reg || a.k == Expr::Global || stableBase)
            writeBacks.push_back(a);
          else if (host && (a.k == Expr::Ptr || a.k == Expr::DElem))
            writeBacks.push_back(heldAddress(a));
        }
        bool openArray = p.type && p.type->k == TK::OArray && a.t &&
                         (a.t->k == TK::DArray || a.t->k == TK::SArray) && sameType(p.type->elem, a.t->elem);
        if (p.type && !sameType(p.type, a.t) && !openArray)
          typeMismatch(apos);
        if (openArray && a.t->k == TK::SArray) {
          // A static array for an open-array variable parameter: the callee works on the caller's elements
          // through a view, held where the call's frame cannot overwrite it.
          if (host)
            typeMismatch(apos);
          std::int32_t view = staticArrayOpen(a, Op::SA2OA);
          emit(Op::ADDRR, slot, view);
        } else {
          addressOf(a, slot);
          // An out parameter starts empty: the caller's string, array or variant is released before the call.
          std::int32_t clear = p.mode == ParamMode::Out && p.type ? outClearLayout(p.type) : -1;
          if (clear >= 0)
            emit(Op::FINB, slot, clear);
        }
        slot += 1;
      } else {
        if (p.type && p.type->k == TK::OArray && a.t && a.t->k == TK::SArray && !host &&
            sameType(p.type->elem, a.t->elem) && a.lvalue &&
            (a.k == Expr::Reg || a.k == Expr::Global || a.k == Expr::Ptr)) {
          // A script routine sees the caller's variable (a value parameter copies it on entry). A computed
          // array is copied as before: it may lie where the callee's frame goes.
          a = tempValue(staticArrayOpen(a, Op::SA2OA), p.type);
        } else if (host && p.type && p.type->k == TK::OArray && a.t && a.t->k == TK::OArray) {
          // Host routines read an array's elements in place, which a view does not hold.
          toAnyReg(a);
          std::int32_t owned = allocMTemp();
          emit(Op::OA2DA, owned, a.r);
          freeExpr(a);
          a = tempValue(owned, p.type);
        }
        convert(a, p.type, apos);
        if (isManagedT(p.type)) {
          toStable(a);
          pending.push_back({slot, a, p.type});
        } else if (isBlock(p.type)) {
          if (a.k == Expr::Const)
            toAnyReg(a);
          Expr pa = ptrExpr(a);
          if (pa.off) {
            std::int32_t q = allocTemp();
            emit(Op::ADDP, q, pa.r, pa.off);
            pa.r = q;
            pa.off = 0;
          }
          pending.push_back({slot, pa, p.type});
        } else {
          toRegAt(a, slot);
        }
        slot += p.type->slots;
      }
      ++nargs;
      if (tok_.kind != Tok::Comma)
        break;
      next();
    }
    expect(Tok::RParen);
  }
  if (nargs < sig->params.size())
    failAt(pos, "Not enough parameters");
  if (calleeLevel > 0)
    passLink(calleeLevel, slot);
  // Managed arguments go in last, so that nothing can fail between taking their references and the call.
  for (auto& pa : pending) {
    if (isBlock(pa.t)) {
      std::int32_t q = allocTemp();
      emit(Op::ADDRR, q, pa.slot);
      emit(Op::COPYBI, q, pa.e.r, layoutOf(pa.t));
    } else if (host) {
      emit(Op::MOV, pa.slot, pa.e.r);  // a host routine borrows its arguments
    } else {
      emit(Op::MOVI, pa.slot, pa.e.r);
    }
  }
  if (!host) {
    // Record results computed for the arguments lie above the argument base, where the callee's frame goes;
    // their copies are in the argument slots by now, so they are released before the frame overwrites them.
    auto& pf = fn_->pendingFin;
    for (auto it = pf.begin(); it != pf.end();) {
      if (it->first >= argBase && it->first < kMTempBase) {
        emit(Op::FINR, it->first, it->second);
        it = pf.erase(it);
      } else {
        ++it;
      }
    }
  }
  markPos(pos);
  noteCall();
  if (callee.k == Expr::Proc)
    emit(Op::CALL, callee.proc, argBase);
  else if (host)
    emit(Op::CALLH, importOf(callee.host), argBase);
  else
    emit(Op::CALLV, procReg, argBase);
  // Host routines borrow their block arguments' references: release the copies.
  if (host)
    for (auto& pa : pending)
      if (isBlock(pa.t) && pa.t->managed)
        emit(Op::FINR, pa.slot, layoutOf(pa.t));
  for (auto& target : writeBacks) {
    Expr back = target;
    back.t = builtins().String;
    back.temp = false;
    store(target, back, pos);
  }
  fn_->tempTop = argBase - kTempBase + resSlots;
  Expr r;
  if (!sig->result) {
    r.k = Expr::Void;
    fn_->tempTop = argBase - kTempBase;
    return r;
  }
  r.k = Expr::Reg;
  r.t = sig->result;
  r.r = argBase;
  r.temp = true;
  if (isBlock(sig->result) && sig->result->managed) {
    // The references in a record result are released when the statement ends.
    fn_->pendingFin.push_back({argBase, layoutOf(sig->result)});
  }
  if (isManagedT(sig->result)) {
    std::int32_t m = allocMTemp();
    emit(Op::MOVT, m, argBase);
    fn_->tempTop = argBase - kTempBase;
    r.r = m;
  }
  return r;
}

// Pos, PosEx, Copy, Delete and Insert count in the units of the string they work on, as Delphi's overloads
// do: bytes of an AnsiString, UTF-16 units of a string. Which one applies shows only once every argument is
// known (Pos(sub, s) works on bytes when s is an AnsiString and sub is one too, or a constant), so the
// arguments are read first and converted after.
Expr CompilerImpl::stringRoutine(StrRoutine which, const HostRoutine* h, std::uint32_t pos) {
  const Builtins& B = builtins();
  const ProcSig* sig = h->sig;
  const size_t n = sig->params.size();
  const bool edit = which == StrRoutine::Delete || which == StrRoutine::Insert;
  const size_t target = which == StrRoutine::Insert ? 1 : 0;  // the var parameter of an edit
  // The result (or the target's address), then the other arguments in order.
  const std::int32_t argBase = allocTemp(static_cast<std::int32_t>(n) + 1);
  struct Arg {
    Expr e;
    std::uint32_t pos;
  };
  std::vector<Arg> args;
  next();
  while (tok_.kind != Tok::RParen) {
    if (args.size() >= n)
      failAt(tok_.pos, "Too many parameters");
    const Param& p = sig->params[args.size()];
    const bool text = p.type->k == TK::Str;
    const std::uint32_t apos = tok_.pos;
    Expr a;
    {
      Scoped<std::int32_t> append(appendReg_, -1);
      a = withWant(text ? nullptr : p.type, [&] { return expression(); });
    }
    dischargeJumps(a);
    if (which == StrRoutine::Copy && args.empty() && a.t && a.t->k == TK::DArray)
      return copyArray(a, argBase, pos);
    if (p.mode == ParamMode::Var) {
      if (!a.lvalue || a.readOnly ||
          (a.k != Expr::Reg && a.k != Expr::Global && a.k != Expr::Ptr && a.k != Expr::DElem))
        failAt(apos, "Variable expected");
      if (!a.t || (a.t->k != TK::Str && a.t->k != TK::AStr))
        typeMismatch(apos);
    } else if (a.k != Expr::Const) {
      toStable(a);  // read now, in argument order
    }
    args.push_back({a, apos});
    if (tok_.kind != Tok::Comma)
      break;
    next();
  }
  expect(Tok::RParen);
  if (args.size() < n)
    failAt(pos, "Not enough parameters");
  const auto isAnsi = [](const Expr& e) { return e.t && (e.t->k == TK::AStr || e.t->k == TK::AChar); };
  const auto isWide = [](const Expr& e) {
    return e.k != Expr::Const && e.t && (e.t->k == TK::Str || e.t->k == TK::WChar || e.t->k == TK::PChar);
  };
  bool bytes;
  if (edit)
    bytes = args[target].e.t->k == TK::AStr;
  else if (which == StrRoutine::Copy)
    bytes = args[0].e.t && args[0].e.t->k == TK::AStr;
  else
    bytes = (isAnsi(args[0].e) || isAnsi(args[1].e)) && !isWide(args[0].e) && !isWide(args[1].e);
  const Type* st = bytes ? B.AnsiString : B.String;
  for (size_t k = 0; k < n; ++k) {
    if (edit && k == target)
      continue;
    Expr& a = args[k].e;
    convert(a, sig->params[k].type->k == TK::Str ? st : sig->params[k].type, args[k].pos);
    toStable(a);
  }
  // The arguments go in last, borrowed, so that nothing runs between them and the instruction.
  std::int32_t slot = argBase + 1;
  for (size_t k = 0; k < n; ++k) {
    if (edit && k == target)
      continue;
    emit(Op::MOV, slot++, args[k].e.r);
  }
  markPos(pos);
  const auto kind = static_cast<std::int32_t>(which == StrRoutine::Insert   ? 1
                                              : which == StrRoutine::Delete ? 0
                                              : which == StrRoutine::Pos    ? 0
                                              : which == StrRoutine::PosEx  ? 1
                                                                            : 2);
  const auto count = static_cast<std::int32_t>(edit ? n - 1 : n);
  if (edit) {
    const Expr& t = args[target].e;
    addressOf(t, argBase);
    emit(bytes ? Op::STRED_A : Op::STRED_S, argBase, argBase + 1, count, kind);
    if (isShortString(t.t)) {
      // A string[n] keeps its first n characters.
      Expr at;
      at.k = Expr::Ptr;
      at.r = argBase;
      at.off = 0;
      at.t = t.t;
      at.lvalue = true;
      Expr back = at;
      back.t = B.String;
      back.lvalue = false;
      store(at, back, pos);
    }
    fn_->tempTop = argBase - kTempBase;
    Expr v;
    v.k = Expr::Void;
    return v;
  }
  if (which == StrRoutine::Copy) {
    const std::int32_t dst = allocMTemp();
    emit(bytes ? Op::STRFN_A : Op::STRFN_S, dst, argBase + 1, count, kind);
    fn_->tempTop = argBase - kTempBase;
    Expr r;
    r.k = Expr::Reg;
    r.t = st;
    r.r = dst;
    r.temp = true;
    return r;
  }
  emit(bytes ? Op::STRFN_A : Op::STRFN_S, argBase, argBase + 1, count, kind);
  fn_->tempTop = argBase - kTempBase + 1;
  return tempValue(argBase, B.Integer);
}

// A static array variable's elements for an open-array parameter, in a managed temporary (the call's frame
// cannot overwrite it, and it goes when the statement ends): op SA2OA makes a view for a script routine,
// SA2DA a copy for a host routine.
std::int32_t CompilerImpl::staticArrayOpen(Expr& a, Op op) {
  Expr p = ptrExpr(a);
  if (p.off) {
    std::int32_t q = allocTemp();
    emit(Op::ADDP, q, p.r, p.off);
    p.r = q;
  }
  std::int32_t dst = allocMTemp();
  const Type* et = a.t->elem;
  emit(op, dst, p.r, static_cast<std::int32_t>(a.t->hi - a.t->lo + 1), et->slots, layoutOf(et));
  return dst;
}

// Copy(a [, index [, count]]) of a dynamic array, after its first argument: the elements in range, in a new
// array.
Expr CompilerImpl::copyArray(Expr a, std::int32_t argBase, std::uint32_t pos) {
  const Builtins& B = builtins();
  toStable(a);
  fn_->tempTop = argBase - kTempBase;  // the string Copy's argument slots are not used
  Expr bounds[2];
  for (int k = 0; k < 2; ++k) {
    if (tok_.kind != Tok::Comma) {
      bounds[k] = makeConstInt(k == 0 ? 0 : INT32_MAX, B.Integer);
      continue;
    }
    next();
    std::uint32_t apos = tok_.pos;
    bounds[k] = withWant(B.Integer, [&] { return expression(); });
    dischargeJumps(bounds[k]);
    convert(bounds[k], B.Integer, apos);
  }
  expect(Tok::RParen);
  std::int32_t range = allocTemp(2);  // index and count side by side
  toRegAt(bounds[0], range);
  toRegAt(bounds[1], range + 1);
  std::int32_t dst = allocMTemp();
  markPos(pos);
  emit(Op::COPY_D, dst, a.r, range, a.t->elem->slots, layoutOf(a.t->elem));
  fn_->tempTop = range - kTempBase;
  freeExpr(a);
  Expr r;
  r.k = Expr::Reg;
  r.t = a.t;
  r.r = dst;
  r.temp = true;
  return r;
}

// Sqrt, Sin or Cos of one argument as one instruction. The Double instruction serves where its result is what
// a program gets either way: Sqrt of a Double, and Sin or Cos where the context wants a Double.
Expr CompilerImpl::mathCall(const MathInstr& math, std::uint32_t pos) {
  const Builtins& B = builtins();
  bool wantDouble =
      want_ && want_->k == TK::Float && (want_->bt == BaseType::Double || want_->bt == BaseType::Single);
  expect(Tok::LParen);
  std::uint32_t apos = tok_.pos;
  Expr a;
  {
    Scoped<std::int32_t> append(appendReg_, -1);
    a = withWant(B.Extended, [&] { return expression(); });
  }
  if (tok_.kind == Tok::Comma)
    failAt(tok_.pos, "Too many parameters");
  expect(Tok::RParen);
  dischargeJumps(a);
  bool doubleArg = a.t && !a.untypedFloat && a.t->k == TK::Float &&
                   (a.t->bt == BaseType::Double || a.t->bt == BaseType::Single);
  bool int32Arg = a.t && a.t->k == TK::Int && a.t->bt != BaseType::S64;
  bool dbl = (doubleArg && math.doubleByArgument) || (wantDouble && (doubleArg || int32Arg));
  const Type* t = dbl ? B.Double : B.Extended;
  convert(a, t, apos);
  toAnyReg(a);
  freeExpr(a);
  std::int32_t dst = allocTemp(t->slots);
  markPos(pos);
  setValueOp(emit(dbl ? math.onDouble : math.onExtended, dst, a.r), dst);
  return tempValue(dst, t);
}

Expr CompilerImpl::callIntrinsic(int which, std::uint32_t pos) {
  const Builtins& B = builtins();
  std::vector<Expr> args;
  auto parseArgs = [&](size_t minN, size_t maxN, const Type* want0 = nullptr) {
    if (tok_.kind != Tok::LParen) {
      if (minN > 0)
        failAt(pos, "'(' expected");
      return;
    }
    next();
    while (tok_.kind != Tok::RParen) {
      Expr e = withWant(args.empty() ? want0 : nullptr, [&] { return expression(); });
      args.push_back(e);
      if (tok_.kind != Tok::Comma)
        break;
      next();
    }
    expect(Tok::RParen);
    if (args.size() < minN)
      failAt(pos, "Not enough parameters");
    if (args.size() > maxN)
      failAt(pos, "Too many parameters");
  };
  // Length, Low and High known from the argument's type do not evaluate it: its code (an index that calls a
  // routine or fails a bounds check) is dropped, as in compiled Pascal.
  const std::int32_t argCode = pc();
  const std::int32_t tempTop = fn_ ? fn_->tempTop : 0, mtTop = fn_ ? fn_->mtTop : 0;
  auto fromType = [&](std::int64_t v, const Type* t) {
    if (fn_ && pc() > argCode) {
      rewindTo(argCode);
      fn_->tempTop = tempTop;
      fn_->mtTop = mtTop;
    }
    return makeConstInt(v, t);
  };
  switch (which) {
    case kLength: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (a.k == Expr::TypeRef && a.t->k == TK::SArray)
        return makeConstInt(a.t->hi - a.t->lo + 1, B.Integer);
      if (!a.t)
        typeMismatch(pos);
      if (a.k == Expr::Const && (a.t->isString() || a.t->isChar())) {
        convert(a, B.String, pos);
        return makeConstInt(static_cast<std::int64_t>(a.c.s.size()), B.Integer);
      }
      if (a.t->k == TK::SArray)
        return fromType(a.t->hi - a.t->lo + 1, B.Integer);
      if (a.t->isChar())
        return fromType(1, B.Integer);
      Op o = a.t->k == TK::Str                                ? Op::LEN_S
             : (a.t->k == TK::AStr || a.t->k == TK::PChar)    ? Op::LEN_A
             : (a.t->k == TK::DArray || a.t->k == TK::OArray) ? Op::LEN_D
                                                              : Op::NOP;
      if (o == Op::NOP)
        typeMismatch(pos);
      const std::int32_t src = borrowedPointer(a);
      std::int32_t dst = allocTemp();
      emit(o, dst, src);
      return tempValue(dst, B.Integer);
    }
    case kSetLength: {
      parseArgs(2, 2);
      Expr a = args[0], n = args[1];
      if (!a.lvalue || a.readOnly || !a.t)
        failAt(pos, "Variable expected");
      // An Int64 length stays whole, so one beyond 32 bits is refused at run time rather than cut.
      convert(n, n.t && n.t->bt == BaseType::S64 ? B.Int64 : B.Integer, pos);
      toAnyReg(n);
      std::int32_t p = allocTemp();
      addressOf(a, p);
      markPos(pos);
      if (a.t->k == TK::Str)
        emit(Op::SETLEN_S, p, n.r);
      else if (a.t->k == TK::AStr || a.t->k == TK::PChar)
        emit(Op::SETLEN_A, p, n.r);
      else if (a.t->k == TK::DArray)
        emit(Op::SETLEN_D, p, n.r, a.t->elem->slots, layoutOf(a.t->elem));
      else
        typeMismatch(pos);
      Expr v;
      v.k = Expr::Void;
      return v;
    }
    case kHigh:
    case kLow: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      bool hi = which == kHigh;
      const Type* t = a.t;
      if (!t)
        typeMismatch(pos);
      if (t->k == TK::SArray)
        return fromType(hi ? t->hi : t->lo, t->idx && t->idx->k != TK::Int ? t->idx : B.Integer);
      if (a.k == Expr::TypeRef && t->isOrdinal())
        return makeConstInt(hi ? t->hi : t->lo, t);
      if (t->k == TK::DArray || t->k == TK::OArray) {
        if (!hi)
          return fromType(0, B.Integer);
        const std::int32_t src = borrowedPointer(a);
        std::int32_t dst = allocTemp();
        emit(Op::LEN_D, dst, src);
        emit(Op::ADDI_I32, dst, dst, -1);
        return tempValue(dst, B.Integer);
      }
      if (t->isString()) {
        if (!hi)
          return fromType(1, B.Integer);
        if (a.k == Expr::Const) {
          convert(a, B.String, pos);
          return makeConstInt(static_cast<std::int64_t>(a.c.s.size()), B.Integer);
        }
        toAnyReg(a);
        std::int32_t dst = allocTemp();
        emit(t->k == TK::Str ? Op::LEN_S : Op::LEN_A, dst, a.r);
        return tempValue(dst, B.Integer);
      }
      if (t->isOrdinal())
        return fromType(hi ? t->hi : t->lo, t);
      typeMismatch(pos);
      return Expr();
    }
    case kInc:
    case kDec: {
      const std::int32_t callsBefore = callsSoFar();
      parseArgs(1, 2);
      Expr v = args[0];
      if (callsSoFar() != callsBefore)
        reloadElemArray(v);  // the step called a routine, which may have replaced the array
      if (!v.lvalue || v.readOnly || !v.t || !v.t->isOrdinal())
        failAt(pos, "Variable expected");
      Expr by = args.size() > 1 ? args[1] : makeConstInt(1, B.Integer);
      dischargeJumps(by);
      if (!by.t || by.t->k != TK::Int)
        typeMismatch(pos);
      const Type* vt = v.t;
      Expr cur = v;
      cur.temp = false;
      Expr val = cur;
      val.lvalue = false;
      val.t = vt->k == TK::Int ? vt : B.Int64;  // enumerations and characters step as integers
      Expr sum = binary(which == kInc ? Tok::Plus : Tok::Minus, val, by, pos);
      sum.t = sum.t->k == TK::Int ? sum.t : B.Int64;
      convert(sum, vt, pos, true);
      store(v, sum, pos);
      Expr r;
      r.k = Expr::Void;
      return r;
    }
    case kOrd: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || !a.t->isOrdinal())
        typeMismatch(pos);
      const Type* rt = a.t->bt == BaseType::S64 ? B.Int64 : a.t->bt == BaseType::U32 ? B.Cardinal : B.Integer;
      if (a.k == Expr::Const)
        return makeConstInt(a.c.i, rt);
      toAnyReg(a);
      a.t = rt;
      return a;
    }
    case kChr: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || a.t->k != TK::Int)
        typeMismatch(pos);
      if (a.k == Expr::Const) {
        Expr c = makeConstInt(static_cast<std::uint16_t>(a.c.i), B.WideChar);
        return c;
      }
      convert(a, B.WideChar, pos, true);
      return a;
    }
    case kSucc:
    case kPred: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || !a.t->isOrdinal())
        typeMismatch(pos);
      const Type* t = a.t;
      if (a.k == Expr::Const)
        return makeConstInt(a.c.i + (which == kSucc ? 1 : -1), t);
      Expr x = a;
      x.t = B.Int64;
      Expr s = binary(which == kSucc ? Tok::Plus : Tok::Minus, x, makeConstInt(1, B.Integer), pos);
      convert(s, t, pos, true);
      return s;
    }
    case kAssigned: {
      parseArgs(1, 1);
      Expr a = args[0];
      if (!a.t || !(a.t->k == TK::Proc || a.t->k == TK::DArray || a.t->k == TK::PChar || a.t->k == TK::Str ||
                    a.t->k == TK::AStr || a.t->k == TK::Class))
        typeMismatch(pos);
      toAnyReg(a);
      Expr r;
      r.k = Expr::Cmp;
      r.t = B.Boolean;
      r.cmpOp = 1;
      r.ca = a.r;
      r.cb = 0;
      r.cbImm = true;
      return r;
    }
    case kInclude:
    case kExclude: {
      parseArgs(2, 2);
      Expr s = args[0], el = args[1];
      if (!s.lvalue || s.readOnly || !s.t || s.t->k != TK::Set)
        failAt(pos, "Variable expected");
      dischargeJumps(el);
      if (!el.t || !el.t->isOrdinal())
        typeMismatch(pos);
      toAnyReg(el);
      Expr cur = s;
      cur.temp = false;
      std::int32_t r;
      if (cur.k == Expr::Reg)
        r = cur.r;
      else {
        Expr tmp = cur;
        r = allocTemp(s.t->slots);
        toRegAt(tmp, r);
      }
      emit(which == kInclude ? Op::SET_INCL : Op::SET_EXCL, r, el.r, s.t->slots);
      if (cur.k != Expr::Reg) {
        Expr val = tempValue(r, s.t);
        store(s, val, pos);
      }
      Expr v;
      v.k = Expr::Void;
      return v;
    }
    case kAbs:
    case kSqr: {
      parseArgs(1, 1,
                want_);  // the result has the argument's type, so what the context wants goes to the argument
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || !(a.t->isNumeric() || a.t->k == TK::Float))
        typeMismatch(pos);
      if (a.k == Expr::Const) {
        // A constant folds as the machine computes the same on a variable: Sqr as the product (its type
        // and wrap-around), Abs negated in the width of its type (the lowest value stays as it is).
        if (a.t->k == TK::Int && which == kSqr)
          return binary(Tok::Star, a, a, pos);
        if (a.t->k == TK::Int)
          return makeConstInt(
              a.c.i < 0 ? wrapTo(a.t, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a.c.i)))
                        : a.c.i,
              a.t);
        // Of a real literal, the result is a typed Extended (as a routine's result is), no longer a literal
        // that takes the other operand's precision: Sqr(1.0) / 1.5 divides in Extended.
        Expr r = a;
        r.c.f = which == kAbs ? std::fabs(a.c.f) : a.c.f * a.c.f;
        r.untypedFloat = false;
        return r;
      }
      if (which == kSqr) {
        // Both operands name one register: neither may free it, or converting the first operand would put
        // its result there while the second still reads the old value.
        toAnyReg(a);
        a.temp = false;
        return binary(Tok::Star, a, a, pos);
      }
      const Type* t = a.t->k == TK::Int             ? (a.t->bt == BaseType::S64 ? B.Int64 : B.Integer)
                      : a.t->bt == BaseType::Single ? B.Double
                                                    : a.t;
      if (t->k == TK::Currency)
        t = B.Extended;
      convert(a, t, pos);
      toAnyReg(a);
      std::int32_t dst = allocTemp(t->slots);
      if (t->k == TK::Int) {
        emit(Op::MOV, dst, a.r);
        std::int32_t j = jump(Op::JGE_II, dst, 0);
        emit(t->bt == BaseType::S64 ? Op::NEG_I64 : Op::NEG_I32, dst, dst);
        patch(j, pc());
      } else if (t->bt == BaseType::Double) {
        setValueOp(emit(Op::ABS_F, dst, a.r), dst);
      } else {
        setValueOp(emit(Op::ABS_E, dst, a.r), dst);
      }
      return tempValue(dst, t);
    }
    case kOdd: {
      parseArgs(1, 1);
      Expr a = args[0];
      dischargeJumps(a);
      if (!a.t || a.t->k != TK::Int)
        typeMismatch(pos);
      if (a.k == Expr::Const)
        return makeConstInt(a.c.i & 1, B.Boolean);
      toAnyReg(a);
      std::int32_t one = allocTemp(), dst = allocTemp();
      emit(Op::LOADI, one, 1);
      emit(Op::AND, dst, a.r, one);
      return tempValue(dst, B.Boolean);
    }
    case kSizeOf: {
      parseArgs(1, 1);
      const Type* t = args[0].t;
      if (!t)
        typeMismatch(pos);
      std::int64_t n;
      switch (t->bt) {
        case BaseType::U8:
        case BaseType::S8:
        case BaseType::Bool:
        case BaseType::AnsiChar:
          n = 1;
          break;
        case BaseType::U16:
        case BaseType::S16:
        case BaseType::WideChar:
          n = 2;
          break;
        case BaseType::U32:
        case BaseType::S32:
        case BaseType::Single:
        case BaseType::Enum:
          n = 4;
          break;
        case BaseType::Extended:
          n = 10;
          break;
        default:
          n = 8LL * t->slots;
          break;
      }
      return makeConstInt(n, B.Integer);
    }
    default:
      break;
  }
  failAt(pos, "Invalid intrinsic");
}

}  // namespace pse
