// Declarations: constants, types, variables, uses clauses and routines with their bodies.

#include <algorithm>

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/value.h"

namespace pse {

// There is no separate grammar for constants: an ordinary expression is parsed and must come out
// as a constant. t is set only on success, and the error points at the start of the expression.
ConstVal CompilerImpl::constExpr(const Type*& t) {
  std::uint32_t pos = tok_.pos;
  Expr e = expression();
  if (e.k != Expr::Const)
    failAt(pos, "Constant expression expected");
  t = e.t;
  return e.c;
}

namespace {

// A string constant as a variable of type t holds it: a string[n] keeps n characters.
std::u16string fitString(const Type* t, const std::u16string& s) {
  // For these types hi is the capacity: 'abcde' for a string[3] becomes 'abc'. The count is in
  // UTF-16 units.
  if (isShortString(t) && s.size() > static_cast<size_t>(t->hi))
    return s.substr(0, static_cast<size_t>(t->hi));
  return s;
}

}  // namespace

// Accepts any ordinal type. A caller that has to tell those types apart passes tp to receive the
// type; others leave it null.
std::int64_t CompilerImpl::constInt(const Type** tp) {
  const Type* t = nullptr;
  std::uint32_t pos = tok_.pos;
  ConstVal v = constExpr(t);
  if (!t->isOrdinal())
    failAt(pos, "Ordinal constant expected");
  if (tp)
    *tp = t;
  return v.i;
}

// Parses a heading from the name, or from the parameter list when name is null, up to the result
// type. The semicolon after it is left to the caller, and parseRoutine depends on that when it
// cuts out the declaration text.
std::unique_ptr<ProcSig> CompilerImpl::parseParams(bool isFunction, std::string* name,
                                                   std::uint32_t* namePos) {
  auto sig = std::make_unique<ProcSig>();
  if (name) {
    if (namePos)
      *namePos = tok_.pos;
    expectIdent(name);
  }
  if (tok_.kind == Tok::LParen) {
    next();
    while (tok_.kind != Tok::RParen) {
      ParamMode mode = ParamMode::Value;
      if (isKw(kw_.VAR)) {
        mode = ParamMode::Var;
        next();
      } else if (isKw(kw_.CONST)) {
        mode = ParamMode::Const;
        next();
      } else if (isKw(kw_.OUT)) {
        mode = ParamMode::Out;
        next();
      }
      // The names of a group are collected first because mode and type apply to all of them: "var
      // a, b: Integer" gives two Var parameters of type Integer.
      std::vector<std::pair<Ident, std::string>> ids;
      for (;;) {
        std::string spelled;
        Ident id = expectIdent(&spelled);
        ids.push_back({id, spelled});
        if (tok_.kind != Tok::Comma)
          break;
        next();
      }
      const Type* t = nullptr;
      if (tok_.kind == Tok::Colon) {
        next();
        if (isKw(kw_.ARRAY)) {
          next();
          expectKw(kw_.OF, "of");
          if (isKw(kw_.CONST)) {
            next();
            t = builtins().ArrayOfConst;
          } else {
            const Type* elem = parseTypeName();
            // Every such group makes a new Type object. Two headings that read the same therefore
            // hold different pointers, and parseRoutine compares them with sameType.
            Type* oa = newType(TK::OArray);
            oa->bt = BaseType::OpenArray;
            oa->elem = elem;
            oa->managed = true;
            t = oa;
          }
        } else {
          t = parseTypeName();
        }
      } else if (mode == ParamMode::Value) {
        error("':' expected");
      } else {
        error("Untyped parameters are not supported");
      }
      for (auto& [id, sp] : ids)
        sig->params.push_back({id, sp, mode, t});
      if (tok_.kind == Tok::Semicolon)
        next();
      else if (tok_.kind != Tok::RParen)
        error("')' expected");
    }
    next();
  }
  if (isFunction) {
    expect(Tok::Colon);
    sig->result = parseTypeName();
  }
  return sig;
}

void CompilerImpl::parseConstSection(bool global) {
  next();
  // A section has no closing word; it ends at the first token that is not a free identifier, such
  // as begin or var. Each declaration has its own try block, so an error in one does not lose the
  // others.
  while (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    try {
      std::string spelled;
      std::uint32_t pos = tok_.pos;
      Ident id = expectIdent(&spelled);
      if (tok_.kind == Tok::Colon) {  // typed constant: an initialised variable
        next();
        const Type* t = parseType();
        expect(Tok::Equal);
        std::uint32_t vpos = tok_.pos;
        const Type* vt = nullptr;
        ConstVal v = constExpr(vt);
        // The value is wrapped as an expression so that the assignment rules of assignable also
        // decide what may initialise the constant.
        Expr ce;
        ce.k = Expr::Const;
        ce.t = vt;
        ce.c = v;
        if (!assignable(t, ce))
          errorAt(vpos, "Type mismatch");
        Sym s;
        s.k = Sym::Var;
        s.name = spelled;
        s.type = t;
        if (global || !fn_) {
          s.global = true;
          s.slot = newGlobal(t);
          // The fields are slot, kind and index. Kind picks the pool that index refers to: 0 for
          // raw 64-bit values, 1 for Extended values, 2 for UTF-16 strings and 3 for strings
          // stored as UTF-8 bytes.
          GlobalInit gi{s.slot, 0, 0};
          if (t->k == TK::Str || t->k == TK::Variant) {
            gi.kind = 2;
            gi.index = strIdx(fitString(t, vt->isString() || vt->isChar() ? v.s : u""));
          } else if (t->k == TK::AStr || t->k == TK::PChar) {
            gi.kind = 3;
            gi.index = ansiIdx(utf16ToUtf8(v.s));
          } else if (t->k == TK::Float && t->bt == BaseType::Extended) {
            // Extended has a pool of its own, so it must be tested before the general Float case.
            // An integer constant keeps its value in v.i and is converted: 3 becomes 3.0.
            gi.kind = 1;
            gi.index = constExt(vt->isFloat() ? v.f : static_cast<long double>(v.i));
          } else if (t->k == TK::Float) {
            long double f = vt->isFloat() ? v.f : static_cast<long double>(v.i);
            // The raw pool holds bit patterns, so the value is first narrowed to the variable's
            // own format. The pattern of a Double would be wrong in a Single.
            gi.index = constIdx(t->bt == BaseType::Single ? bitsOf(static_cast<float>(f))
                                                          : bitsOf(static_cast<double>(f)));
          } else if (t->k == TK::Currency) {
            long double f = vt->isFloat() ? v.f : static_cast<long double>(v.i);
            std::int64_t units = 0;
            if (!CurrencyUnits(f, units))
              errorAt(vpos, "Constant out of range");
            gi.index = constIdx(static_cast<std::uint64_t>(units));
          } else if (t->isOrdinal())
            gi.index = constIdx(static_cast<std::uint64_t>(wrapTo(t, v.i)));
          else if (t->k == TK::Set) {
            // A set of more than 64 elements takes a slot for each 64 of them.
            for (std::int32_t k = 1; k < t->slots && k < 4; ++k)
              mod_.globalInits.push_back(GlobalInit{s.slot + k, 0, constIdx(v.set[k])});
            // Word 0 goes through gi, and the loop above has already queued the others for the
            // slots behind it. A set with four slots, up to 256 elements, gets four entries in
            // all.
            gi.index = constIdx(v.set[0]);
          } else
            errorAt(vpos, "Typed constants of this type are not supported");
          if (t->k == TK::Variant)
            errorAt(vpos, "Typed constants of this type are not supported");
          mod_.globalInits.push_back(gi);
        } else {
          errorAt(pos, "Local typed constants are not supported");
        }
        declare(id, std::move(s), pos);
      } else {
        expect(Tok::Equal);
        const Type* t = nullptr;
        // A constant without a type takes no storage: its value and type live in the symbol. The
        // name is declared only after the value is parsed, so the expression cannot refer to the
        // constant being declared.
        ConstVal v = constExpr(t);
        Sym s;
        s.k = Sym::Const;
        s.name = spelled;
        s.type = t;
        s.cv = v;
        declare(id, std::move(s), pos);
      }
      expect(Tok::Semicolon);
    } catch (CompileAbort&) {
      // Beyond the error limit the abort is passed on to end the compilation. Below it, parsing
      // goes on from the place skipTo finds.
      if (errorCount_ > kMaxErrors)
        throw;
      skipTo(false);
    }
  }
}

void CompilerImpl::parseTypeSection() {
  next();
  while (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    try {
      std::string spelled;
      std::uint32_t pos = tok_.pos;
      Ident id = expectIdent(&spelled);
      expect(Tok::Equal);
      if (isKw(kw_.TYPE))
        next();  // "type X = type Y": a distinct copy is not needed here
      if (isKw(kw_.CLASS))
        error("Classes are not supported in scripts");
      std::uint32_t seq = ++declSeq_;  // the type before the enumeration's names it declares
      const Type* t = parseType(spelled);
      Sym s;
      s.seq = seq;
      s.k = Sym::TypeS;
      s.name = spelled;
      s.type = t;
      declare(id, std::move(s), pos);
      expect(Tok::Semicolon);
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors)
        throw;
      skipTo(false);
    }
  }
}

