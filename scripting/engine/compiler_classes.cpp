// Classes: members, properties, method and constructor calls, and the class declarations of libraries.

#include <string>

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/preprocessor.h"

namespace pse {

// An extension part leads to its canonical class, which is the key of classExt_. The newest
// extension with parentSet decides the ancestor, even when its parent is null, so such a
// declaration ends the chain there. Without one, the parent from the first declaration holds.
const ClassInfo* CompilerImpl::parentOf(const ClassInfo* c) const {
  const ClassInfo* canon = c->base ? c->base : c;
  auto it = classExt_.find(canon);
  if (it != classExt_.end())
    for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
      if ((*e)->parentSet)
        return (*e)->parent;
  return canon->parent;
}

// A class counts as inheriting from itself. Both sides are reduced to their canonical class before
// they are compared, so an extension part matches the class it extends. The ancestor must not be
// null.
bool CompilerImpl::inherits(const ClassInfo* c, const ClassInfo* ancestor) const {
  // Later declarations can set a parent again, so the chain may close into a loop. The step limit
  // ends the walk, and the answer is then false.
  int guard = 0;
  for (const ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard)
    if (k == ancestor || (k->base ? k->base : k) == (ancestor->base ? ancestor->base : ancestor))
      return true;
  return false;
}

// Newest declaration first, the class's own (and its extensions') before its ancestors'.
const MemberInfo* CompilerImpl::findMember(const ClassInfo* c, Ident id, bool prop) const {
  int guard = 0;
  for (const ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard) {
    const ClassInfo* canon = k->base ? k->base : k;
    // One part's list is read from the back, so a name declared twice in the same part resolves to
    // the later entry.
    auto search = [&](const ClassInfo* part) -> const MemberInfo* {
      const auto& list = prop ? part->props : part->methods;
      for (auto m = list.rbegin(); m != list.rend(); ++m)
        if ((*m)->id == id)
          return *m;
      return nullptr;
    };
    auto it = classExt_.find(canon);
    if (it != classExt_.end())
      for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if (const MemberInfo* m = search(*e))
          return m;
    if (const MemberInfo* m = search(canon))
      return m;
  }
  return nullptr;
}

// Walks the parts in the same order as findMember, but takes the first part that has a
// defaultProp, whatever the property's name. Returns null when nothing in the chain has one.
const MemberInfo* CompilerImpl::defaultPropOf(const ClassInfo* c) const {
  int guard = 0;
  for (const ClassInfo* k = c; k && guard < 1000; k = parentOf(k), ++guard) {
    const ClassInfo* canon = k->base ? k->base : k;
    auto it = classExt_.find(canon);
    if (it != classExt_.end())
      for (auto e = it->second.rbegin(); e != it->second.rend(); ++e)
        if ((*e)->defaultProp)
          return (*e)->defaultProp;
    if (canon->defaultProp)
      return canon->defaultProp;
  }
  return nullptr;
}

// obj.Name: a property (read, or kept as an assignment's target) or a method (called by the caller).
Expr CompilerImpl::memberAccess(Expr obj, Ident id, const std::string& spelled, std::uint32_t pos) {
  const ClassInfo* ci = obj.t->cls;
  // Properties are searched through the whole ancestor chain before methods are tried. A property
  // of a distant ancestor therefore wins over a method of the same name in the class itself.
  const MemberInfo* prop = findMember(ci, id, true);
  const MemberInfo* m = prop ? nullptr : findMember(ci, id, false);
  if (!prop && !m)
    failAt(pos, "Unknown identifier '" + spelled + "'");
  // The object in a register: a local variable is read where the call happens, anything else gets a
  // reference of its own now.
  if (obj.k != Expr::Reg)
    toAnyReg(obj);
  std::int32_t selfReg = obj.r;
  if (prop)
    return propertyAccess(selfReg, prop, pos);
  if (m->isCtor)
    failAt(pos, "Constructors are called on the class");
  // findMember stops at the nearest declaration. A class that declares its own Free has itself as
  // the owner, so that call skips this branch and goes through its binding.
  if (*m->owner->id == "TOBJECT") {
    // The root's members are the engine's own.
    bool isFree = *m->id == "FREE", isDestroy = *m->id == "DESTROY", isName = *m->id == "CLASSNAME";
    if (isFree || isDestroy || isName) {
      // The parentheses are optional, but nothing may stand between them: obj.Free and obj.Free()
      // give the same code.
      if (tok_.kind == Tok::LParen) {
        next();
        expect(Tok::RParen);
      }
      markPos(pos);
      if (isName) {
        std::int32_t dst = allocMTemp();
        emit(Op::CLASSNAME, dst, selfReg);
        return tempValue(dst, builtins().String);
      }
      noteCall();  // a destructor runs
      // The last operand tells Destroy (1) from Free (0).
      emit(Op::FREEOBJ, selfReg, isDestroy ? 1 : 0);
      Expr v;
      v.k = Expr::Void;
      return v;
    }
  }
  // No call is emitted for an ordinary method. The result carries the binding, the object's
  // register and the member, and the caller goes on from there.
  Expr r;
  r.k = Expr::Host;
  r.host = m->call;
  r.selfReg = selfReg;
  r.member = m;
  return r;
}

// Parses the index list, if the property has one, and then decides between a read emitted now and
// a target kept for writeProperty. Each index is converted to its declared type, and their number
// must match the declaration.
Expr CompilerImpl::propertyAccess(std::int32_t selfReg, const MemberInfo* m, std::uint32_t pos) {
  Expr e;
  e.k = Expr::Prop;
  e.t = m->type;
  e.member = m;
  e.selfReg = selfReg;
  if (!m->index.empty()) {
    if (tok_.kind != Tok::LBracket)
      failAt(pos, "'[' expected");
    next();
    for (size_t i = 0; i < m->index.size(); ++i) {
      if (i)
        expect(Tok::Comma);
      std::uint32_t ipos = tok_.pos;
      Expr a = withWant(m->index[i], [&] { return expression(); });
      dischargeJumps(a);
      convert(a, m->index[i], ipos);
      // Constants can wait as they are. Any other index must keep its value while later indexes,
      // and the right side of an assignment, are still being evaluated.
      if (a.k != Expr::Const)
        toStable(a);
      e.args.push_back(a);
    }
    expect(Tok::RBracket);
  }
  // This can be tested only after the closing bracket, because the assignment sign follows the
  // whole target. In obj.Items[2] := x the token here is the sign, so no reader call is emitted.
  if (lvalueCtx_ && tok_.kind == Tok::Assign) {
    e.lvalue = true;
    return e;
  }
  return readProperty(e, pos);
}

// The reader is null for a property declared write-only, see parseClassItem. Otherwise the stored
// indexes become the arguments of an ordinary member call.
Expr CompilerImpl::readProperty(Expr prop, std::uint32_t pos) {
  const MemberInfo* m = prop.member;
  if (!m->reader)
    failAt(pos, "Cannot read a write-only property");
  return emitMemberCall(m->reader, prop.selfReg, prop.args, pos);
}

void CompilerImpl::writeProperty(const Expr& prop, Expr& value, std::uint32_t pos) {
  const MemberInfo* m = prop.member;
  if (!m->writer)
    failAt(pos, "Cannot assign to a read-only property");
  dischargeJumps(value);
  convert(value, m->type, pos);
  // The order must match the writer's signature built in parseClassItem: the object, then the
  // value, then the indexes. For obj.Items[2] := x the arguments are x, 2.
  std::vector<Expr> args;
  args.push_back(value);
  for (const auto& a : prop.args)
    args.push_back(a);
  emitMemberCall(m->writer, prop.selfReg, args, pos);
}

// A call of a member's binding with values already computed: the object, then args (converted to the
// parameter types here).
Expr CompilerImpl::emitMemberCall(const HostRoutine* h, std::int32_t selfReg, std::vector<Expr>& args,
                                  std::uint32_t pos) {
  const ProcSig* sig = h->sig;
  std::int32_t resSlots = sig->result ? sig->result->slots : 0;
  // params[0] is the object, so args[i] belongs to params[i + 1]. Conversions can take temporaries
  // of their own, so they are finished before the argument block is allocated.
  for (size_t i = 0; i < args.size(); ++i) {
    convert(args[i], sig->params[i + 1].type, pos);
    if (args[i].k != Expr::Const)
      toStable(args[i]);
  }
  // The block is contiguous: result slots, the object, then the parameters. With a one-slot result
  // and one one-slot index, argBase holds the result, argBase + 1 the object and argBase + 2 the
  // index.
  std::int32_t argBase = allocTemp(resSlots + sig->paramSlots());
  std::int32_t slot = argBase + resSlots;
  struct Pending {
    std::int32_t slot;
    std::int32_t reg;
    const Type* t;
  };
  std::vector<Pending> pending;
  pending.push_back({slot, selfReg, sig->params[0].type});
  slot += 1;
  for (size_t i = 0; i < args.size(); ++i) {
    const Type* pt = sig->params[i + 1].type;
    Expr& a = args[i];
    // Plain values are computed straight into their slots. Managed values and blocks are only
    // noted with their source register, and are put in place together once every argument has been
    // worked out.
    if (isManagedT(pt) || isBlock(pt)) {
      toAnyReg(a);
      if (isBlock(pt)) {
        Expr pa = ptrExpr(a);
        // COPYBI below takes a plain pointer register, so an offset inside the block is added to
        // the pointer first.
        if (pa.off) {
          std::int32_t q = allocTemp();
          emit(Op::ADDP, q, pa.r, pa.off);
          pa.r = q;
        }
        pending.push_back({slot, pa.r, pt});
      } else {
        pending.push_back({slot, a.r, pt});
      }
    } else {
      toRegAt(a, slot);
    }
    slot += pt->slots;
  }
  for (const auto& p : pending) {
    if (isBlock(p.t)) {
      std::int32_t q = allocTemp();
      emit(Op::ADDRR, q, p.slot);
      emit(Op::COPYBI, q, p.reg, layoutOf(p.t));
    } else {
      emit(Op::MOV, p.slot, p.reg);  // borrowed by the binding
    }
  }
  markPos(pos);
  noteCall();
  emit(Op::CALLH, importOf(h), argBase);
  // The block copies made for this call own their managed parts, so they are finalised after it.
  // Values passed by MOV were only borrowed and are not released here.
  for (const auto& p : pending)
    if (isBlock(p.t) && p.t->managed)
      emit(Op::FINR, p.slot, layoutOf(p.t));
  Expr r;
  if (!sig->result) {
    // tempTop counts from kTempBase while argBase is a register number, hence the subtraction.
    // Without a result the whole block is given back; with one, only the slots behind the result
    // are.
    fn_->tempTop = argBase - kTempBase;
    r.k = Expr::Void;
    return r;
  }
  fn_->tempTop = argBase - kTempBase + resSlots;
  r.k = Expr::Reg;
  r.t = sig->result;
  r.r = argBase;
  r.temp = true;
  // A block result stays in the temporary slots, so its managed parts are queued to be finalised
  // later.
  if (isBlock(sig->result) && sig->result->managed)
    fn_->pendingFin.push_back({argBase, layoutOf(sig->result)});
  // A managed result moves on to a managed temporary, after which the plain slots can be reused,
  // including the one it arrived in.
  if (isManagedT(sig->result)) {
    std::int32_t mr = allocMTemp();
    emit(Op::MOVT, mr, argBase);
    fn_->tempTop = argBase - kTempBase;
    r.r = mr;
  }
  return r;
}

// TClass.Create(...): the binding is looked up under the class named here, so that a constructor declared
// on an ancestor creates an object of this class.
Expr CompilerImpl::constructorCall(const Type* cls, const MemberInfo* m, std::uint32_t pos) {
  const ClassInfo* ci = cls->cls->base ? cls->cls->base : cls->cls;
  // One binding is kept for each class and constructor name, under a key such as TCHILD.CREATE.
  // Later calls find it and reuse it.
  std::string key = *ci->id + "." + *m->id;
  auto it = ctorRoutines_.find(key);
  if (it == ctorRoutines_.end()) {
    // The signature is copied because its result is the class named in the call, while the
    // declared one is shared by all descendants.
    auto sig = std::make_unique<ProcSig>(*m->sig);
    sig->result = ci->type;
    auto h = std::make_unique<HostRoutine>();
    h->decl = m->decl;
    h->name = ci->name + "." + m->name;
    h->upperName = key;
    h->kind = static_cast<std::uint8_t>(ImportInfo::Kind::Constructor);
    h->cls = *ci->id;
    h->member = *m->id;
    h->sig = sig.get();
    // The routine holds only a raw pointer to the signature; ownSigs_ keeps the object alive.
    ownSigs_.push_back(std::move(sig));
    it = ctorRoutines_.emplace(key, std::move(h)).first;
  }
  lastIdentPos_ = pos;
  Expr e;
  e.k = Expr::Host;
  e.host = it->second.get();
  return e;
}

// Returns the class's index in mod_.classRefs and adds the name on first use. Extension parts
// share the entry of their canonical class.
std::int32_t CompilerImpl::classRef(const ClassInfo* c) {
  const std::string& n = *(c->base ? c->base : c)->id;
  auto it = classRefIdx_.find(n);
  if (it != classRefIdx_.end())
    return it->second;
  mod_.classRefs.push_back(n);
  auto idx = static_cast<std::int32_t>(mod_.classRefs.size() - 1);
  classRefIdx_[n] = idx;
  return idx;
}

// One class declaration of a library: the class itself, a method, a property or the default property.
void CompilerImpl::parseClassItem(const Library& lib, const Library::Item& item, Library::Symbols& out,
                                  std::unordered_map<const CompileTimeClass*, ClassInfo*>& map) {
  // Finds only classes already in globals_, so an ancestor has to be declared before its
  // descendants. The result is the canonical class, because extensions never get a symbol of their
  // own.
  auto classByName = [&](const std::string& name) -> const ClassInfo* {
    auto it = globals_.find(intern(name));
    if (it == globals_.end() || it->second.k != Sym::TypeS || !it->second.type || !it->second.type->isClass())
      return nullptr;
    return it->second.type->cls;
  };
  if (item.kind == Library::Item::Class) {
    const ClassInfo* anc = item.ancestor ? classByName(item.ancestor->name()) : nullptr;
    auto known = map.find(item.cls);
    if (known != map.end()) {
      // Declared again: the same class; a given ancestor is set again.
      if (item.ancestor) {
        // When the named ancestor is unknown, anc is null and still replaces the old parent.
        known->second->parent = anc;
        known->second->parentSet = true;
      }
      return;
    }
    if (const ClassInfo* existing = classByName(item.cls->name())) {
      // A class of a library this one depends on: its members are extended here.
      auto ext = std::make_unique<ClassInfo>();
      ext->id = existing->id;
      ext->name = existing->name;
      ext->type = existing->type;
      // base points straight at the canonical class, so one step from any part is enough to reach
      // it.
      ext->base = existing->base ? existing->base : existing;
      if (item.ancestor) {
        ext->parent = anc;
        ext->parentSet = true;
      }
      map[item.cls] = ext.get();
      out.extensions.push_back(ext.get());
      // Appended at the end, since the lookups read this list backwards to see the newest
      // extension first. The entry is a raw pointer into out.classes, so it must not outlive out.
      classExt_[ext->base].push_back(ext.get());
      out.classes.push_back(std::move(ext));
      return;
    }
    auto ci = std::make_unique<ClassInfo>();
    ci->id = intern(item.cls->name());
    ci->name = item.cls->name();
    ci->parent = anc;
    Type* t = newType(TK::Class);
    t->bt = BaseType::Class;
    t->name = ci->name;
    t->managed = true;
    // Type and ClassInfo point at each other. Expressions reach the members through t->cls, and
    // declarations reach the type through ci->type.
    t->cls = ci.get();
    ci->type = t;
    map[item.cls] = ci.get();
    Sym s;
    s.k = Sym::TypeS;
    s.name = ci->name;
    s.type = t;
    s.seq = ++declSeq_;
    globals_[ci->id] = s;
    out.classes.push_back(std::move(ci));
    return;
  }
  auto mit = map.find(item.cls);
  if (mit == map.end())
    return;  // a member of a class this library did not declare
  ClassInfo* ci = mit->second;
  // Members are stored in this library's own part, but bindings and Self use the canonical class,
  // so a member added by an extension is still called under the original class name.
  const ClassInfo* owner = ci->base ? ci->base : ci;
  auto setText = [&](const std::string& text) {
    openSource(text, lib.name());
    next();
  };
  auto newRoutine = [&](const std::string& member, std::uint8_t kind, std::unique_ptr<ProcSig> sig,
                        const std::string& decl) {
    // The address of this element is kept in the member, so growing memberRoutines must not move
    // its elements.
    HostRoutine& hr = out.memberRoutines.emplace_back();
    hr.decl = decl;
    hr.name = owner->name + "." + member;
    hr.cls = *owner->id;
    hr.member = *intern(member);
    // The suffix keeps the two accessors of a property apart: Text of TBOX gives TBOX.TEXT.R and
    // TBOX.TEXT.W, while a method has no suffix.
    hr.upperName = hr.cls + "." + hr.member + (kind == 3 ? ".R" : kind == 4 ? ".W" : "");
    hr.kind = kind;
    hr.sig = sig.get();
    out.sigs.push_back(std::move(sig));
    return &hr;
  };
  Param self{intern("SELF"), "Self", ParamMode::Value, owner->type};
  try {
    if (item.kind == Library::Item::Method) {
      setText(item.a);
      bool isFn = isKw(kw_.FUNCTION), isCtor = isKw("CONSTRUCTOR");
      if (!isFn && !isCtor && !isKw(kw_.PROCEDURE))
        return;
      next();
      std::string name;
      auto sig = parseParams(isFn, &name, nullptr);
      if (tok_.kind == Tok::Semicolon)
        next();
      // Text left over after the heading means it was not understood in full, and the member is
      // dropped without a message.
      if (tok_.kind != Tok::Eof)
        return;
      auto m = std::make_unique<MemberInfo>();
      m->id = intern(name);
      m->name = name;
      m->owner = owner;
      m->decl = item.a;
      m->isCtor = isCtor;
      // A constructor gets neither a Self parameter nor a binding here, because constructorCall
      // makes one for the class named in the script. Other methods take Self as their first
      // parameter.
      if (isCtor) {
        m->sig = sig.get();
        out.sigs.push_back(std::move(sig));
      } else {
        sig->params.insert(sig->params.begin(), self);
        m->sig = sig.get();
        m->call = newRoutine(name, 1, std::move(sig), item.a);
      }
      ci->methods.push_back(m.get());
      out.members.push_back(std::move(m));
      return;
    }
    if (item.kind == Library::Item::Property) {
      // The type list: the property's type, then the index types.
      std::vector<const Type*> types;
      // The names follow each other without separators: "String Integer" declares a String
      // property with one Integer index.
      setText(item.b);
      while (tok_.kind != Tok::Eof)
        types.push_back(parseTypeName());
      if (types.empty())
        return;
      auto m = std::make_unique<MemberInfo>();
      m->id = intern(item.a);
      m->name = item.a;
      m->owner = owner;
      m->isProp = true;
      m->type = types[0];
      m->index.assign(types.begin() + 1, types.end());
      std::string idx;
      for (size_t i = 1; i < types.size(); ++i)
        idx +=
            (i > 1 ? "; " : "") + std::string("Index") + std::to_string(i) + ": " + typeDisplayName(types[i]);
      // Builds readable text from the parts, such as "property Items[Index1: Integer]: String read
      // write".
      m->decl = "property " + item.a + (idx.empty() ? "" : "[" + idx + "]") + ": " +
                typeDisplayName(types[0]) +
                (item.access == iptR   ? " read"
                 : item.access == iptW ? " write"
                                       : " read write");
      // A write-only property keeps a null reader and a read-only one a null writer. readProperty
      // and writeProperty rely on this to report a wrong use.
      if (item.access != iptW) {
        auto sig = std::make_unique<ProcSig>();
        sig->params.push_back(self);
        for (size_t i = 1; i < types.size(); ++i)
          sig->params.push_back({intern("INDEX"), "Index", ParamMode::Value, types[i]});
        sig->result = types[0];
        m->reader = newRoutine(item.a, 3, std::move(sig), m->decl);
      }
      if (item.access != iptR) {
        auto sig = std::make_unique<ProcSig>();
        sig->params.push_back(self);
        sig->params.push_back({intern("VALUE"), "Value", ParamMode::Value, types[0]});
        for (size_t i = 1; i < types.size(); ++i)
          sig->params.push_back({intern("INDEX"), "Index", ParamMode::Value, types[i]});
        m->writer = newRoutine(item.a, 4, std::move(sig), m->decl);
      }
      ci->props.push_back(m.get());
      out.members.push_back(std::move(m));
      return;
    }
    if (item.kind == Library::Item::DefaultProp) {
      // The lookup also covers ancestors, so an inherited property can become the default here.
      // The property must have been declared before this item; if it is not found, nothing
      // changes.
      if (const MemberInfo* m = findMember(ci, intern(item.a), true))
        ci->defaultProp = m;
      return;
    }
  } catch (CompileAbort&) {
    // A member naming a type not declared at this point does not exist for scripts.
    msgs_.clear();
    errorCount_ = 0;
  }
}

}  // namespace pse
