// Statements.

#include <optional>

#include "scripting/engine/compiler_impl.h"

namespace pse {

void CompilerImpl::store(const Expr& lhs, Expr& rhs, std::uint32_t pos) {
  const Type* t = lhs.t;
  convert(rhs, t, pos);
  dischargeJumps(rhs);
  if (isBlock(t)) {
    Expr l = lhs;
    l.temp = false;
    if (rhs.k == Expr::Const)
      toAnyReg(rhs);
    Expr lp = ptrExpr(l), rp = ptrExpr(rhs);
    if (lp.off) {
      std::int32_t q = allocTemp();
      emit(Op::ADDP, q, lp.r, lp.off);
      lp.r = q;
    }
    if (rp.off) {
      std::int32_t q = allocTemp();
      emit(Op::ADDP, q, rp.r, rp.off);
      rp.r = q;
    }
    emit(Op::COPYB, lp.r, rp.r, layoutOf(t));
    return;
  }
  bool managed = isManagedT(t);
  switch (lhs.k) {
    case Expr::Reg:
      // A value just computed into a temp is computed straight into the variable instead.
      toRegAt(rhs, lhs.r);
      return;
    case Expr::Global:
      toAnyReg(rhs);
      emit(managed ? Op::STOREGREF : t->slots == 2 ? Op::STOREG2 : Op::STOREG, lhs.off, rhs.r);
      return;
    case Expr::Ptr:
      toAnyReg(rhs);
      emit(managed ? Op::STPREF : t->slots == 2 ? Op::STP2 : Op::STP, lhs.r, lhs.off, rhs.r);
      return;
    case Expr::DElem:
      toAnyReg(rhs);
      markPos(pos);
      emit(lhs.openElem ? Op::OSTORE : Op::DSTORE, lhs.r, lhs.off, rhs.r);
      return;
    case Expr::StrElem:
      toAnyReg(rhs);
      markPos(pos);
      emit(t->k == TK::AChar ? Op::ASETC : Op::SSETC, lhs.r, lhs.off, rhs.r);
      return;
    default:
      failAt(pos, "Variable required");
  }
}

void CompilerImpl::statementList(Ident end1, Ident end2) {
  std::uint32_t lastPos = UINT32_MAX;
  for (;;) {
    if (isKw(end1) || (end2 && isKw(end2)) || tok_.kind == Tok::Eof)
      return;
    if (tok_.pos == lastPos) {
      // No progress (a token that starts no statement): step over it.
      try {
        next();
      } catch (CompileAbort&) {
        tz_->seek(tok_.pos + (tok_.len ? tok_.len : 1));
      }
      continue;
    }
    lastPos = tok_.pos;
    try {
      statement();
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors)
        throw;
      skipTo(true);
      if (isKw(end1) || (end2 && isKw(end2)) || tok_.kind == Tok::Eof)
        return;
      if (isKw(kw_.ELSE) || isKw(kw_.EXCEPT) || isKw(kw_.FINALLY) || isKw(kw_.UNTIL))
        next();
      continue;
    }
    if (tok_.kind == Tok::Semicolon) {
      next();
      continue;
    }
    if (isKw(end1) || (end2 && isKw(end2)) || tok_.kind == Tok::Eof)
      return;
    // A missing semicolon: report it and read on as if it were there.
    errorAt(prevEnd_, "Semicolon (';') expected");
    if (errorCount_ > kMaxErrors)
      throw CompileAbort();
  }
}