// Globals get a slot in the module and an entry in mod_.globals; locals get slots in the current
// routine's frame. Outside any routine a variable is global whatever the argument says.
void CompilerImpl::parseVarSection(bool global) {
  next();
  while (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    try {
      // Each name keeps its own position, so a message about one name in a list points at that
      // name.
      std::vector<std::tuple<Ident, std::string, std::uint32_t>> ids;
      for (;;) {
        std::string spelled;
        std::uint32_t pos = tok_.pos;
        Ident id = expectIdent(&spelled);
        ids.push_back({id, spelled, pos});
        if (tok_.kind != Tok::Comma)
          break;
        next();
      }
      expect(Tok::Colon);
      const Type* t = parseType();
      if (t->k == TK::OArray)
        error("Open arrays are allowed only as parameters");
      // Only a flag: -1 means no initial value and 0 means one was given. The value itself is in
      // iv and its type in ivt.
      std::int32_t initIdx = -1;
      ConstVal iv;
      const Type* ivt = nullptr;
      if (tok_.kind == Tok::Equal) {
        next();
        std::uint32_t vpos = tok_.pos;
        iv = constExpr(ivt);
        Expr ce;
        ce.k = Expr::Const;
        ce.t = ivt;
        ce.c = iv;
        // An initial value is accepted for a single name only, so "a, b: Integer = 1" is reported
        // here as well.
        if (!assignable(t, ce) || ids.size() != 1)
          errorAt(vpos, "Type mismatch");
        initIdx = 0;
      }
      for (auto& [id, sp, pos] : ids) {
        Sym s;
        s.k = Sym::Var;
        s.name = sp;
        s.type = t;
        if (global || !fn_) {
          s.global = true;
          s.slot = newGlobal(t);
          GlobalInfo gi;
          gi.name = sp;
          gi.slot = s.slot;
          gi.type = t->bt;
          gi.slots = t->slots;
          gi.typeName = typeDisplayName(t);
          // This entry records the variable's name and type in the module. Typed constants get a
          // global slot too, but no such entry.
          mod_.globals.push_back(gi);
          if (initIdx >= 0) {
            GlobalInit g{s.slot, 0, 0};
            if (t->k == TK::Str) {
              g.kind = 2;
              g.index = strIdx(fitString(t, iv.s));
            } else if (t->k == TK::AStr || t->k == TK::PChar) {
              g.kind = 3;
              g.index = ansiIdx(utf16ToUtf8(iv.s));
            } else if (t->bt == BaseType::Extended) {
              g.kind = 1;
              g.index = constExt(ivt->isFloat() ? iv.f : static_cast<long double>(iv.i));
            } else if (t->k == TK::Float) {
              long double f = ivt->isFloat() ? iv.f : static_cast<long double>(iv.i);
              g.index = constIdx(t->bt == BaseType::Single ? bitsOf(static_cast<float>(f))
                                                           : bitsOf(static_cast<double>(f)));
            } else if (t->isOrdinal())
              g.index = constIdx(static_cast<std::uint64_t>(wrapTo(t, iv.i)));
            else
              errorAt(pos, "Initialised variables of this type are not supported");
            mod_.globalInits.push_back(g);
          }
        } else {
          // fn_->L is the next free frame slot. With L at 3, a variable of two slots gets slot 3
          // and L becomes 5.
          s.slot = fn_->L;
          fn_->L += t->slots;
          addManaged(s.slot, t);
          // A position other than zero marks a declared local for the "never used" hint;
          // parameters get none and are left out of it.
          s.pos = pos;
          if (initIdx >= 0)
            errorAt(pos, "Local variables cannot be initialised");
        }
        declare(id, std::move(s), pos);
      }
      expect(Tok::Semicolon);
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors)
        throw;
      skipTo(false);
    }
  }
}

