#include "scripting/engine/types.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace pse {

namespace {
char upperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
// FNV-1a of the bytes without their 0x20 bit: a name hashes as its upper-case form does, without a branch.
std::size_t foldedHash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : s)
    h = (h ^ (static_cast<unsigned char>(c) & 0xDFu)) * 1099511628211ull;
  return static_cast<std::size_t>(h);
}
struct FoldedHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return foldedHash(s); }
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (upperAscii(a[i]) != upperAscii(b[i]))
        return false;
    return true;
  }
};
}  // namespace

Ident intern(std::string_view name) {
  // A name comes back with each use of what it names: a small cache per thread, by exact spelling, answers
  // those without the lock and without folding.
  struct Recent {
    std::string spelled;
    Ident id = nullptr;
  };
  constexpr std::size_t kRecent = 1024;
  thread_local std::unique_ptr<Recent[]> recent(new Recent[kRecent]);
  const std::size_t h = foldedHash(name);
  Recent& r = recent[h & (kRecent - 1)];
  if (r.id && r.spelled == name)
    return r.id;
  static std::mutex mu;
  static auto* table = new std::unordered_set<std::string, FoldedHash, FoldedEqual>();
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = table->find(name);
    if (it == table->end()) {
      std::string up(name);
      for (char& c : up)
        c = upperAscii(c);
      it = table->insert(std::move(up)).first;
    }
    r.id = &*it;
  }
  r.spelled.assign(name);
  return r.id;
}

std::int32_t ProcSig::paramSlots() const {
  std::int32_t n = 0;
  for (const auto& p : params)
    n += (p.mode == ParamMode::Var || p.mode == ParamMode::Out || !p.type) ? 1 : p.type->slots;
  return n;
}

Signature ProcSig::toSignature() const {
  Signature s;
  if (result) {
    s.result = result->bt;
    s.resultSlots = result->slots;
    s.resultTypeName = typeDisplayName(result);
  }
  for (const auto& p : params) {
    ParamSig ps;
    ps.mode = p.mode;
    ps.type = p.type ? p.type->bt : BaseType::None;
    ps.slots = p.type ? p.type->slots : 1;
    ps.typeName = typeDisplayName(p.type);
    s.params.push_back(std::move(ps));
  }
  return s;
}

void finishLayout(Type& t) {
  t.runs.clear();
  auto addRun = [&](std::int32_t off, std::int32_t n) {
    if (!t.runs.empty() && t.runs[t.runs.size() - 2] + t.runs.back() == off)
      t.runs.back() += n;
    else {
      t.runs.push_back(off);
      t.runs.push_back(n);
    }
  };
  auto addType = [&](const Type* ft, std::int32_t off) {
    if (ft->k == TK::Record || ft->k == TK::SArray) {
      for (size_t i = 0; i + 1 < ft->runs.size(); i += 2)
        addRun(off + ft->runs[i], ft->runs[i + 1]);
    } else if (ft->managed) {
      addRun(off, 1);
    }
  };
  if (t.k == TK::Record) {
    std::int32_t off = 0;
    for (auto& f : t.fields) {
      f.offset = off;
      addType(f.type, off);
      off += f.type->slots;
    }
    t.slots = off;
  } else if (t.k == TK::SArray) {
    std::int64_t n = t.hi - t.lo + 1;
    if (n < 0)
      n = 0;
    t.slots = static_cast<std::int32_t>(n * t.elem->slots);
    if (t.elem->managed || !t.elem->runs.empty())
      for (std::int64_t i = 0; i < n; ++i)
        addType(t.elem, static_cast<std::int32_t>(i * t.elem->slots));
  }
  t.managed = !t.runs.empty();
}

namespace {

struct BuiltinStore {
  std::vector<std::unique_ptr<Type>> all;
  std::unordered_map<Ident, const Type*> byName;
  Builtins b{};

  Type* make(TK k, BaseType bt, const char* name, std::int64_t lo = 0, std::int64_t hi = 0,
             std::int32_t slots = 1, bool managed = false) {
    auto t = std::make_unique<Type>();
    t->k = k;
    t->bt = bt;
    t->name = name;
    t->lo = lo;
    t->hi = hi;
    t->slots = slots;
    t->managed = managed;
    Type* r = t.get();
    all.push_back(std::move(t));
    byName[intern(name)] = r;
    return r;
  }
  void alias(const char* name, const Type* t) { byName[intern(name)] = t; }