void CompilerImpl::statement() {
  NestGuard guard(this);
  size_t pendingBefore = fn_ ? fn_->pendingFin.size() : 0;
  size_t loopsBefore = fn_ ? fn_->loops.size() : 0, triesBefore = fn_ ? fn_->tries.size() : 0;
  size_t withsBefore = withs_.size();
  size_t elemAddrsBefore = fn_ ? fn_->elemAddrs.size() : 0;
  std::int32_t callsBefore = callsSoFar();
  try {
    statementInner();
  } catch (...) {
    // A statement that failed to compile leaves no loop, try or with behind.
    if (fn_) {
      if (fn_->loops.size() > loopsBefore)
        fn_->loops.resize(loopsBefore);
      if (fn_->tries.size() > triesBefore)
        fn_->tries.resize(triesBefore);
      if (fn_->pendingFin.size() > pendingBefore)
        fn_->pendingFin.resize(pendingBefore);
      if (fn_->elemAddrs.size() > elemAddrsBefore)
        fn_->elemAddrs.resize(elemAddrsBefore);
    }
    if (withs_.size() > withsBefore)
      withs_.resize(withsBefore);
    throw;
  }
  if (fn_ && fn_->pendingFin.size() > pendingBefore) {
    // The statement's temps are free again by now: finalise the result blocks in place.
    for (size_t i = pendingBefore; i < fn_->pendingFin.size(); ++i)
      emit(Op::FINR, fn_->pendingFin[i].first, fn_->pendingFin[i].second);
    fn_->pendingFin.resize(pendingBefore);
  }
  if (fn_) {
    if (fn_->elemAddrs.size() > elemAddrsBefore)
      pinElements(elemAddrsBefore);
    // The calls of this statement come after what an enclosing statement computed for itself (a loop's
    // condition), but that is no longer in use by then.
    fn_->calls = callsBefore;
  }
}

void CompilerImpl::forgetFreeTemps() {
  auto& unread = fn_->unreadTemps;
  for (auto it = unread.begin(); it != unread.end();) {
    std::int32_t r = it->first;
    bool free = r >= kMTempBase ? r >= kMTempBase + fn_->mtTop : r >= kTempBase + fn_->tempTop;
    it = free ? unread.erase(it) : std::next(it);
  }
}

void CompilerImpl::statementInner() {
  if (fn_) {
    // Temps live for one statement.
    std::int32_t saveTop = fn_->tempTop, saveMt = fn_->mtTop;
    struct Restore {
      CompilerImpl* c;
      std::int32_t t, m;
      ~Restore() {
        if (c->fn_) {
          c->fn_->tempTop = t;
          c->fn_->mtTop = m;
        }
      }
    } restore{this, saveTop, saveMt};
    lastValuePc_ = -1;
    // Temps above the tops are free when a statement starts: a value left unread there (a discarded result, a
    // Boolean's unused path) is dead, not overwritten too early. Enclosing statements' temps stay tracked.
    forgetFreeTemps();
    lastValuePc_ = -1;
    if (tok_.kind == Tok::Semicolon || isKw(kw_.END) || isKw(kw_.UNTIL) || isKw(kw_.ELSE) ||
        isKw(kw_.EXCEPT) || isKw(kw_.FINALLY)) {
      markPos(tok_.pos);
      markLine();
      return;
    }
    if (isKw(kw_.BEGIN))
      return compound();
    markPos(tok_.pos);
    markLine();
    if (tok_.kind == Tok::Identifier) {
      if (isKw(kw_.IF))
        return ifStatement();
      if (isKw(kw_.WHILE))
        return whileStatement();
      if (isKw(kw_.REPEAT))
        return repeatStatement();
      if (isKw(kw_.FOR))
        return forStatement();
      if (isKw(kw_.CASE))
        return caseStatement();
      if (isKw(kw_.WITH))
        return withStatement();
      if (isKw(kw_.TRY))
        return tryStatement();
      if (isKw(kw_.RAISE))
        return raiseStatement();
      if (isKw(kw_.GOTO))
        error("'goto' is not supported");
      Sym* s = lookup(id_);
      if (s && s->k == Sym::Intrinsic && s->intrinsic == kExit)
        return exitStatement();
      if (s && s->k == Sym::Intrinsic && s->intrinsic == kBreak)
        return breakContinue(true);
      if (s && s->k == Sym::Intrinsic && s->intrinsic == kContinue)
        return breakContinue(false);
      return assignmentOrCall();
    }
    error("Statement expected");
  }
  error("Statement expected");
}

void CompilerImpl::compound() {
  next();
  statementList(kw_.END);
  expectKw(kw_.END, "end");
}