void CompilerImpl::parseUses() {
  next();
  for (;;) {
    std::string spelled;
    std::uint32_t pos = tok_.pos;
    Ident id = expectIdent(&spelled);
    bool seen = false;
    for (Ident u : usedUnits_)
      seen = seen || u == id;
    if (!seen) {
      // Noted before the unit is compiled, so units that use each other do not start compiling
      // each other again.
      usedUnits_.push_back(id);
      // The unit's code is compiled with its own tokens; keep ours.
      auto savedSrc = std::move(src_);
      auto savedTz = std::move(tz_);
      Token savedTok = tok_;
      Ident savedId = id_;
      std::uint32_t savedPrev = prevEnd_;
      bool ok = false;
      int errorsBefore = errorCount_;
      try {
        // Without a callback no unit can be found, and each new name ends in the error below.
        ok = owner_->onUses ? owner_->onUses(*owner_, *id) : false;
      } catch (CompileAbort&) {
        ok = false;
      }
      // The abort was caught above, so this is reached after a failure too and parsing goes on in
      // the original source.
      src_ = std::move(savedSrc);
      tz_ = std::move(savedTz);
      tok_ = savedTok;
      id_ = savedId;
      prevEnd_ = savedPrev;
      // The general message is given only if the unit's own compilation reported nothing.
      if (!ok && errorCount_ == errorsBefore)
        errorAt(pos, "Unable to find or compile unit '" + spelled + "'");
    }
    if (tok_.kind != Tok::Comma)
      break;
    next();
  }
  expect(Tok::Semicolon);
}

