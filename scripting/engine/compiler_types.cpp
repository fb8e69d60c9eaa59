// Types: type declarations, type identity and assignment compatibility, the arithmetic type of operands,
// and conversions.

#include "scripting/engine/compiler_impl.h"
#include "scripting/engine/value.h"

namespace pse {

// Turns the type syntax of a script into Type objects, and turns expressions from one of those
// types into another. The parser methods consume tokens and return a Type whose bounds, base type
// and slot count the later methods read. convert asks assignable whether an implicit change is
// allowed, assignable asks sameType first, and convert then rewrites the Expr in place, folding
// constants or emitting instructions. sameType compares structure for simple types, dynamic and
// open arrays and sets. Enumerations, records and static arrays are the same only when both
// pointers are equal, so each parsed declaration of those is a distinct type.
bool CompilerImpl::sameType(const Type* a, const Type* b) const {
  if (a == b)
    return true;
  if (!a || !b)
    return false;
  if (a->k != b->k)
    return false;
  switch (a->k) {
    case TK::Int:
    case TK::Bool:
    case TK::AChar:
    case TK::WChar:
    case TK::Float:
    case TK::Currency:
    case TK::Str:
    case TK::AStr:
    case TK::PChar:
    case TK::Variant:
      return a->bt == b->bt;
    case TK::DArray:
    case TK::OArray:
      return sameType(a->elem, b->elem);
    case TK::Set:
      return a->elem == b->elem || (a->elem && b->elem && a->elem->k == b->elem->k && a->slots == b->slots);
    default:
      return false;
  }
}

// Resolves a name through the script's symbols before the built-in types. A symbol that is not a
// type still hides a built-in of the same name, because findBuiltin is tried only when lookup
// finds nothing, so such a name ends in the error at the bottom. The spelling and position are
// taken before expectIdent moves on, so that the message points at the name itself.
const Type* CompilerImpl::parseTypeName() {
  if (isKw(kw_.STRING)) {
    next();
    if (tok_.kind == Tok::LBracket) {
      // string[n]: a string that keeps at most n characters of what is stored into it (isShortString).
      next();
      std::uint32_t pos = tok_.pos;
      std::int64_t n = constInt();
      if (n < 1 || n > 255)
        failAt(pos, "Constant out of range");
      expect(Tok::RBracket);
      Type* t = newType(TK::Str);
      t->bt = BaseType::String;
      t->managed = true;
      t->name = "string[" + std::to_string(n) + "]";
      // The upper bound doubles as the length limit. convert reads it to cut constants and as the
      // operand of SHORTEN_S. The base type stays String, so sameType treats string[10] and string
      // as equal, and the limit has to be applied in convert.
      t->hi = n;
      return t;
    }
    return builtins().String;
  }
  std::string spelled = tokText();
  std::uint32_t pos = tok_.pos;
  Ident id = expectIdent();
  Sym* s = lookup(id);
  if (s && s->k == Sym::TypeS)
    return s->type;
  if (!s)
    if (const Type* b = findBuiltin(id))
      return b;
  failAt(pos, "Unknown type '" + spelled + "'");
}

const Type* CompilerImpl::makeArray(std::vector<std::pair<std::int64_t, std::int64_t>> dims, const Type* elem,
                                    std::vector<const Type*> idxTypes) {
  const Type* t = elem;
  for (size_t i = dims.size(); i-- > 0;) {
    Type* a = newType(TK::SArray);
    a->bt = BaseType::StaticArray;
    a->lo = dims[i].first;
    a->hi = dims[i].second;
    a->elem = t;
    a->idx = idxTypes[i];
    // The bounds may span the whole Int64 range: their distance is taken unsigned, before any product.
    if (a->hi < a->lo ||
        static_cast<std::uint64_t>(a->hi) - static_cast<std::uint64_t>(a->lo) >= std::uint64_t{1} << 22 ||
        (a->hi - a->lo + 1) * t->slots > (1 << 22))
      error("Array too large or invalid range");
    // Must run before this array becomes the element of the next one out, whose size check
    // multiplies by its slots.
    finishLayout(*a);
    t = a;
  }
  return t;
}

// The name is put on a type created here, and nested element and field types are parsed without
// one. Where the source merely names an existing type, that same Type comes back and the name is
// not applied, so an alias stays identical to its target under pointer comparison.
const Type* CompilerImpl::parseType(const std::string& name) {
  NestGuard guard(this);
  if (isKw(kw_.PACKED))
    next();
  if (tok_.kind == Tok::LParen) {  // enumeration
    next();
    Type* t = newType(TK::Enum);
    t->bt = BaseType::Enum;
    t->name = name;
    std::vector<std::pair<Ident, std::uint32_t>> ids;
    for (;;) {
      std::uint32_t pos = tok_.pos;
      std::string spelled;
      Ident id = expectIdent(&spelled);
      t->enumNames.push_back(spelled);
      ids.push_back({id, pos});
      if (tok_.kind != Tok::Comma)
        break;
      next();
    }
    expect(Tok::RParen);
    t->lo = 0;
    // With three names the bounds are 0..2, and the loop below gives the constants the values 0, 1
    // and 2 in the order they were written.
    t->hi = static_cast<std::int64_t>(t->enumNames.size()) - 1;
    // The constants are declared once the closing parenthesis has been read, in the scope around
    // the type, so scripts use them without a qualifier. Each is declared with the position where
    // its name stood.
    for (size_t i = 0; i < ids.size(); ++i) {
      Sym s;
      s.k = Sym::Const;
      s.name = t->enumNames[i];
      s.type = t;
      s.cv.i = static_cast<std::int64_t>(i);
      declare(ids[i].first, std::move(s), ids[i].second);
    }
    return t;
  }
  if (isKw(kw_.ARRAY)) {
    next();
    if (tok_.kind == Tok::LBracket) {
      next();
      std::vector<std::pair<std::int64_t, std::int64_t>> dims;
      std::vector<const Type*> idxTypes;
      for (;;) {
        // An index is either the name of an ordinal type, which supplies its own bounds, or a
        // constant range. The name of a constant is not a type, so bt stays null and constInt
        // reads it as the lower bound.
        Sym* s = tok_.kind == Tok::Identifier ? lookup(id_) : nullptr;
        const Type* bt = (s && s->k == Sym::TypeS)
                             ? s->type
                             : (!s && tok_.kind == Tok::Identifier ? findBuiltin(id_) : nullptr);
        if (bt) {
          next();
          // Unsigned distance: an Int64 index type spans more than a signed difference holds.
          if (!bt->isOrdinal() ||
              static_cast<std::uint64_t>(bt->hi) - static_cast<std::uint64_t>(bt->lo) > (1 << 20))
            error("Invalid array index type");
          dims.push_back({bt->lo, bt->hi});
          idxTypes.push_back(bt);
        } else {
          const Type* lt = nullptr;
          std::int64_t lo = constInt(&lt);
          expect(Tok::DotDot);
          std::int64_t hi = constInt();
          dims.push_back({lo, hi});
          idxTypes.push_back(lt);
        }
        if (tok_.kind != Tok::Comma)
          break;
        next();
      }
      expect(Tok::RBracket);
      expectKw(kw_.OF, "of");
      const Type* elem = parseType();
      // Dropping const is sound here because the loop above added at least one dimension, so
      // makeArray returns an array it has just created. The name therefore never lands on the
      // shared element type.
      auto* t = const_cast<Type*>(makeArray(dims, elem, idxTypes));
      if (!name.empty())
        t->name = name;
      return t;
    }
    expectKw(kw_.OF, "of");
    if (isKw(kw_.CONST)) {
      next();
      return builtins().ArrayOfConst;
    }
    const Type* elem = parseType();
    Type* t = newType(TK::DArray);
    t->bt = BaseType::DynArray;
    t->elem = elem;
    t->managed = true;
    t->name = name;
    return t;
  }
  if (isKw(kw_.SET)) {
    next();
    expectKw(kw_.OF, "of");
    const Type* elem = parseType();
    // A set of WideChar holds the first 256 characters, as Delphi reduces it to a set of AnsiChar.
    if (!elem->isOrdinal() || elem->lo < 0 || (elem->hi > 255 && elem->k != TK::WChar))
      error("Set base type out of range");
    Type* t = newType(TK::Set);
    t->bt = BaseType::Set;
    t->elem = elem;
    // A slot holds 64 members. A base type ending at 63 fits in one slot, while one ending at 64
    // takes the full four, enough for 256 members. There is no size in between.
    t->slots = elem->hi < 64 ? 1 : 4;
    t->name = name;
    return t;
  }
  if (isKw(kw_.RECORD)) {
    next();
    Type* t = newType(TK::Record);
    t->bt = BaseType::Record;
    t->name = name;
    while (!isKw(kw_.END)) {
      std::vector<std::pair<Ident, std::string>> ids;
      for (;;) {
        std::string spelled;
        std::uint32_t pos = tok_.pos;
        Ident id = expectIdent(&spelled);
        for (const auto& f : t->fields)
          if (f.id == id)
            errorAt(pos, "Duplicate identifier '" + spelled + "'");
        ids.push_back({id, spelled});
        if (tok_.kind != Tok::Comma)
          break;
        next();
      }
      expect(Tok::Colon);
      const Type* ft = parseType();
      for (auto& [id, sp] : ids)
        t->fields.push_back({id, sp, ft, 0});
      // The semicolon after the last field may be left out, since END is accepted in its place.
      if (tok_.kind == Tok::Semicolon)
        next();
      else if (!isKw(kw_.END))
        error("Semicolon (';') expected");
    }
    next();
    finishLayout(*t);
    if (t->slots > (1 << 22))
      error("Record too large");
    return t;
  }
  if (isKw(kw_.PROCEDURE) || isKw(kw_.FUNCTION)) {
    // Read before next() moves past the keyword, because parseParams needs to know whether a
    // result type follows.
    bool isFn = isKw(kw_.FUNCTION);
    next();
    Type* t = newType(TK::Proc);
    t->bt = BaseType::Proc;
    t->name = name;
    t->sig = parseParams(isFn, nullptr, nullptr);
    if (isKw(kw_.OF)) {
      // A method pointer: scripts declare no classes, so its value is a script routine like any other.
      next();
      expectKw(kw_.OBJECT, "object");
      t->sig->ofObject = true;
    }
    return t;
  }
  // A type name, or a subrange of constants.
  if (tok_.kind == Tok::Identifier && !isReserved(id_)) {
    // A known symbol that is not a type, such as a constant, falls through to the subrange code
    // below. An unknown name is reported as a missing type here instead of failing inside
    // constInt.
    Sym* s = lookup(id_);
    if ((s && s->k == Sym::TypeS) || (!s && findBuiltin(id_)) || isKw(kw_.STRING))
      return parseTypeName();
    if (!s)
      error("Unknown type '" + tokText() + "'");
  } else if (isKw(kw_.STRING)) {
    return parseTypeName();
  }
  const Type* lt = nullptr;
  std::int64_t lo = constInt(&lt);
  expect(Tok::DotDot);
  std::int64_t hi = constInt();
  if (hi < lo)
    error("Invalid subrange");
  // The subrange takes the kind of its lower bound, so a range of characters or enumeration values
  // keeps its own kind and is not turned into an integer.
  Type* t = newType(lt ? lt->k : TK::Int);
  const Type* base = lt ? lt : builtins().Integer;
  t->bt = base->bt;
  // The first base type that covers both ends wins, so the order of the tests matters. 0..200
  // becomes U8. -1..200 fails U8 for its sign, S8 for 200 and U16 for its sign again, and becomes
  // S16. U32 is never chosen: 0..3000000000 becomes S64.
  if (base->k == TK::Int)
    t->bt = lo >= 0 && hi <= 255                 ? BaseType::U8
            : lo >= -128 && hi <= 127            ? BaseType::S8
            : lo >= 0 && hi <= 65535             ? BaseType::U16
            : lo >= -32768 && hi <= 32767        ? BaseType::S16
            : lo >= INT32_MIN && hi <= INT32_MAX ? BaseType::S32
                                                 : BaseType::S64;
  t->lo = lo;
  t->hi = hi;
  // The whole name list is copied, even for part of an enumeration. Values stay indexes into it,
  // and assignable recognises the subrange as the same enumeration by comparing these lists.
  t->enumNames = base->enumNames;
  t->name = name;
  return t;
}

// Picks the type in which both operands are computed, testing from the widest demand down. It does
// not check that the operands are numeric: whatever matches no test ends as Integer, so callers
// have to rule out other kinds themselves.
const Type* CompilerImpl::arithType(const Type* a, const Type* b) const {
  const Builtins& B = builtins();
  if (a->k == TK::Variant || b->k == TK::Variant)
    return B.Variant;
  // Currency survives only when both sides are Currency. Mixed with an integer or another real
  // type it goes to Extended. Two Single operands, or a Single and an Integer, are computed as
  // Double.
  if (a->k == TK::Float || b->k == TK::Float || a->k == TK::Currency || b->k == TK::Currency) {
    if (a->bt == BaseType::Extended || b->bt == BaseType::Extended)
      return B.Extended;
    if (a->k == TK::Currency && b->k == TK::Currency)
      return B.Currency;
    if (a->k == TK::Currency || b->k == TK::Currency)
      return B.Extended;
    return B.Double;
  }
  if (a->bt == BaseType::S64 || b->bt == BaseType::S64)
    return B.Int64;
  bool ua = a->bt == BaseType::U32, ub = b->bt == BaseType::U32;
  if (ua && ub)
    return B.Cardinal;
  if (ua || ub) {
    // Cardinal with a signed operand: Int64, unless the other is a constant that fits.
    return B.Int64;
  }
  return B.Integer;
}

// Decides whether a value may be stored without a cast. It takes the expression rather than its
// type because one rule depends on a constant's value. A yes here is not final for Variant
// targets: convert still reports a mismatch for a kind it has no instruction for.
bool CompilerImpl::assignable(const Type* to, const Expr& e) const {
  const Type* from = e.t;
  if (!to || !from)
    return false;
  if (sameType(to, from))
    return true;
  if (to->k == TK::Variant)
    return from->k != TK::Record && from->k != TK::SArray && from->k != TK::DArray && from->k != TK::Proc &&
           from->k != TK::Set;
  if (from->k == TK::Variant)
    return to->k != TK::Record && to->k != TK::SArray && to->k != TK::DArray && to->k != TK::Set &&
           to->k != TK::Proc;
  switch (to->k) {
    // Integers of every width are accepted, and convert does the narrowing.
    case TK::Int:
      return from->k == TK::Int;
    case TK::Float:
    case TK::Currency:
      return from->k == TK::Int || from->k == TK::Float || from->k == TK::Currency;
    case TK::Bool:
      return from->k == TK::Bool;
    case TK::AChar:
      // A wide character narrows implicitly only as a constant below 128, where the value is plain
      // ASCII and cannot change. A variable of that type needs a cast.
      return from->k == TK::AChar || (from->k == TK::WChar && e.k == Expr::Const && e.c.i < 128);
    case TK::WChar:
      return from->k == TK::AChar || from->k == TK::WChar;
    case TK::Enum:
      return from->k == TK::Enum &&
             (from == to || (from->enumNames == to->enumNames && !from->enumNames.empty()));
    case TK::Str:
    case TK::AStr:
    case TK::PChar:
      return from->isString() || from->isChar() || (to->k == TK::PChar && from->k == TK::Nil);
    case TK::DArray:
      return (from->k == TK::DArray && sameType(to->elem, from->elem)) || from->k == TK::Nil;
    case TK::OArray:
      return (from->k == TK::DArray || from->k == TK::SArray) && sameType(to->elem, from->elem);
    case TK::Set:
      // A set without an element type fits every set type. Otherwise the elements must be the same
      // type or at least the same kind, and enumerations must also share their name list.
      return from->k == TK::Set &&
             (from->elem == nullptr || sameType(to->elem, from->elem) ||
              (to->elem->k == from->elem->k &&
               (to->elem->k != TK::Enum || to->elem->enumNames == from->elem->enumNames)));
    case TK::Proc:
      return from->k == TK::Nil || (from->k == TK::Proc && from->sig && to->sig);
    case TK::Record:
    case TK::SArray:
      return from == to;
    case TK::Class:
      return from->k == TK::Nil || (from->k == TK::Class && inherits(from->cls, to->cls));
    default:
      return false;
  }
}

// Changes e so that it yields a value of type to, emitting code where the representation differs.
// An explicit cast skips the assignable test but can still fail further down. After a run-time
// conversion e usually describes a new temporary, so a register number taken from it earlier may
// be stale.
void CompilerImpl::convert(Expr& e, const Type* to, std::uint32_t pos, bool explicitCast) {
  const Type* from = e.t;
  const Builtins& B = builtins();
  // Handled ahead of the test for a missing type, so a routine whose own e.t is null can still
  // become a value. Parameter count, modes, parameter types and result must agree, while parameter
  // names play no part.
  if ((e.k == Expr::Proc || e.k == Expr::Host) && to->k == TK::Proc) {
    // A routine as a procedural value: its header must match the type's.
    const ProcSig* ps = e.k == Expr::Proc ? procs_[static_cast<size_t>(e.proc)]->sig.get() : e.host->sig;
    const ProcSig* ts = to->sig.get();
    bool same = ps->params.size() == ts->params.size() &&
                ((ps->result == nullptr) == (ts->result == nullptr)) &&
                (!ps->result || sameType(ps->result, ts->result));
    for (size_t i = 0; same && i < ps->params.size(); ++i)
      same = ps->params[i].mode == ts->params[i].mode && sameType(ps->params[i].type, ts->params[i].type);
    if (!same)
      typeMismatch(pos);
    e.t = to;
    toAnyReg(e);
    e.t = to;
    return;
  }
  if (!from || e.k == Expr::Void)
    failAt(pos, "Expression has no value");
  // Compares pointers and not sameType on purpose: string and string[10] count as the same type,
  // yet storing one into the other may have to shorten it.
  if (from == to)
    return;
  if (to->k == TK::Class && (from->k == TK::Class || from->k == TK::Nil) &&
      (explicitCast || assignable(to, e))) {
    // Nil has no register of its own, so a cleared managed temporary stands in for the empty
    // reference.
    if (from->k == TK::Nil) {
      std::int32_t r = allocMTemp();
      emit(Op::CLR, r);
      e.k = Expr::Reg;
      e.r = r;
      e.temp = true;
    }
    e.t = to;  // same slot: a reference
    return;
  }
  if (!explicitCast && !assignable(to, e)) {
    if (e.k == Expr::Proc || e.k == Expr::Host) {
      if (to->k == TK::Proc)
        return;
    }
    typeMismatch(pos);
  }
  if (e.k == Expr::Const) {
    // Fold constant conversions.
    if (to->k == TK::Float || to->k == TK::Currency) {
      if (from->k == TK::Int)
        e.c.f = static_cast<long double>(e.c.i);
      else if (from->k == TK::Currency || from->k == TK::Float) {
      } else
        goto runtime;
      // Rounds the constant to the precision of its target, so that it equals what a variable of
      // that type would hold. 16777217 as a Single becomes 16777216.
      if (to->bt == BaseType::Single)
        e.c.f = static_cast<float>(e.c.f);
      else if (to->bt == BaseType::Double)
        e.c.f = static_cast<double>(e.c.f);
      // A Currency is a count of ten-thousandths in an Int64: a constant beyond that is refused, not wrapped.
      std::int64_t units = 0;
      if (to->k == TK::Currency && !CurrencyUnits(e.c.f, units))
        failAt(pos, "Constant out of range");
      e.t = to;
      e.untypedFloat = false;
      return;
    }
    if (to->isOrdinal() && from->isOrdinal()) {
      // Characters are wrapped as Byte or Word, by the width of their code. A constant 321 cast to
      // AnsiChar wraps to 65.
      e.c.i = wrapTo(to->k == TK::Int ? to
                                      : (to->k == TK::AChar   ? B.Byte
                                         : to->k == TK::WChar ? B.Word
                                                              : to),
                     e.c.i);
      e.t = to;
      return;
    }
    if (to->isString() && (from->isString() || from->isChar())) {
      if (from->isChar() && e.c.s.empty()) {
        if (from->k == TK::AChar && e.c.i >= 0x80)
          e.c.s = utf8ToUtf16(std::string(1, static_cast<char>(e.c.i)));
        else
          e.c.s = std::u16string(1, static_cast<char16_t>(e.c.i));
      }
      // Cuts the text while compiling, as SHORTEN_S does at run time: 'hello' for a string[3]
      // becomes 'hel'. The count is in UTF-16 units.
      if (isShortString(to) && e.c.s.size() > static_cast<size_t>(to->hi))
        e.c.s.resize(static_cast<size_t>(to->hi));
      e.t = to;
      return;
    }
    if (to->k == TK::Set && from->k == TK::Set) {
      e.t = to;
      return;
    }
    if (to->k == TK::Proc || to->k == TK::DArray || to->k == TK::PChar) {
      if (from->k == TK::Nil) {
        e.t = to;
        return;
      }
    }
  }
runtime:
  if (e.k == Expr::Proc || e.k == Expr::Host) {
    toAnyReg(e);
    e.t = to;
    return;
  }
  // Run-time conversions.
  auto unary = [&](Op op, const Type* rt, std::int32_t flag = -1) {
    toAnyReg(e);
    freeExpr(e);
    std::int32_t dst = regFor(rt);
    std::int32_t at = flag < 0 ? emit(op, dst, e.r) : emit(op, dst, e.r, flag);
    if (!isManagedT(rt))
      setValueOp(at, dst);
    e.k = Expr::Reg;
    e.r = dst;
    e.temp = true;
    e.t = rt;
  };
  TK f = from->k, t = to->k;
  if (t == TK::Variant) {
    // The flag tells V_FROMI how wide the source is. Cardinal is passed as 64 because a value such
    // as 3000000000 would turn negative if read as a signed 32-bit number.
    if (f == TK::Int || f == TK::Enum || f == TK::AChar)
      unary(Op::V_FROMI, to, from->bt == BaseType::S64 || from->bt == BaseType::U32 ? 64 : 32);
    else if (f == TK::WChar) {
      unary(Op::CH2S, B.String);
      unary(Op::V_FROMS, to);
    } else if (f == TK::Bool)
      unary(Op::V_FROMB, to);
    else if (f == TK::Float || f == TK::Currency) {
      convert(e, B.Extended, pos);
      unary(Op::V_FROME, to);
    } else if (f == TK::Str)
      unary(Op::V_FROMS, to);
    else if (f == TK::AStr || f == TK::PChar) {
      unary(Op::A2S, B.String);
      unary(Op::V_FROMS, to);
    } else if (f == TK::Nil) {
      std::int32_t r = allocMTemp();
      emit(Op::V_NULL, r, 0);
      e.k = Expr::Reg;
      e.r = r;
      e.t = to;
      e.temp = true;
    } else if (f == TK::Const) {
      e.t = to;
    } else
      typeMismatch(pos);
    return;
  }
  if (f == TK::Variant || f == TK::Const) {
    if (t == TK::Int || t == TK::Enum || t == TK::AChar || t == TK::WChar) {
      // Every ordinal target goes through Int64 and is then narrowed. The second step is marked as
      // an explicit cast because an Int64 is not assignable to an enumeration or a character.
      unary(Op::V_TOI, B.Int64);
      convert(e, to, pos, true);
    } else if (t == TK::Bool)
      unary(Op::V_TOB, to);
    else if (t == TK::Float || t == TK::Currency) {
      unary(Op::V_TOE, B.Extended);
      convert(e, to, pos);
    } else if (t == TK::Str)
      unary(Op::V_TOS, to);
    else if (t == TK::AStr || t == TK::PChar) {
      // There is no direct step from Variant to an ANSI string, so the text passes through String
      // first.
      unary(Op::V_TOS, B.String);
      unary(Op::S2A, to);
    } else if (t == TK::Variant)
      e.t = to;
    else
      typeMismatch(pos);
    return;
  }
  if (t == TK::Int || t == TK::Enum || t == TK::Bool || t == TK::AChar || t == TK::WChar) {
    if (!from->isOrdinal())
      typeMismatch(pos);
    // Narrow to the target's width; wider or equal targets keep the value.
    BaseType w = t == TK::AChar ? BaseType::U8 : t == TK::WChar ? BaseType::U16 : to->bt;
    std::int64_t lo = t == TK::AChar   ? 0
                      : t == TK::WChar ? 0
                                       : to->lo,
                 hi = t == TK::AChar   ? 255
                      : t == TK::WChar ? 65535
                                       : to->hi;
    // No truncation is needed when the source range lies inside the target's. Byte to Word costs
    // nothing, while Integer to Byte emits TRUNC_U8. Truncation follows the width of the base type
    // and not a subrange's bounds: 300 stored into a 1..10 subrange, which is U8, becomes 44. Bool
    // is always treated as not fitting.
    bool fits = from->lo >= lo && from->hi <= hi && from->k != TK::Bool;
    // A cast to Boolean needs its own instruction, since truncating 256 to a byte would give 0 and
    // lose that the number was not zero.
    if (t == TK::Bool && explicitCast && from->k != TK::Bool) {
      unary(Op::TOBOOL, to);
      return;
    }
    if (!fits && t != TK::Bool && t != TK::Enum) {
      switch (w) {
        case BaseType::U8:
          unary(Op::TRUNC_U8, to);
          return;
        case BaseType::S8:
          unary(Op::TRUNC_S8, to);
          return;
        case BaseType::U16:
          unary(Op::TRUNC_U16, to);
          return;
        case BaseType::S16:
          unary(Op::TRUNC_S16, to);
          return;
        case BaseType::U32:
          unary(Op::TRUNC_U32, to);
          return;
        case BaseType::S32:
          unary(Op::TRUNC_S32, to);
          return;
        default:
          break;
      }
    }
    // A temporary belongs to this expression alone, so changing its type is enough. Anything else
    // is first brought into a register.
    if (e.k == Expr::Reg && e.temp) {
      e.t = to;
      return;
    }
    toAnyReg(e);
    e.t = to;
    return;
  }
  if (t == TK::Float) {
    if (f == TK::Int) {
      if (to->bt == BaseType::Extended)
        unary(Op::I2E, to);
      else {
        // Integers reach Single by way of Double, with a second instruction to round.
        unary(Op::I2F, B.Double);
        if (to->bt == BaseType::Single)
          unary(Op::F2S, to);
        else
          e.t = to;
      }
    } else if (f == TK::Float) {
      if (from->bt == BaseType::Single) {
        unary(Op::S2F, B.Double);
        if (to->bt == BaseType::Extended)
          unary(Op::F2E, to);
        else
          e.t = to;
      } else if (from->bt == BaseType::Extended) {
        if (to->bt == BaseType::Single) {
          unary(Op::E2S, to);
        } else if (Op last = lastValuePc_ >= 0 ? static_cast<Op>(mod_.code[static_cast<size_t>(lastValuePc_)])
                                               : Op::Count_;
                   extDoubleResult(last) != Op::Count_ && justComputed(e, last) >= 0) {
          // The Extended result just computed is rounded to a Double by the instruction that computed it.
          std::int32_t at = lastValuePc_;
          // Op::Count_ serves as "no such instruction" in the test above, which also keeps a
          // negative lastValuePc_ from being used as an index. The patch saves a separate E2F. The
          // old register is released before the Double temporary is taken, then retarget moves the
          // instruction's destination there, and setValueOp has to name the new register.
          mod_.code[static_cast<size_t>(at)] = static_cast<std::int32_t>(extDoubleResult(last));
          freeExpr(e);
          std::int32_t dst = allocTemp();
          retarget(at, e.r, dst);
          setValueOp(at, dst);
          e.r = dst;
          e.t = to;
        } else {
          unary(Op::E2F, to);
        }
      } else {
        if (to->bt == BaseType::Extended)
          unary(Op::F2E, to);
        else if (to->bt == BaseType::Single)
          unary(Op::F2S, to);
        else {
          toAnyReg(e);
          e.t = to;
        }
      }
    } else if (f == TK::Currency) {
      // Currency always leaves through Extended. When that is already the target, the nested call
      // returns at once.
      unary(Op::C2E, B.Extended);
      convert(e, to, pos);
    }
    return;
  }
  if (t == TK::Currency) {
    if (f == TK::Float && from->bt != BaseType::Extended) {
      // The last operand is 1 for a Single source and 0 for a Double, which share this
      // instruction.
      unary(Op::F2C, to, from->bt == BaseType::Single ? 1 : 0);
      return;
    }
    // Integers are widened to Extended first, because E2C is the one instruction left for them.
    if (f != TK::Float || from->bt != BaseType::Extended)
      convert(e, B.Extended, pos);
    unary(Op::E2C, to);
    return;
  }
  if (t == TK::Str) {
    if (f == TK::WChar)
      unary(Op::CH2S, to);
    else if (f == TK::AChar) {
      unary(Op::CH2A, B.AnsiString);
      unary(Op::A2S, to);
    } else if (f == TK::AStr || f == TK::PChar)
      unary(Op::A2S, to);
    else if (f == TK::Str)
      e.t = to;
    // A single character always fits, since parseTypeName refuses a limit below 1. A string[5]
    // going into a string[10] needs no cut, while a string[20] or a plain string does. from still
    // holds the type the expression had on entry, even after the steps above have changed e.
    if (isShortString(to) && !from->isChar() && !(isShortString(from) && from->hi <= to->hi))
      unary(Op::SHORTEN_S, to, static_cast<std::int32_t>(to->hi));
    return;
  }
  if (t == TK::AStr || t == TK::PChar) {
    if (f == TK::AChar)
      unary(Op::CH2A, to);
    else if (f == TK::WChar) {
      unary(Op::CH2S, B.String);
      unary(Op::S2A, to);
    } else if (f == TK::Str)
      unary(Op::S2A, to);
    else if (f == TK::AStr || f == TK::PChar)
      e.t = to;
    else if (f == TK::Nil) {
      std::int32_t r = allocMTemp();
      emit(Op::CLR, r);
      e.k = Expr::Reg;
      e.r = r;
      e.temp = true;
      e.t = to;
    }
    return;
  }
  if (t == TK::OArray && f == TK::SArray) {
    // A static array for an open-array parameter of a host routine, which reads the elements of a dynamic
    // array: a copy. A script routine is given a view instead (see the call).
    Expr src = e;
    if (src.k == Expr::Const || src.k == Expr::Void)
      typeMismatch(pos);
    // The new array is a whole value in its own register, so the offset that located the source
    // array must be reset along with the register.
    std::int32_t dst = staticArrayOpen(src, Op::SA2DA);
    e.k = Expr::Reg;
    e.r = dst;
    e.temp = true;
    e.off = 0;
    e.t = to;
    return;
  }
  if (t == TK::DArray && f == TK::Nil) {
    std::int32_t r = allocMTemp();
    emit(Op::CLR, r);
    e.k = Expr::Reg;
    e.r = r;
    e.temp = true;
    e.t = to;
    return;
  }
  if (t == TK::Proc && f == TK::Nil) {
    // A nil routine is the plain number 0 in an ordinary temporary. Procedural values are not
    // managed, unlike the nil array above, which needs a managed one.
    std::int32_t r = allocTemp();
    emit(Op::LOADI, r, 0);
    e.k = Expr::Reg;
    e.r = r;
    e.temp = true;
    e.t = to;
    return;
  }
  e.t = to;  // same layout (sets, open arrays from dynamic arrays)
}

}  // namespace pse
