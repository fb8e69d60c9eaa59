/*
 * Builds and searches the tables that tie script class names to C++ types and native functions. An
 * importer creates a class record, and the Register calls then fill its tables under upper-cased
 * keys, so look-ups that take an upperName expect text already folded the same way. Inheritance is
 * a chain of parent pointers that may lead into another importer's records, so a dependency has to
 * outlive the importers that use it. Apart from the tables, one process-wide hook turns native
 * exceptions into script class names.
 */
#include "scripting/engine/runtime.h"

#include <atomic>

#include "core/util/delphifmt.h"

namespace pse {

namespace {
// Folds ASCII letters only and ignores the locale, so bytes of a UTF-8 name above 127 stay as they
// are.
std::string upper(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return r;
}
}  // namespace

// A class counts as its own ancestor. Equal names match as well as equal pointers, so the same
// class bound in two importers is treated as one; a null c gives false.
bool RuntimeClass::inheritsFrom(const RuntimeClass* c) const {
  for (const RuntimeClass* k = this; k; k = k->parent_)
    if (k == c || (c && k->upper_ == c->upper_))
      return true;
  return false;
}

void* RuntimeClass::adjustTo(void* p, const RuntimeClass* target) const {
  const RuntimeClass* k = this;
  while (k && k != target && !(target && k->upper_ == target->upper_)) {
    // The pointer must be converted by k before k moves up, because toParent expects a pointer of
    // k's own C++ type and a base may lie at another address.
    p = k->toParent(p);
    k = k->parent_;
  }
  return k ? p : nullptr;
}

RuntimeClass& RuntimeClass::RegisterConstructor(CtorFn fn, const std::string& name, void* user) {
  Member m;
  m.kind = Member::Kind::Constructor;
  m.ctor = fn;
  m.user = user;
  // Replaces the whole entry: constructors, methods and properties share one table, so a later
  // binding of another kind under this name wins.
  members_[upper(name)] = m;
  return *this;
}

RuntimeClass& RuntimeClass::RegisterMethod(NativeFn fn, const std::string& name, void* user) {
  Member m;
  m.fn = fn;
  m.user = user;
  members_[upper(name)] = m;
  return *this;
}

RuntimeClass& RuntimeClass::RegisterVirtualMethod(NativeFn fn, const std::string& name, void* user) {
  Member m;
  m.kind = Member::Kind::Virtual;
  m.fn = fn;
  m.user = user;
  members_[upper(name)] = m;
  return *this;
}

// The first argument is not used: the entry is the same as that of a plain virtual method.
RuntimeClass& RuntimeClass::RegisterVirtualAbstractMethod(const RuntimeClass&, NativeFn fn,
                                                          const std::string& name, void* user) {
  return RegisterVirtualMethod(fn, name, user);
}

RuntimeClass& RuntimeClass::RegisterPropertyHelper(NativeFn reader, NativeFn writer, const std::string& name,
                                                   void* user) {
  Member m;
  m.kind = Member::Kind::Property;
  m.fn = reader;
  m.writer = writer;
  m.user = user;
  members_[upper(name)] = m;
  return *this;
}

RuntimeClass& RuntimeClass::RegisterPublishedProperty(const std::string& name, PublishedGetter get,
                                                      PublishedSetter set) {
  std::string u = upper(name);
  bool had = publishedMap_.count(u) != 0;
  publishedMap_[u] = {get, set};
  if (had) {
    // The list keeps the first spelling and position of a name, and a second binding only swaps
    // the functions, so list and map agree.
    for (auto& [n, p] : publishedList_)
      if (upper(n) == u)
        p = {get, set};
  } else {
    publishedList_.push_back({name, {get, set}});
  }
  return *this;
}

const RuntimeClass::Member* RuntimeClass::member(const std::string& upperName) const {
  auto it = members_.find(upperName);
  return it == members_.end() ? nullptr : &it->second;
}

const RuntimeClass::Published* RuntimeClass::findPublished(const std::string& upperName) const {
  for (const RuntimeClass* k = this; k; k = k->parent_) {
    auto it = k->publishedMap_.find(upperName);
    if (it != k->publishedMap_.end())
      return &it->second;
  }
  return nullptr;
}

// ---- importer

RuntimeClass* RuntimeClassImporter::find(const std::string& u) {
  auto it = byName_.find(u);
  return it == byName_.end() ? nullptr : it->second;
}

// Own classes come first, then the dependencies from the last added to the first, each searching
// its own dependencies in turn.
const RuntimeClass* RuntimeClassImporter::FindClass(const std::string& name) const {
  std::string u = upper(name);
  auto it = byName_.find(u);
  if (it != byName_.end())
    return it->second;
  for (auto d = deps_.rbegin(); d != deps_.rend(); ++d)
    if (const RuntimeClass* c = (*d)->FindClass(u))
      return c;
  return nullptr;
}

// Matches the exact type only; an unbound derived type is not resolved to its base.
const RuntimeClass* RuntimeClassImporter::classOf(const std::type_info& t) const {
  auto it = byType_.find(std::type_index(t));
  if (it != byType_.end())
    return it->second;
  for (auto d = deps_.rbegin(); d != deps_.rend(); ++d)
    if (const RuntimeClass* c = (*d)->classOf(t))
      return c;
  return nullptr;
}

RuntimeClass& RuntimeClassImporter::addRaw(const std::string& name, const RuntimeClass* parent,
                                           const std::type_info* t) {
  std::string u = upper(name);
  if (RuntimeClass* c = find(u))
    return *c;
  // A deque keeps its elements in place when it grows at the end, so the pointers in the maps and
  // in parent_ stay valid.
  RuntimeClass& c = classes_.emplace_back();
  c.name_ = name;
  c.upper_ = u;
  c.parent_ = parent;
  c.cppType_ = t;
  byName_[u] = &c;
  // The first class bound for a C++ type stays the answer of classOf, even if the type is added
  // again under another name.
  if (t && !byType_.count(std::type_index(*t)))
    byType_[std::type_index(*t)] = &c;
  return c;
}

RuntimeClass& RuntimeClassImporter::AddNamed(const std::string& name, const std::string& parentName) {
  const RuntimeClass* parent = parentName.empty() ? nullptr : FindClass(parentName);
  if (!parentName.empty() && !parent)
    throw std::logic_error("RuntimeClassImporter::AddNamed: the parent of " + name + " is not bound");
  std::string u = upper(name);
  if (RuntimeClass* c = find(u))
    return *c;
  RuntimeClass& c = addRaw(name, parent, nullptr);
  if (parent) {
    // toParent_ stays null, which passes pointers through unchanged; that is right because parent
    // and child share one C++ type.
    c.cppType_ = parent->cppType_;
    c.factory_ = parent->factory_;
    c.deleter_ = parent->deleter_;
  }
  return c;
}

}  // namespace pse

namespace pse {

namespace {
std::atomic<NativeErrorClassFn> gNativeErrorClass{nullptr};
}

void setNativeErrorClass(NativeErrorClassFn fn) {
  gNativeErrorClass = fn;
}

std::string nativeErrorClass(const std::exception& e) {
  // The Delphi formatting library's conversion errors (EncodeDate of a day that does not exist, StrToDate of
  // a bad text) are the scripts' EConvertError.
  if (dynamic_cast<const hx::EConvertError*>(&e))
    return "EConvertError";
  // Read once, so the test and the call use the same pointer even if another thread sets the hook
  // in between.
  const NativeErrorClassFn fn = gNativeErrorClass;
  return fn ? fn(e) : std::string();
}

}  // namespace pse