// Lets the host accept or refuse a top-level routine by its heading. Without a callback everything
// passes. A refusal without a message of its own gets a general one, placed at the routine's name.
void CompilerImpl::exportCheck(const ProcDef& pd) {
  if (!owner_->onExportCheck)
    return;
  RoutineInfo ri;
  ri.name = pd.name;
  ri.isFunction = pd.sig->result != nullptr;
  if (pd.sig->result) {
    ri.resultType = pd.sig->result->bt;
    ri.resultTypeName = typeDisplayName(pd.sig->result);
  }
  for (const auto& p : pd.sig->params)
    ri.params.push_back({p.name, p.mode, p.type ? p.type->bt : BaseType::None, typeDisplayName(p.type)});
  int before = errorCount_;
  if (!owner_->onExportCheck(*owner_, ri) && errorCount_ == before)
    errorAt(static_cast<std::uint32_t>(pd.declPos), "Export check failed for '" + pd.name + "'");
}

// Handles the heading and its directives, then takes one of three ways: an external becomes a host
// symbol, a forward is only recorded, and anything else has its body compiled. The symbol is
// entered before the body, so a routine can call itself.
void CompilerImpl::parseRoutine(bool isFunction) {
  std::uint32_t startPos = tok_.pos;
  next();
  std::string name;
  std::uint32_t namePos = 0;
  auto sig = parseParams(isFunction, &name, &namePos);
  // Must be taken before the semicolon is consumed, while prevEnd_ still marks the end of the
  // heading. The text runs from the keyword to the last token, without the semicolon.
  std::string decl(src_->text.substr(startPos, prevEnd_ - startPos));
  expect(Tok::Semicolon);
  Ident id = intern(name);
  bool isForward = false, isExternal = false;
  std::string externalNote;
  for (;;) {
    if (isKw(kw_.FORWARD)) {
      isForward = true;
      next();
      expect(Tok::Semicolon);
    } else if (isKw(kw_.EXTERNAL)) {
      isExternal = true;
      next();
      // 'name@library.dll [stdcall]': a call into a Windows library, which this system cannot make.
      if (tok_.kind == Tok::String) {
        std::string target = utf16ToUtf8(Tokenizer::stringValue(tz_->text(tok_)));
        if (target.find('@') != std::string::npos)
          externalNote = "calls into Windows libraries (" + target + ") are not available on this system";
      }
      while (tok_.kind != Tok::Semicolon && tok_.kind != Tok::Eof)
        next();
      expect(Tok::Semicolon);
    } else if (tok_.kind == Tok::Identifier &&
               (*id_ == "STDCALL" || *id_ == "REGISTER" || *id_ == "CDECL" || *id_ == "OVERLOAD")) {
      // These directives are accepted and have no effect. In particular, overload does not allow a
      // second routine of the same name.
      next();
      expect(Tok::Semicolon);
    } else
      break;
  }
  // A routine declared inside another lives in that routine's scope and reaches its frame.
  const bool nested = fn_ != nullptr;
  auto& scope = nested ? *locals_ : globals_;
  if (nested && isExternal)
    errorAt(namePos, "External routines must be declared at the top");
  if (isExternal && !nested) {
    // An external routine is bound at run time by its name, like a host routine.
    auto* hr = new HostRoutine();
    hr->decl = decl;
    hr->name = name;
    hr->upperName = *id;
    hr->note = externalNote;
    hr->sig = sig.get();
    ownSigs_.push_back(std::move(sig));
    ownExternals_.emplace_back(hr);
    Sym s;
    s.k = Sym::Host;
    s.name = name;
    s.host = hr;
    auto it = globals_.find(id);
    // An external may replace a name that came from the host, but not one the script declared
    // itself.
    if (it != globals_.end() && it->second.k != Sym::Host && !it->second.fromHost)
      errorAt(namePos, "Duplicate identifier '" + name + "'");
    else {
      s.seq = ++declSeq_;
      globals_[id] = std::move(s);
    }
    return;
  }
  ProcDef* pd = nullptr;
  // The iterator is used again when the symbol is stored, so nothing may be inserted into scope in
  // between: a rehash would invalidate it.
  auto it = scope.find(id);
  const bool hidesHost = it != scope.end() && (it->second.k == Sym::Host || it->second.fromHost);
  if (it != scope.end() && it->second.k == Sym::Proc && !it->second.fromHost) {
    ProcDef* prev = procs_[static_cast<size_t>(it->second.proc)].get();
    // A second body and a repeated forward are both duplicates. Only a first body after a forward
    // declaration goes on to the comparison.
    if (prev->defined || isForward) {
      errorAt(namePos, "Duplicate identifier '" + name + "'");
    } else {
      // The body of a forward declaration: the headers must agree.
      bool same = prev->sig->params.size() == sig->params.size() &&
                  ((prev->sig->result == nullptr) == (sig->result == nullptr));
      for (size_t i = 0; same && i < sig->params.size(); ++i)
        same = prev->sig->params[i].mode == sig->params[i].mode &&
               sameType(prev->sig->params[i].type, sig->params[i].type);
      if (same && sig->result)
        same = sameType(prev->sig->result, sig->result);
      if (!same)
        errorAt(namePos, "Declaration of '" + name + "' differs from previous declaration");
      // Parameter names are not compared. The body is compiled with the signature of the earlier
      // heading, so the names given there are the ones in effect.
      pd = prev;
    }
  } else if (it != scope.end() && !hidesHost) {
    errorAt(namePos, "Duplicate identifier '" + name + "'");
  }
  // pd is also null after a duplicate was reported. The routine then gets an entry of its own, but
  // the name keeps pointing at the first declaration.
  if (!pd) {
    auto np = std::make_unique<ProcDef>();
    np->name = name;
    np->id = id;
    np->sig = std::move(sig);
    // procs_ and mod_.procs grow together, so one index serves both. compileRoutineBody uses it to
    // find the module's entry.
    np->index = static_cast<std::int32_t>(procs_.size());
    np->decl = decl;
    np->declPos = static_cast<std::int32_t>(namePos);
    np->level = nested ? fn_->level + 1 : 0;
    pd = np.get();
    procs_.push_back(std::move(np));
    ProcInfo info;
    info.name = name;
    info.decl = decl;
    info.sig = pd->sig->toSignature();
    info.resultManaged = pd->sig->result && isManagedT(pd->sig->result);
    if (nested) {
      // Not callable from outside; the static link is a hidden last parameter (so it is not zeroed).
      info.exported = false;
      info.sig.params.push_back({ParamMode::Var, BaseType::None, 1, ""});
    }
    mod_.procs.push_back(std::move(info));
    Sym s;
    s.k = Sym::Proc;
    s.name = name;
    s.proc = pd->index;
    s.seq = ++declSeq_;
    // The symbol has the level of the routine it is declared in, while the ProcDef has that of its
    // own body. For a routine directly inside a top-level one these are 0 and 1.
    if (nested)
      s.level = fn_->level;
    if (it == scope.end() || hidesHost)
      scope[id] = std::move(s);
    if (!nested)
      exportCheck(*pd);
  }
  // Headings in an interface part count as forward even without the word; their bodies follow
  // later.
  if (isForward || inInterface_) {
    pd->forward = true;
    return;
  }
  pd->defined = true;
  if (!nested) {
    compileRoutineBody(*pd);
    return;
  }
  // The enclosing routine's state waits while the nested one compiles; its code starts after its nested ones.
  fn_->hasNested = true;
  enclosing_.push_back({std::move(fn_), locals_});
  // A destructor restores the state so that this also happens when the nested body ends with
  // CompileAbort. Otherwise the enclosing routine would go on without its own function and locals.
  struct Restore {
    CompilerImpl* c;
    ~Restore() {
      c->fn_ = std::move(c->enclosing_.back().fn);
      c->locals_ = c->enclosing_.back().locals;
      c->enclosing_.pop_back();
      c->lastValuePc_ = -1;
    }
  } restore{this};
  compileRoutineBody(*pd);
}