void CompilerImpl::assignmentOrCall() {
  std::uint32_t pos = tok_.pos;
  Expr lhs;
  {
    Scoped<bool> lvalue(lvalueCtx_, true);
    lhs = withWant(nullptr, [&] { return designator(); });
  }
  if (lhs.k == Expr::Prop && tok_.kind == Tok::Assign) {
    next();
    std::uint32_t rpos = tok_.pos;
    Expr rhs = withWant(lhs.t, [&] { return expression(); });
    writeProperty(lhs, rhs, rpos);
    return;
  }
  if (lhs.k == Expr::Prop)
    lhs = readProperty(lhs, pos);
  if (tok_.kind == Tok::Assign) {
    next();
    if (!lhs.lvalue || lhs.readOnly)
      failAt(pos, "Variable required");
    std::uint32_t rpos = tok_.pos;
    const std::int32_t callsBefore = callsSoFar();
    Expr rhs;
    {
      bool str = lhs.t && lhs.t->k == TK::Str && !isShortString(lhs.t);
      Scoped<std::int32_t> appendReg(pendingAppendReg_, str && lhs.k == Expr::Reg ? lhs.r : -1);
      Scoped<std::int32_t> appendGlobal(pendingAppendGlobal_, str && lhs.k == Expr::Global ? lhs.off : -1);
      rhs = withWant(lhs.t, [&] { return expression(); });
    }
    if (rhs.k == Expr::Reg && rhs.r == lhs.r && lhs.k == Expr::Reg && rhs.tl.empty() && rhs.fl.empty())
      return;  // appended in place (or assigned to itself)
    if (rhs.k == Expr::Global && lhs.k == Expr::Global && rhs.off == lhs.off && rhs.t == lhs.t &&
        rhs.t->k == TK::Str && rhs.tl.empty() && rhs.fl.empty())
      return;  // appended in place (or assigned to itself)
    if (lhs.k == Expr::DElem || lhs.k == Expr::StrElem) {
      // A failing element store reports the element, not the value.
      convert(rhs, lhs.t, rpos);
      if (lhs.k == Expr::DElem && lhs.arrFrom && callsSoFar() != callsBefore) {
        // The right side called a routine, which may have resized or dropped the array: store into the
        // array the variable holds now (its pointer, if any, is an element address kept valid).
        toAnyReg(rhs);
        reloadElemArray(lhs);
      }
      store(lhs, rhs, pos);
      return;
    }
    store(lhs, rhs, rpos);
    return;
  }
  // A procedure call (a function's result is dropped), or a call through a procedural variable.
  if (lhs.k == Expr::Void)
    return;
  if (lhs.t && lhs.t->k == TK::Proc && (lhs.k == Expr::Reg || lhs.k == Expr::Global || lhs.k == Expr::Ptr)) {
    callRoutine(lhs);
    return;
  }
  if (lhs.k == Expr::Reg && lhs.temp) {  // function result
    dropValue(lhs);
    return;
  }
  failAt(pos, "Statement expected");
}

// The condition of an if, while or repeat: a Boolean, or a variant read as one.
void CompilerImpl::condition(Expr& c, std::uint32_t pos) {
  if (c.t && c.t->k == TK::Variant)
    convert(c, builtins().Boolean, pos);
  else if (!c.t || c.t->k != TK::Bool)
    typeMismatch(pos);
}

void CompilerImpl::ifStatement() {
  next();
  std::uint32_t pos = tok_.pos;
  Expr c = expression();
  condition(c, pos);
  goIfTrue(c);
  expectKw(kw_.THEN, "then");
  std::vector<std::int32_t> fl = c.fl;
  if (!isKw(kw_.ELSE))
    statement();
  if (isKw(kw_.ELSE)) {
    next();
    std::int32_t j = jump(Op::JMP);
    patchHere(fl);
    statement();
    patch(j, pc());
  } else {
    patchHere(fl);
  }
}

void CompilerImpl::whileStatement() {
  next();
  std::int32_t top = pc();
  std::uint32_t pos = tok_.pos;
  Expr c = expression();
  condition(c, pos);
  goIfTrue(c);
  std::vector<std::int32_t> exitL = c.fl;
  expectKw(kw_.DO, "do");
  fn_->loops.push_back({});
  fn_->loops.back().tryDepth = static_cast<int>(fn_->tries.size());
  statement();
  Loop loop = std::move(fn_->loops.back());
  fn_->loops.pop_back();
  patchList(loop.continues, top);
  std::int32_t j = jump(Op::JMP);
  patch(j, top);
  patchHere(exitL);
  patchHere(loop.breaks);
}

