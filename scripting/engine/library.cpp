/*
 * Records a library's declarations in the order they are made, so that they can be parsed later in
 * that same order. Types, constants, routines and classes live in containers of their own, while
 * items_ holds one entry per declaration and is the only record of the order across kinds. The
 * methods that append to items_ throw std::logic_error once frozen_ is set. symbols() freezes
 * first, so asking for a library's symbols ends its declaring phase, and FindClass does this to
 * the dependencies it searches.
 */
#include "scripting/engine/library.h"

#include <stdexcept>

#include "scripting/engine/library_impl.h"

namespace pse {

namespace {
// Folds ASCII letters only, 'a' (97) to 'A' (65). Other bytes pass unchanged, so names that differ
// in the case of an accented letter stay different.
std::string upperOf(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return r;
}
}  // namespace

Library::Library(std::string name) : name_(std::move(name)) {}
Library::~Library() = default;

// Keeps the address of the other library, so that library must outlive this one.
void Library::dependsOn(const Library& other) {
  deps_.push_back(&other);
  runtime_.dependsOn(other.runtime());
}

void Library::addType(std::string name, std::string text) {
  if (frozen_)
    throw std::logic_error("library is frozen");
  types_.push_back({std::move(name), std::move(text)});
  // An index, not a pointer: types_ may move its elements when it grows, and the index stays
  // valid. The first type gets 0.
  items_.push_back({Item::Type, types_.size() - 1});
}

void Library::addRoutine(std::string decl, HostFn fn, void* user) {
  if (frozen_)
    throw std::logic_error("library is frozen");
  HostRoutine r;
  r.decl = std::move(decl);
  r.fn = fn;
  r.user = user;
  routines_.push_back(std::move(r));
  items_.push_back({Item::Routine, routines_.size() - 1});
}

ConstantN& Library::AddConstantN(const std::string& name, const std::string& typeName) {
  if (frozen_)
    throw std::logic_error("library is frozen");
  // consts_ is a deque that grows at its end, so the reference returned here survives later
  // additions. Until a setter is called the constant is the integer 0.
  ConstantN& c = consts_.emplace_back();
  c.name_ = name;
  c.typeName_ = typeName;
  items_.push_back({Item::Const, consts_.size() - 1});
  return c;
}

void Library::addIntConstant(std::string name, std::string typeName, std::int64_t value) {
  AddConstantN(name, typeName).SetInt(value);
}
void Library::addFloatConstant(std::string name, long double value) {
  AddConstantN(name, "Extended").SetExtended(value);
}
void Library::addStringConstant(std::string name, std::u16string value) {
  AddConstantN(name, "string").SetString(value);
}

// The last setter called decides: kind_ tells which value field counts, and the other fields keep
// what they held.
ConstantN& ConstantN::SetInt(std::int64_t v) {
  kind_ = 0;
  i_ = v;
  return *this;
}
ConstantN& ConstantN::SetString(const std::u16string& v) {
  kind_ = 2;
  s_ = v;
  return *this;
}
ConstantN& ConstantN::SetString(const std::string& utf8) {
  return SetString(utf8ToUtf16(utf8));
}
ConstantN& ConstantN::SetExtended(long double v) {
  kind_ = 1;
  f_ = v;
  return *this;
}

CompileTimeClass* Library::classNamed(const std::string& name) {
  std::string u = upperOf(name);
  for (auto& c : classes_)
    if (upperOf(c.name_) == u)
      return &c;
  return nullptr;
}

// A repeated name gives back the same pointer and keeps the first spelling, yet a further item is
// appended, so the newly given ancestor is recorded as well.
CompileTimeClass* Library::AddClassN(CompileTimeClass* ancestor, const std::string& name) {
  if (frozen_)
    throw std::logic_error("library is frozen");
  CompileTimeClass* c = classNamed(name);
  if (!c)
    c = &classes_.emplace_back(this, name);
  Item it{Item::Class, 0};
  it.cls = c;
  it.ancestor = ancestor;
  items_.push_back(std::move(it));
  return c;
}

CompileTimeClass* Library::FindClass(const std::string& name) {
  if (CompileTimeClass* c = classNamed(name))
    return c;
  std::string u = upperOf(name);
  for (auto& c : foreign_)
    if (upperOf(c.name_) == u)
      return &c;
  // A class of a dependency (or of theirs): handed out as a stand-in that carries its name.
  Ident id = intern(name);
  // A stack filled in reverse, so the first dependency is popped first. With dependencies A and B,
  // A is searched, then what A depends on, then B.
  std::vector<const Library*> todo(deps_.rbegin(), deps_.rend());
  while (!todo.empty()) {
    const Library* d = todo.back();
    todo.pop_back();
    for (const auto& [sid, s] : d->symbols().syms)
      if (sid == id && s.k == Sym::TypeS && s.type && s.type->k == TK::Class)
        return &foreign_.emplace_back(nullptr, s.type->name);
    todo.insert(todo.end(), d->deps_.rbegin(), d->deps_.rend());
  }
  return nullptr;
}

CompileTimeClass& CompileTimeClass::RegisterMethod(const std::string& decl) {
  if (!lib_ || lib_->frozen_)
    throw std::logic_error("RegisterMethod: class of another library or frozen");
  Library::Item it{Library::Item::Method, 0};
  it.cls = this;
  it.a = decl;
  lib_->items_.push_back(std::move(it));
  return *this;
}

CompileTimeClass& CompileTimeClass::RegisterProperty(const std::string& name, const std::string& types,
                                                     PropAccess access) {
  if (!lib_ || lib_->frozen_)
    throw std::logic_error("RegisterProperty: class of another library or frozen");
  Library::Item it{Library::Item::Property, 0};
  it.cls = this;
  it.a = name;
  it.b = types;
  it.access = access;
  lib_->items_.push_back(std::move(it));
  return *this;
}

CompileTimeClass& CompileTimeClass::SetDefaultPropery(const std::string& name) {
  if (!lib_ || lib_->frozen_)
    throw std::logic_error("SetDefaultPropery: class of another library or frozen");
  Library::Item it{Library::Item::DefaultProp, 0};
  it.cls = this;
  it.a = name;
  lib_->items_.push_back(std::move(it));
  return *this;
}

const Library::Symbols& Library::symbols() const {
  freeze();
  return *symbols_;
}

}  // namespace pse