// An open array passed by value is the routine's own copy: what it assigns to the elements must not reach the
// caller's array (a dynamic array argument arrives as a shared reference).
void CompilerImpl::copyValueOpenArrays(const ProcSig& sig, const std::unordered_map<Ident, Sym>& locals) {
  const Builtins& B = builtins();
  for (const auto& p : sig.params) {
    if (p.mode != ParamMode::Value || !p.type || p.type->k != TK::OArray || p.type == B.ArrayOfConst)
      continue;
    const std::int32_t slot = locals.at(p.id).slot;
    // Start 0 with count INT32_MAX asks for all elements, whatever the length. Source and target
    // are the same slot, so the parameter then refers to its own copy.
    const std::int32_t range = allocTemp(2);  // index and count side by side
    Expr from = makeConstInt(0, B.Integer), count = makeConstInt(INT32_MAX, B.Integer);
    toRegAt(from, range);
    toRegAt(count, range + 1);
    emit(Op::COPY_D, slot, slot, range, p.type->elem->slots, layoutOf(p.type->elem));
    fn_->tempTop = range - kTempBase;
  }
}

// Lays out the frame, parses local declarations and statements, and completes the module's entry
// through endFunc. locals lives on the stack of this call, so locals_ has to be cleared on both
// ways out.
void CompilerImpl::compileRoutineBody(ProcDef& pd) {
  std::unordered_map<Ident, Sym> locals;
  locals_ = &locals;
  beginFunc();
  Func& f = *fn_;
  const ProcSig& sig = *pd.sig;
  f.nameId = pd.id;
  if (sig.result) {
    f.result = sig.result;
    // The frame starts with the result, followed by the parameters, the static link and the
    // locals. In function F(a: Integer; var b: Integer): Integer the result has slot 0, a slot 1,
    // b slot 2, and locals start at 3.
    f.resultSlot = 0;
    f.L = sig.result->slots;
    if (isBlock(sig.result) && sig.result->managed) {
      mod_.procs[static_cast<size_t>(pd.index)].resultManaged = true;
      mod_.procs[static_cast<size_t>(pd.index)].resultLayout = layoutOf(sig.result);
    }
  }
  f.level = pd.level;
  for (const auto& p : sig.params) {
    Sym s;
    s.level = pd.level;
    s.k = Sym::Var;
    s.name = p.name;
    s.type = p.type;
    s.slot = f.L;
    s.byRef = p.mode == ParamMode::Var || p.mode == ParamMode::Out;
    s.readOnly = p.mode == ParamMode::Const;
    // A by-reference parameter takes one slot whatever its type. It is not added to the managed
    // slots, because the value belongs to the caller.
    f.L += s.byRef ? 1 : p.type->slots;
    if (!s.byRef)
      addManaged(s.slot, p.type);
    if (locals.count(p.id))
      errorAt(tok_.pos, "Duplicate identifier '" + p.name + "'");
    locals.emplace(p.id, std::move(s));
  }
  // The link comes directly behind the parameters, matching the hidden last parameter that
  // parseRoutine added to the signature.
  if (pd.level > 0)
    f.linkSlot = f.L++;
  try {
    // A nested routine goes back through parseRoutine, which replaces fn_ for a while. It moves
    // only the owning pointer, so f still refers to this routine's function afterwards.
    for (;;) {
      if (isKw(kw_.VAR))
        parseVarSection(false);
      else if (isKw(kw_.CONST))
        parseConstSection(false);
      else if (isKw(kw_.TYPE))
        parseTypeSection();
      else if (isKw(kw_.PROCEDURE) || isKw(kw_.FUNCTION))
        parseRoutine(isKw(kw_.FUNCTION));
      else
        break;
    }
    // Set only now, because nested routines have already emitted their code. The copies of open
    // arrays come first, before any statement can write to an element.
    f.codeStart = pc();
    markPos(tok_.pos);
    copyValueOpenArrays(sig, locals);
    expectKw(kw_.BEGIN, "begin");
    statementList(kw_.END);
    markPos(tok_.pos);
    // The exit jumps land on the shared RET, just as running off the last statement does.
    patchHere(f.exitJumps);
    emit(Op::RET);
    expectKw(kw_.END, "end");
    expect(Tok::Semicolon);
  } catch (CompileAbort&) {
    // A failed body is still closed in the normal way, with its exit jumps patched and a RET, so
    // that endFunc gets a complete function. The rethrow leaves finding the next declaration to
    // parseDeclarations.
    if (fn_) {
      patchHere(fn_->exitJumps);
      emit(Op::RET);
    }
    locals_ = nullptr;
    if (fn_)
      endFunc(mod_.procs[static_cast<size_t>(pd.index)]);
    // The abort may have come from inside a with statement, whose entries would otherwise stay for
    // the next routine.
    withs_.clear();
    throw;
  }
  endFunc(mod_.procs[static_cast<size_t>(pd.index)]);
  locals_ = nullptr;
  // Hints for local variables that nothing reads or writes, in declaration order.
  std::vector<const Sym*> unused;
  for (const auto& [id, sym] : locals)
    if (sym.k == Sym::Var && !sym.used && sym.pos != 0)
      unused.push_back(&sym);
  // The map has no order of its own, so the hints are sorted by position.
  std::sort(unused.begin(), unused.end(), [](const Sym* a, const Sym* b) { return a->pos < b->pos; });
  for (const Sym* u : unused)
    warningAt(u->pos, CompilerMessage::Kind::Hint, "Variable '" + u->name + "' never used");
}