void CompilerImpl::repeatStatement() {
  next();
  std::int32_t top = pc();
  fn_->loops.push_back({});
  fn_->loops.back().tryDepth = static_cast<int>(fn_->tries.size());
  statementList(kw_.UNTIL);
  expectKw(kw_.UNTIL, "until");
  if (fn_)
    forgetFreeTemps();
  Loop loop = std::move(fn_->loops.back());
  fn_->loops.pop_back();
  patchHere(loop.continues);
  std::uint32_t pos = tok_.pos;
  Expr c = expression();
  condition(c, pos);
  goIfTrue(c);
  patchList(c.fl, top);
  patchHere(loop.breaks);
}

void CompilerImpl::forStatement() {
  next();
  std::uint32_t vpos = tok_.pos;
  Expr v = designator();
  if (!v.lvalue || v.readOnly || !v.t || !v.t->isOrdinal() || (v.k != Expr::Reg && v.k != Expr::Global)) {
    failAt(vpos, "Invalid for-loop variable");
  }
  expect(Tok::Assign);
  std::uint32_t pos = tok_.pos;
  Expr a = expression();
  bool down = false;
  if (isKw(kw_.DOWNTO))
    down = true;
  else if (!isKw(kw_.TO))
    error("'to' expected");
  next();
  Expr b = expression();
  expectKw(kw_.DO, "do");
  const Type* vt = v.t;
  Expr av = a;
  convert(av, vt, pos);
  dischargeJumps(b);
  if (b.t && b.t->k == TK::Variant)
    convert(b, vt, pos);
  if (!b.t || !b.t->isOrdinal())
    typeMismatch(pos);
  // The counter lives in a register; a global loop variable is written from it at every turn.
  std::int32_t ctr;
  if (v.k == Expr::Reg) {
    ctr = v.r;
    toRegAt(av, ctr);
  } else {
    ctr = allocTemp();
    toRegAt(av, ctr);
  }
  Expr lim = b;
  bool limImm = lim.k == Expr::Const && lim.c.i >= INT32_MIN && lim.c.i <= INT32_MAX;
  std::int32_t limReg = 0, limVal = 0;
  if (limImm)
    limVal = static_cast<std::int32_t>(lim.c.i);
  else {
    limReg = allocTemp();
    toRegAt(lim, limReg);
  }
  std::vector<std::int32_t> exitL;
  if (limImm)
    exitL.push_back(jump(down ? Op::JLT_II : Op::JGT_II, ctr, limVal));
  else
    exitL.push_back(jump(down ? Op::JLT_I : Op::JGT_I, ctr, limReg));
  std::int32_t body = pc();
  if (v.k == Expr::Global)
    emit(Op::STOREG, v.off, ctr);
  fn_->loops.push_back({});
  fn_->loops.back().tryDepth = static_cast<int>(fn_->tries.size());
  statement();
  Loop loop = std::move(fn_->loops.back());
  fn_->loops.pop_back();
  patchHere(loop.continues);
  // One instruction ends each turn: compare with the limit, step, jump back.
  if (limImm)
    emit(down ? Op::FORDNI : Op::FORUPI, ctr, limVal, body);
  else
    emit(down ? Op::FORDN : Op::FORUP, ctr, limReg, body);
  patchHere(exitL);
  patchHere(loop.breaks);
}