  BuiltinStore() {
    b.Void = make(TK::Void, BaseType::None, "void");
    b.Byte = make(TK::Int, BaseType::U8, "Byte", 0, 255);
    b.ShortInt = make(TK::Int, BaseType::S8, "ShortInt", -128, 127);
    b.Word = make(TK::Int, BaseType::U16, "Word", 0, 65535);
    b.SmallInt = make(TK::Int, BaseType::S16, "SmallInt", -32768, 32767);
    b.Integer = make(TK::Int, BaseType::S32, "Integer", INT32_MIN, INT32_MAX);
    b.Cardinal = make(TK::Int, BaseType::U32, "Cardinal", 0, UINT32_MAX);
    b.Int64 = make(TK::Int, BaseType::S64, "Int64", INT64_MIN, INT64_MAX);
    b.Boolean = make(TK::Bool, BaseType::Bool, "Boolean", 0, 1);
    b.ByteBool = make(TK::Bool, BaseType::Bool, "ByteBool", 0, 1);
    b.WordBool = make(TK::Bool, BaseType::Bool, "WordBool", 0, 1);
    b.LongBool = make(TK::Bool, BaseType::Bool, "LongBool", 0, 1);
    b.AnsiChar = make(TK::AChar, BaseType::AnsiChar, "AnsiChar", 0, 255);
    b.WideChar = make(TK::WChar, BaseType::WideChar, "WideChar", 0, 65535);
    b.Single = make(TK::Float, BaseType::Single, "Single");
    b.Double = make(TK::Float, BaseType::Double, "Double");
    b.Extended = make(TK::Float, BaseType::Extended, "Extended", 0, 0, 2);
    b.Currency = make(TK::Currency, BaseType::Currency, "Currency");
    b.String = make(TK::Str, BaseType::String, "string", 0, 0, 1, true);
    b.AnsiString = make(TK::AStr, BaseType::AnsiString, "AnsiString", 0, 0, 1, true);
    b.PChar = make(TK::PChar, BaseType::PChar, "PChar", 0, 0, 1, true);
    b.Variant = make(TK::Variant, BaseType::Variant, "Variant", 0, 0, 1, true);
    b.Nil = make(TK::Nil, BaseType::None, "nil");
    b.ConstElem = make(TK::Const, BaseType::Variant, "const", 0, 0, 1, true);
    Type* aoc = make(TK::OArray, BaseType::OpenArray, "array of const", 0, 0, 1, true);
    aoc->elem = b.ConstElem;
    b.ArrayOfConst = aoc;
    b.TDateTime = make(TK::Float, BaseType::Double, "TDateTime");
    alias("LongInt", b.Integer);
    alias("LongWord", b.Cardinal);
    alias("NativeInt", b.Int64);
    alias("Char", b.WideChar);
    alias("UnicodeString", b.String);
    alias("WideString", b.String);
    alias("NativeString", b.String);
    alias("Real", b.Double);
    alias("TDate", b.TDateTime);
    alias("TTime", b.TDateTime);
  }
};

BuiltinStore& store() {
  static BuiltinStore* s = new BuiltinStore();
  return *s;
}

}  // namespace

const Builtins& builtins() {
  return store().b;
}

const Type* findBuiltin(Ident id) {
  auto& m = store().byName;
  auto it = m.find(id);
  return it == m.end() ? nullptr : it->second;
}

std::string typeDisplayName(const Type* t) {
  if (!t)
    return "untyped";
  if (!t->name.empty())
    return t->name;
  switch (t->k) {
    case TK::DArray:
      return "array of " + typeDisplayName(t->elem);
    case TK::OArray:
      return "array of " + typeDisplayName(t->elem);
    case TK::SArray:
      return "array[" + std::to_string(t->lo) + ".." + std::to_string(t->hi) + "] of " +
             typeDisplayName(t->elem);
    case TK::Set:
      return "set of " + typeDisplayName(t->elem);
    case TK::Record:
      return "record";
    case TK::Proc:
      return "procedure";
    case TK::Enum:
      return "enumeration";
    default:
      return baseTypeName(t->bt);
  }
}

}  // namespace pse