// Reads declarations in any order until a token starts none of them; that token is left to the
// caller. The const, type and var sections recover from their own errors, so what is caught here
// comes mainly from routines and uses clauses.
void CompilerImpl::parseDeclarations(bool global) {
  for (;;) {
    try {
      if (isKw(kw_.VAR))
        parseVarSection(global);
      else if (isKw(kw_.CONST))
        parseConstSection(global);
      else if (isKw(kw_.TYPE))
        parseTypeSection();
      else if (isKw(kw_.PROCEDURE))
        parseRoutine(false);
      else if (isKw(kw_.FUNCTION))
        parseRoutine(true);
      else if (isKw(kw_.USES))
        parseUses();
      else
        break;
    } catch (CompileAbort&) {
      if (errorCount_ > kMaxErrors)
        throw;
      skipTo(false);
      // Without this step the leftover end would match no declaration, and the loop would stop
      // before the routines that follow.
      if (isKw(kw_.END)) {
        // The end of a routine whose body failed: step over "end;".
        try {
          // Reading on can fail as well. That abort is dropped, and the loop simply tries again
          // from the current token.
          next();
          if (tok_.kind == Tok::Semicolon)
            next();
        } catch (CompileAbort&) {
        }
      }
    }
  }
}

}  // namespace pse