void CompilerImpl::caseStatement() {
  const Builtins& B = builtins();
  next();
  std::uint32_t pos = tok_.pos;
  Expr sel = expression();
  dischargeJumps(sel);
  if (!sel.t || !(sel.t->isOrdinal() || sel.t->isString()))
    typeMismatch(pos);
  bool isStr = sel.t->isString();
  // A constant selector of one character ('x' + '') is a string to the labels that are strings.
  const bool constChar = sel.k == Expr::Const && sel.t->isChar();
  const std::int64_t constCharValue = sel.c.i;
  if (isStr) {
    convert(sel, sel.t->k == TK::Str ? B.String : B.AnsiString, pos);
    toStable(sel);
  } else {
    toAnyReg(sel);
  }
  std::int32_t selReg = sel.r;
  expectKw(kw_.OF, "of");
  std::vector<std::int32_t> endL;
  while (!isKw(kw_.ELSE) && !isKw(kw_.END)) {
    std::vector<std::int32_t> hit;
    for (;;) {
      std::uint32_t lpos = tok_.pos;
      const Type* lt = nullptr;
      ConstVal lo = constExpr(lt);
      Expr le;
      le.k = Expr::Const;
      le.t = lt;
      le.c = lo;
      if (tok_.kind == Tok::DotDot) {
        next();
        const Type* ht = nullptr;
        ConstVal hi = constExpr(ht);
        if (isStr || !lt->isOrdinal() || !ht->isOrdinal())
          typeMismatch(lpos);
        std::int32_t skip = -1;
        if (lo.i >= INT32_MIN && lo.i <= INT32_MAX && hi.i >= INT32_MIN && hi.i <= INT32_MAX) {
          skip = jump(Op::JLT_II, selReg, static_cast<std::int32_t>(lo.i));
          hit.push_back(jump(Op::JLE_II, selReg, static_cast<std::int32_t>(hi.i)));
          patch(skip, pc());
        } else {
          // Bounds an Int64 selector needs beyond the immediates' range are compared from registers.
          Expr he;
          he.k = Expr::Const;
          he.t = ht;
          he.c = hi;
          std::int32_t kl = allocTemp(), kh = allocTemp();
          loadConst(le, kl);
          loadConst(he, kh);
          skip = jump(Op::JLT_I, selReg, kl);
          hit.push_back(jump(Op::JLE_I, selReg, kh));
          patch(skip, pc());
        }
      } else if (isStr) {
        if (!(lt->isString() || lt->isChar()))
          typeMismatch(lpos);
        Expr s = sel;
        s.temp = false;
        Expr c = compare(Tok::Equal, s, le, lpos);
        goIfFalse(c);
        for (auto x : c.tl)
          hit.push_back(x);
      } else if (constChar && lt->isString()) {
        if (lo.s.size() == 1 && lo.s[0] == static_cast<char16_t>(constCharValue))
          hit.push_back(jump(Op::JMP));
      } else {
        if (!lt->isOrdinal() || (lt->k != sel.t->k && !(lt->isChar() && sel.t->isChar())))
          typeMismatch(lpos);
        if (lo.i >= INT32_MIN && lo.i <= INT32_MAX)
          hit.push_back(jump(Op::JEQ_II, selReg, static_cast<std::int32_t>(lo.i)));
        else {
          std::int32_t k = allocTemp();
          loadConst(le, k);
          hit.push_back(jump(Op::JEQ_I, selReg, k));
        }
      }
      if (tok_.kind != Tok::Comma)
        break;
      next();
    }
    expect(Tok::Colon);
    std::int32_t skipBranch = jump(Op::JMP);
    patchHere(hit);
    statement();
    endL.push_back(jump(Op::JMP));
    patch(skipBranch, pc());
    if (tok_.kind == Tok::Semicolon)
      next();
    else if (!isKw(kw_.ELSE) && !isKw(kw_.END))
      error("Semicolon (';') expected");
  }
  if (isKw(kw_.ELSE)) {
    next();
    statementList(kw_.END);
  }
  expectKw(kw_.END, "end");
  patchHere(endL);
}

void CompilerImpl::withStatement() {
  next();
  size_t before = withs_.size();
  for (;;) {
    std::uint32_t pos = tok_.pos;
    size_t sites = fn_ ? fn_->elemAddrs.size() : 0;
    Expr e = designator();
    // A record inside a dynamic array is used through its address for the whole body.
    if (fn_)
      for (size_t i = sites; i < fn_->elemAddrs.size(); ++i)
        fn_->elemAddrs[i].force = true;
    if (e.t && e.t->k == TK::Class && e.k != Expr::TypeRef) {
      // The object is held in a register of its own for the whole statement.
      std::int32_t r = allocMTemp();
      toRegAt(e, r);
      e.k = Expr::Reg;
      e.r = r;
      e.temp = false;
      withs_.push_back({e.t, e});
      if (tok_.kind != Tok::Comma)
        break;
      next();
      continue;
    }
    if (!e.t || e.t->k != TK::Record || (e.k != Expr::Reg && e.k != Expr::Global && e.k != Expr::Ptr)) {
      withs_.resize(before);
      failAt(pos, "Record expected");
    }
    if (e.k == Expr::Ptr && e.temp) {
      // The address must survive the statement: keep it in a register of its own.
      std::int32_t p = allocTemp();
      emit(Op::ADDP, p, e.r, e.off);
      e.r = p;
      e.off = 0;
    }
    e.temp = false;
    withs_.push_back({e.t, e});
    if (tok_.kind != Tok::Comma)
      break;
    next();
  }
  expectKw(kw_.DO, "do");
  try {
    statement();
  } catch (...) {
    withs_.resize(before);
    throw;
  }
  withs_.resize(before);
}

