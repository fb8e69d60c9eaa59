// Libraries: their declarations parsed into symbols, linked into a compile, and the tables of a compile's
// declarations.

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/preprocessor.h"

namespace pse {

// A library parses its declaration texts with the compiler's declaration parser, once.
void Library::freeze() const {
  // The lock is held for the whole parse, so a second caller waits and then finds frozen_ set.
  // Each dependency takes its own lock inside this one, so a library must not depend on itself,
  // even through others.
  std::lock_guard<std::mutex> lock(mu_);
  if (frozen_)
    return;
  for (const Library* d : deps_)
    d->freeze();
  auto syms = std::make_unique<Symbols>();
  // Parsing fills a local table that is published only on success. If it throws, frozen_ stays
  // false, the half-filled table is dropped, and the next call parses again.
  CompilerImpl::parseLibrary(*this, *syms);
  symbols_ = std::move(syms);
  frozen_ = true;
}

std::vector<Declaration> CompilerImpl::declarations() const {
  std::vector<std::pair<std::uint32_t, Declaration>> all;
  std::unordered_map<Ident, const std::string*> typeTexts;
  for (const Library* lib : usedLibs_) {
    const auto& syms = lib->symbols();
    // The two vectors run in parallel: parseLibrary pushes one text per symbol, empty when there
    // is none. The map keeps pointers into the library's table rather than copies.
    for (size_t i = 0; i < syms.syms.size() && i < syms.typeTexts.size(); ++i)
      if (!syms.typeTexts[i].empty())
        typeTexts[syms.syms[i].first] = &syms.typeTexts[i];
  }
  for (const auto& [id, s] : globals_) {
    Declaration d;
    d.name = s.name;
    switch (s.k) {
      case Sym::TypeS: {
        d.kind = Declaration::Kind::Type;
        d.type = s.type;
        auto it = typeTexts.find(id);
        // A type with no registered text, such as one the script declares itself, is described by
        // its display name.
        d.text = it != typeTexts.end() ? *it->second : typeDisplayName(s.type);
        break;
      }
      case Sym::Var:
        d.kind = Declaration::Kind::Variable;
        d.type = s.type;
        d.text = s.name + ": " + typeDisplayName(s.type);
        break;
      case Sym::Const:
        d.kind = Declaration::Kind::Constant;
        d.type = s.type;
        d.intValue = s.cv.i;
        d.floatValue = s.cv.f;
        d.stringValue = s.cv.s;
        for (int k = 0; k < 4; ++k)
          d.setBits[k] = s.cv.set[k];
        d.text = s.name;
        break;
      case Sym::Proc:
        d.kind = Declaration::Kind::Procedure;
        // The signature stays owned by procs_, so the returned declaration must not be used after
        // the compiler has gone.
        d.sig = procs_[static_cast<size_t>(s.proc)]->sig.get();
        d.text = procs_[static_cast<size_t>(s.proc)]->decl;
        break;
      case Sym::Host:
        d.kind = Declaration::Kind::Procedure;
        d.sig = s.host->sig;
        d.text = s.host->decl;
        break;
      default:
        // This continues the loop over globals_, not the switch, so nothing is added for such a
        // symbol.
        continue;  // intrinsics
    }
    if (s.seq == 0)
      continue;  // TRUE, FALSE, MAXINT: the language's own
    all.push_back({s.seq, std::move(d)});
  }
  // globals_ is unordered; the sequence numbers bring back the order of declaration.
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Declaration> out;
  out.reserve(all.size());
  for (auto& [seq, d] : all)
    out.push_back(std::move(d));
  return out;
}

void CompilerImpl::useLibrary(const Library& lib) {
  const Library::Symbols& syms = lib.symbols();
  for (const auto& [id, s] : syms.syms) {
    // A name that is already present is overwritten, so the library used last wins.
    Sym& g = globals_[id];
    g = s;
    // The library's own numbers mean nothing in this compile. They are replaced in the order of
    // syms: with declSeq_ at 10, symbols numbered 5 and 7 become 11 and 12.
    g.seq = ++declSeq_;
    g.fromHost = true;
  }
  for (const ClassInfo* ext : syms.extensions) {
    auto& v = classExt_[ext->base];
    // An extension already listed for its base class is not added again.
    if (std::find(v.begin(), v.end(), ext) == v.end())
      v.push_back(ext);
  }
  usedLibs_.push_back(&lib);
}

bool CompilerImpl::addGlobalVariable(const std::string& name, const std::string& typeText) {
  // The type text is read with the compiler's own tokenizer, so the current source, tokenizer and
  // token are set aside here and put back below, whether or not the type parses.
  auto savedSrc = std::move(src_);
  auto savedTz = std::move(tz_);
  Token savedTok = tok_;
  Ident savedId = id_;
  openSource(typeText, "host");
  bool ok = true;
  try {
    next();
    const Type* t = parseType();
    Sym s;
    s.k = Sym::Var;
    s.name = name;
    s.type = t;
    s.global = true;
    s.slot = newGlobal(t);
    GlobalInfo gi;
    gi.name = name;
    gi.slot = s.slot;
    gi.type = t->bt;
    gi.slots = t->slots;
    gi.typeName = typeDisplayName(t);
    mod_.globals.push_back(gi);
    Ident id = intern(name);
    // A name already taken keeps its existing symbol, and the caller gets false.
    if (globals_.count(id))
      ok = false;
    else {
      // The number must not be 0, because declarations() leaves out symbols numbered 0.
      s.seq = ++declSeq_;
      s.fromHost = true;
      globals_[id] = s;
    }
  } catch (CompileAbort&) {
    ok = false;
  }
  src_ = std::move(savedSrc);
  tz_ = std::move(savedTz);
  tok_ = savedTok;
  id_ = savedId;
  return ok;
}

void CompilerImpl::parseLibrary(const Library& lib, Library::Symbols& out) {
  CompilerImpl c(nullptr);
  // Types and signatures go into arenas owned by out, since the symbols point to them and must
  // outlive this temporary compiler.
  c.typeArena_ = &out.types;
  c.sigArena_ = &out.sigs;
  c.declOnly_ = true;
  // The dependencies and theirs, each once, a library after those it depends on.
  std::vector<const Library*> order;
  std::function<void(const Library*)> visit = [&](const Library* l) {
    // A library enters the list only after its dependencies. If A needs B and C, and B needs C,
    // the order is C, B; the second visit to C returns here.
    if (std::find(order.begin(), order.end(), l) != order.end())
      return;
    for (const Library* d : l->deps_)
      visit(d);
    order.push_back(l);
  };
  for (const Library* dep : lib.deps_)
    visit(dep);
  for (const Library* dep : order)
    c.useLibrary(*dep);
  std::unordered_map<Ident, Sym> before = c.globals_;
  // Numbers up to this one belong to the built-in and dependency symbols; what this library
  // declares gets higher ones.
  std::uint32_t seqStart = c.declSeq_;
  std::unordered_map<Ident, std::string> typeTexts;
  auto setText = [&](const std::string& text) {
    c.openSource(text, lib.name());
    // The parse functions look at the current token, so the first one is read at once.
    c.next();
  };
  auto put = [&](Ident id, Sym s) {
    s.seq = ++c.declSeq_;
    c.globals_[id] = std::move(s);
  };
  std::unordered_map<const CompileTimeClass*, ClassInfo*> classMap;
  for (const auto& item : lib.items_) {
    switch (item.kind) {
      case Library::Item::Type: {
        const auto& td = lib.types_[item.index];
        try {
          setText(td.text);
          std::uint32_t seq = ++c.declSeq_;  // the type before the enumeration's names it declares
          const Type* t = c.parseType(td.name);
          Sym s;
          s.k = Sym::TypeS;
          s.name = td.name;
          s.type = t;
          c.globals_[intern(td.name)] = s;
          c.globals_[intern(td.name)].seq = seq;
          typeTexts[intern(td.name)] = td.text;
          // A semicolon may end the type, but any other token left after it rejects the
          // registration.
          if (c.tok_.kind != Tok::Eof && c.tok_.kind != Tok::Semicolon)
            throw CompileAbort();
        } catch (CompileAbort&) {
          throw std::runtime_error("Unable to register type " + td.name);
        }
        break;
      }
      case Library::Item::Const: {
        const ConstantN& cd = lib.consts_[item.index];
        Sym s;
        s.k = Sym::Const;
        s.name = cd.name_;
        Ident tid = intern(cd.typeName_);
        auto it = c.globals_.find(tid);
        // A declared symbol hides a built-in type of the same name. If that symbol is not a type,
        // the result is null and the constant is refused.
        s.type = it != c.globals_.end() ? (it->second.k == Sym::TypeS ? it->second.type : nullptr)
                                        : findBuiltin(tid);
        if (!s.type)
          throw std::runtime_error("Unable to register constant " + cd.name_);
        if (cd.kind_ == 1 || s.type->isFloat() || s.type->k == TK::Currency) {
          if (!(s.type->isFloat() || s.type->k == TK::Currency))
            throw std::runtime_error("Unable to register constant " + cd.name_);
          // An integer given for a floating or Currency type is widened: 3 is stored as 3.0.
          s.cv.f = cd.kind_ == 1 ? cd.f_ : static_cast<long double>(cd.i_);
        } else if (cd.kind_ == 2 || s.type->isString()) {
          if (!s.type->isString() && !s.type->isChar())
            throw std::runtime_error("Unable to register constant " + cd.name_);
          s.cv.s = cd.s_;
          // A character constant takes the first character of its string, or 0 when the string is
          // empty.
          if (s.type->isChar())
            s.cv.i = cd.s_.empty() ? 0 : cd.s_[0];
        } else {
          s.cv.i = cd.i_;
          // The integer serves as a bit mask for the first word of the set: 5 sets bits 0 and 2.
          if (s.type->k == TK::Set)
            s.cv.set[0] = static_cast<std::uint64_t>(cd.i_);
        }
        put(intern(cd.name_), s);
        break;
      }
      case Library::Item::Routine: {
        HostRoutine& hr = lib.routines_[item.index];
        try {
          setText(hr.decl);
          bool isFn;
          if (c.isKw(c.kw_.FUNCTION))
            isFn = true;
          else if (c.isKw(c.kw_.PROCEDURE))
            isFn = false;
          else
            throw CompileAbort();
          c.next();
          std::string name;
          auto sig = c.parseParams(isFn, &name, nullptr);
          if (c.tok_.kind == Tok::Semicolon)
            c.next();
          // After one optional semicolon the declaration must be at its end.
          if (c.tok_.kind != Tok::Eof)
            throw CompileAbort();
          hr.name = name;
          hr.upperName = *intern(name);
          hr.sig = sig.get();
          // Moving the owner leaves the signature at the same address, so hr.sig stays valid as
          // long as out does.
          out.sigs.push_back(std::move(sig));
          Sym s;
          s.k = Sym::Host;
          s.name = name;
          // The symbol refers to the library's own routine entry, which must therefore stay in
          // place while the symbols are in use.
          s.host = &hr;
          put(intern(name), s);
        } catch (CompileAbort&) {
          throw std::runtime_error("Unable to register function " + hr.decl);
        }
        break;
      }
      default:
        // classMap is shared by all these calls, so a later item can find what an earlier one
        // recorded.
        c.parseClassItem(lib, item, out, classMap);
        break;
    }
  }
  for (const auto& [id, s] : c.globals_) {
    auto it = before.find(id);
    // The number test keeps inherited symbols out: with seqStart at 40, one numbered 38 is a
    // dependency's and is not exported again.
    if (s.seq > seqStart &&
        (it == before.end() || it->second.k != s.k || it->second.type != s.type || it->second.host != s.host))
      out.syms.push_back({id, s});
  }
  // Sorting must come before the texts are collected, because they are matched to symbols by
  // index. useLibrary also renumbers in this order.
  std::sort(out.syms.begin(), out.syms.end(),
            [](const auto& a, const auto& b) { return a.second.seq < b.second.seq; });
  for (const auto& [id, s] : out.syms) {
    auto it = typeTexts.find(id);
    out.typeTexts.push_back(s.k == Sym::TypeS && it != typeTexts.end() ? it->second : std::string());
  }
}

}  // namespace pse