void CompilerImpl::tryStatement() {
  next();
  std::int32_t act = allocTemp();
  emit(Op::LOADI, act, 0);
  std::int32_t tryAt = emit(Op::TRY, -1, act);
  fn_->tries.push_back({});
  TryCtx* ctx = &fn_->tries.back();
  ctx->finally = false;
  ctx->actReg = act;
  statementList(kw_.EXCEPT, kw_.FINALLY);
  ctx = &fn_->tries.back();
  if (isKw(kw_.FINALLY)) {
    ctx->finally = true;
    mod_.code[static_cast<size_t>(tryAt) + 2] = act;
    next();
    emit(Op::ENDTRY);
    patch(tryAt + 1, pc());
    for (const auto& p : ctx->pending)
      patch(p.jumpAt, pc());
    ctx->inHandler = true;
    statementList(kw_.END);
    expectKw(kw_.END, "end");
    emit(Op::ENDFIN, act);
    TryCtx done = std::move(fn_->tries.back());
    fn_->tries.pop_back();
    // Exits that passed through this finally block go on to their targets.
    for (const auto& p : done.pending) {
      std::int32_t skip = jump(Op::JNE_II, act, p.code);
      emit(Op::LOADI, act, 0);
      leave(p.kind, p.loop, static_cast<int>(fn_->tries.size()));
      patch(skip, pc());
    }
    return;
  }
  expectKw(kw_.EXCEPT, "except");
  // An except handler: the act register is marked -1 so the run time knows the kind.
  mod_.code[static_cast<size_t>(tryAt) + 2] = -1;
  emit(Op::ENDTRY);
  std::int32_t over = jump(Op::JMP);
  patch(tryAt + 1, pc());
  ctx->inHandler = true;
  if (isKw(kw_.ON)) {
    // on [E:] EClass do statement; ... [else statements] end: the first clause whose class matches runs; with
    // none and no else part the exception goes on.
    std::vector<std::int32_t> done;
    while (isKw(kw_.ON)) {
      next();
      std::string first, cname;
      std::uint32_t fpos = tok_.pos;
      Ident a = expectIdent(&first);
      Ident varId = nullptr, clsId = a;
      std::uint32_t cpos = fpos;
      if (tok_.kind == Tok::Colon) {
        next();
        varId = a;
        cpos = tok_.pos;
        clsId = expectIdent(&cname);
      } else {
        cname = first;
      }
      Sym* cs = lookup(clsId);
      if (!cs || cs->k != Sym::TypeS || !cs->type->isClass())
        failAt(cpos, "Class type expected");
      const Type* ct = cs->type;
      expectKw(kw_.DO, "do");
      std::int32_t t = allocTemp();
      emit(Op::EXCIS, t, classRef(ct->cls));
      std::int32_t skip = jump(Op::JF, t);
      auto& scope = locals_ ? *locals_ : globals_;
      std::optional<Sym> hidden;
      std::int32_t varSlot = -1;
      if (varId) {
        varSlot = fn_->L;
        fn_->L += 1;
        addManaged(varSlot, ct);
        emit(Op::EXCOBJ, varSlot);
        auto it = scope.find(varId);
        if (it != scope.end()) {
          hidden = it->second;
          scope.erase(it);
        }
        Sym v;
        v.k = Sym::Var;
        v.name = first;
        v.type = ct;
        v.slot = varSlot;
        v.readOnly = true;
        scope.emplace(varId, v);
      }
      try {
        statement();
      } catch (...) {
        if (varId) {
          scope.erase(varId);
          if (hidden)
            scope.emplace(varId, *hidden);
        }
        throw;
      }
      if (varId) {
        scope.erase(varId);
        if (hidden)
          scope.emplace(varId, *hidden);
        emit(Op::CLR, varSlot);
      }
      done.push_back(jump(Op::JMP));
      patch(skip, pc());
      if (tok_.kind == Tok::Semicolon)
        next();
    }
    if (isKw(kw_.ELSE)) {
      next();
      statementList(kw_.END);
      done.push_back(jump(Op::JMP));
    } else {
      emit(Op::RERAISE);
    }
    expectKw(kw_.END, "end");
    patchHere(done);
  } else {
    statementList(kw_.END);
    expectKw(kw_.END, "end");
  }
  emit(Op::ENDEXC);
  TryCtx done = std::move(fn_->tries.back());
  fn_->tries.pop_back();
  // Exits from the protected part left the handler already; they go on to their targets from here.
  if (!done.pending.empty()) {
    std::int32_t over2 = jump(Op::JMP);
    for (const auto& p : done.pending) {
      patch(p.jumpAt, pc());
      leave(p.kind, p.loop, static_cast<int>(fn_->tries.size()));
    }
    patch(over2, pc());
  }
  patch(over, pc());
}

// Leaves try blocks from the innermost down to (not including) index fromTry... then jumps to the target.
void CompilerImpl::leave(int kind, int loop, int fromTry) {
  if (kind != 0 && (loop < 0 || static_cast<size_t>(loop) >= fn_->loops.size()))
    return;  // after an error
  if (fromTry > static_cast<int>(fn_->tries.size()))
    fromTry = static_cast<int>(fn_->tries.size());
  int downTo = kind == 0 ? 0 : fn_->loops[static_cast<size_t>(loop)].tryDepth;
  for (int i = fromTry - 1; i >= downTo; --i) {
    TryCtx& t = fn_->tries[static_cast<size_t>(i)];
    if (t.inHandler && !t.finally) {
      emit(Op::ENDEXC);
      continue;
    }
    if (t.inHandler && t.finally)
      continue;
    // The protected part of a try whose kind is not known yet: leave it, run a finally block if it turns out
    // to have one, and resume this exit afterwards.
    std::int32_t code = t.nextCode++;
    emit(Op::LOADI, t.actReg, code);
    emit(Op::ENDTRY);
    std::int32_t at = jump(Op::JMP);
    t.pending.push_back({code, kind, loop, at});
    return;
  }
  if (kind == 0)
    fn_->exitJumps.push_back(jump(Op::JMP));
  else if (kind == 1)
    fn_->loops[static_cast<size_t>(loop)].breaks.push_back(jump(Op::JMP));
  else
    fn_->loops[static_cast<size_t>(loop)].continues.push_back(jump(Op::JMP));
}

void CompilerImpl::raiseStatement() {
  std::uint32_t pos = tok_.pos;
  next();
  if (tok_.kind == Tok::Semicolon || isKw(kw_.END) || isKw(kw_.ELSE) || isKw(kw_.UNTIL)) {
    markPos(pos);
    emit(Op::RERAISE);
    return;
  }
  // raise EClass.Create(...): the object is the exception.
  std::uint32_t epos = tok_.pos;
  Expr obj = expression();
  dischargeJumps(obj);
  if (!obj.t || obj.t->k != TK::Class)
    failAt(epos, "Exception object expected");
  toAnyReg(obj);
  markPos(pos);
  emit(Op::RAISEOBJ, obj.r);
}

void CompilerImpl::exitStatement() {
  std::uint32_t pos = tok_.pos;
  next();
  if (tok_.kind == Tok::LParen) {
    next();
    if (!fn_->result)
      error("Procedures cannot return a value");
    Expr v = expression();
    expect(Tok::RParen);
    Expr r;
    r.k = Expr::Reg;
    r.t = fn_->result;
    r.r = fn_->resultSlot;
    r.lvalue = true;
    store(r, v, pos);
  }
  leave(0, 0, static_cast<int>(fn_->tries.size()));
}

void CompilerImpl::breakContinue(bool isBreak) {
  std::uint32_t pos = tok_.pos;
  next();
  if (fn_->loops.empty())
    failAt(pos, isBreak ? "'break' outside of a loop" : "'continue' outside of a loop");
  leave(isBreak ? 1 : 2, static_cast<int>(fn_->loops.size()) - 1, static_cast<int>(fn_->tries.size()));
}

}  // namespace pse
