#pragma once

// The run-time half of the bindings: classes of the program's own C++ types made known to scripts.
//
// Design. Native objects do not derive from any engine class. A class value in a script slot is a reference
// to an ObjBox (a reference-counted control block: the native pointer, its run-time class, whether the script
// owns it, whether it is still alive). Each machine keeps at most one live box per native pointer, so `=`
// compares identities and freeing through one reference is seen by all. Free/Destroy of an object the script
// owns deletes the native object and marks the box dead: any later use through a stale reference is the
// run-time error "Access violation", never a crash. Objects handed in by the host are not owned by the
// script.
//
// A RuntimeClass records the C++ type it binds (typeid), a deleter, a default factory when the type has one,
// and the pointer adjustment to its parent's C++ type, so that a member bound on an ancestor receives a
// pointer of the ancestor's type. The dynamic class of an object handed in is found from typeid(*p) for
// polymorphic types. Virtual and abstract-virtual members dispatch through C++ virtual functions; a member
// bound again on a descendant class is found first for objects of that class when the member is bound as
// virtual.

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "scripting/engine/value.h"

namespace pse {

class Exec;
class RuntimeClass;
struct Value;

// What a bound member or constructor is handed. Slots: see value.h (strings are UTF-16 `string` in
// Str16 form, AnsiString bytes, Integer/Int64/Cardinal/Boolean/enumerations in .i, Double in .d, Single in
// .f, Extended over two slots via loadExt/storeExt, a var/out parameter as .ref to the caller's slot).
struct NativeCall {
  Exec& exec;
  // The object, as a pointer to the C++ type of the class the member was bound on; nullptr for constructors.
  void* self;
  // Methods and properties: the object's run-time class. Constructors: the class named in the script, the one
  // to create (a constructor bound on an ancestor is called for its descendants too).
  const RuntimeClass* cls;
  // The result's place (functions, property readers); unused by procedures, writers and constructors.
  Slot* result;
  // The parameters in declared order. Property readers: the index values. Property writers: the new value,
  // then the index values.
  Slot* args;
  void* user;
};
using NativeFn = void (*)(NativeCall& call);
// Returns the new object as a pointer to the C++ type of call.cls (the script owns it).
using CtorFn = void* (*)(NativeCall& call);

// Published properties: the fallback for a declared property that the class's binding does not register, and
// the table a form reader can use. Values cross as pse::Value (exec.h).
using PublishedGetter = Value (*)(Exec& exec, void* self);
using PublishedSetter = void (*)(Exec& exec, void* self, const Value& v);

// Thrown by native code to raise a script exception of a class the scripts know ("Exception",
// "EConvertError", ...); scripts catch it with `on E: EConvertError do` and read E.Message. Any other
// std::exception becomes an "Exception" with what() as its message.
class NativeException : public std::runtime_error {
 public:
  NativeException(std::string className, const std::string& message)
      : std::runtime_error(message), className_(std::move(className)) {}
  const std::string& className() const { return className_; }

 private:
  std::string className_;
};

// Names the script exception class of any other native error (empty: "Exception"), so that a host's own
// error types reach scripts as the classes it declares for them. Set once, before scripts run.
using NativeErrorClassFn = std::string (*)(const std::exception& e);
void setNativeErrorClass(NativeErrorClassFn fn);
std::string nativeErrorClass(const std::exception& e);

// The native object behind script exception objects (Exception and its descendants).
class ExceptionObject {
 public:
  ExceptionObject() = default;
  explicit ExceptionObject(std::u16string message) : Message(std::move(message)) {}
  virtual ~ExceptionObject() = default;
  std::u16string Message;
};

class RuntimeClass {  // TPSRuntimeClass
 public:
  struct Member {
    enum class Kind : std::uint8_t { Method, Virtual, Constructor, Property };
    Kind kind = Kind::Method;
    NativeFn fn = nullptr;      // methods; property reader
    NativeFn writer = nullptr;  // property writer
    CtorFn ctor = nullptr;
    void* user = nullptr;
  };
  struct Published {
    PublishedGetter get = nullptr;
    PublishedSetter set = nullptr;
  };

  const std::string& name() const { return name_; }
  const RuntimeClass* parent() const { return parent_; }
  bool inheritsFrom(const RuntimeClass* c) const;
  // A new object of this class from its default constructor (nullptr when the C++ type has none).
  void* create() const { return factory_ ? factory_() : nullptr; }
  bool canCreate() const { return factory_ != nullptr; }

  // Binding. The member bound last under a name is found.
  RuntimeClass& RegisterConstructor(CtorFn fn, const std::string& name, void* user = nullptr);
  RuntimeClass& RegisterMethod(NativeFn fn, const std::string& name, void* user = nullptr);
  // Calls through the object's own class: bind a wrapper that calls a C++ virtual function.
  RuntimeClass& RegisterVirtualMethod(NativeFn fn, const std::string& name, void* user = nullptr);
  // For an abstract member: `concrete` names the class whose implementation `fn` calls; the call still
  // dispatches through the object's own class (a C++ virtual function).
  RuntimeClass& RegisterVirtualAbstractMethod(const RuntimeClass& concrete, NativeFn fn,
                                              const std::string& name, void* user = nullptr);
  // Either function may be nullptr (a read-only or write-only binding).
  RuntimeClass& RegisterPropertyHelper(NativeFn reader, NativeFn writer, const std::string& name,
                                       void* user = nullptr);
  RuntimeClass& RegisterPublishedProperty(const std::string& name, PublishedGetter get, PublishedSetter set);

  // Look-ups (names without regard to case). member(): this class only.
  const Member* member(const std::string& upperName) const;
  // This class and its ancestors.
  const Published* findPublished(const std::string& upperName) const;
  const std::vector<std::pair<std::string, Published>>& published() const { return publishedList_; }

  // Internal: pointer adjustments and deletion.
  void* toParent(void* p) const { return toParent_ ? toParent_(p) : p; }
  void destroy(void* p) const {
    if (deleter_ && p)
      deleter_(p);
  }
  const std::type_info* cppType() const { return cppType_; }
  const std::type_info& dynamicType(void* p) const { return dynType_ ? dynType_(p) : *cppType_; }
  // The pointer as seen by `target` (an ancestor of this class, or itself); nullptr when it is not one.
  void* adjustTo(void* p, const RuntimeClass* target) const;

 private:
  friend class RuntimeClassImporter;
  std::string name_;
  std::string upper_;
  const RuntimeClass* parent_ = nullptr;
  const std::type_info* cppType_ = nullptr;
  void* (*factory_)() = nullptr;
  void (*deleter_)(void*) = nullptr;
  void* (*toParent_)(void*) = nullptr;
  const std::type_info& (*dynType_)(void*) = nullptr;
  std::unordered_map<std::string, Member> members_;
  std::unordered_map<std::string, Published> publishedMap_;
  std::vector<std::pair<std::string, Published>> publishedList_;
};

class RuntimeClassImporter {  // TPSRuntimeClassImporter
 public:
  RuntimeClassImporter() = default;
  RuntimeClassImporter(const RuntimeClassImporter&) = delete;
  RuntimeClassImporter& operator=(const RuntimeClassImporter&) = delete;

  // Importers whose classes this one's classes derive from.
  void dependsOn(const RuntimeClassImporter& other) { deps_.push_back(&other); }

  // Binds the C++ type T under a script class name; Base (a type bound before, here or in a dependency) is
  // its parent. Adding a name a second time returns the class already added.
  template <class T, class Base = void>
  RuntimeClass& Add(const std::string& name);
  // The same with the parent given by name (bound before, here or in a dependency), for a parent whose C++
  // type is not T's base (objects are passed to the parent's members unchanged).
  template <class T>
  RuntimeClass& Add(const std::string& name, const std::string& parentName);
  // A class without a C++ type of its own (objects are of the parent's C++ type), e.g. exception classes.
  RuntimeClass& AddNamed(const std::string& name, const std::string& parentName);

  const RuntimeClass* FindClass(const std::string& name) const;
  const RuntimeClass* classOf(const std::type_info& t) const;
  const std::deque<RuntimeClass>& classes() const { return classes_; }

 private:
  template <class T, class Base>
  static RuntimeClass& setUp(RuntimeClass& c);
  RuntimeClass* find(const std::string& upper);
  RuntimeClass& addRaw(const std::string& name, const RuntimeClass* parent, const std::type_info* t);
  std::deque<RuntimeClass> classes_;
  std::unordered_map<std::string, RuntimeClass*> byName_;
  std::unordered_map<std::type_index, RuntimeClass*> byType_;
  std::vector<const RuntimeClassImporter*> deps_;
};

template <class T, class Base>
RuntimeClass& RuntimeClassImporter::Add(const std::string& name) {
  const RuntimeClass* parent = nullptr;
  if constexpr (!std::is_void_v<Base>) {
    static_assert(std::is_base_of_v<Base, T>, "Base must be a base class of T");
    parent = classOf(typeid(Base));
    if (!parent)
      throw std::logic_error("RuntimeClassImporter::Add: the parent of " + name + " is not bound");
  }
  return setUp<T, Base>(addRaw(name, parent, &typeid(T)));
}

template <class T>
RuntimeClass& RuntimeClassImporter::Add(const std::string& name, const std::string& parentName) {
  const RuntimeClass* parent = FindClass(parentName);
  if (!parent)
    throw std::logic_error("RuntimeClassImporter::Add: the parent of " + name + " is not bound");
  return setUp<T, void>(addRaw(name, parent, &typeid(T)));
}

template <class T, class Base>
RuntimeClass& RuntimeClassImporter::setUp(RuntimeClass& c) {
  if (c.deleter_)
    return c;  // added before
  c.deleter_ = [](void* p) { delete static_cast<T*>(p); };
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
    c.factory_ = []() -> void* { return new T(); };
  if constexpr (!std::is_void_v<Base>)
    c.toParent_ = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
  if constexpr (std::is_polymorphic_v<T>)
    c.dynType_ = [](void* p) -> const std::type_info& { return typeid(*static_cast<T*>(p)); };
  return c;
}

// ---- Objects across the boundary

// The control block a class slot refers to (HeapKind::Object).
struct ObjBox {
  HeapHeader h;
  bool alive;
  bool owned;     // created by the script (or handed over to it): Free deletes it
  bool autoFree;  // a raised exception object: deleted with its last reference
  void* obj;      // as a pointer to cls's C++ type
  const RuntimeClass* cls;
  Exec* exec;  // the machine whose table knows this box; nullptr once that machine is gone
};

// A counted reference to a box, for C++ holders (exceptions in flight).
class ObjRef {
 public:
  ObjRef() = default;
  explicit ObjRef(ObjBox* b) : b_(b) { addRef(b_); }
  ObjRef(const ObjRef& o) : b_(o.b_) { addRef(b_); }
  ObjRef& operator=(const ObjRef& o) {
    addRef(o.b_);
    release(b_);
    b_ = o.b_;
    return *this;
  }
  ~ObjRef() { release(b_); }
  ObjBox* get() const { return b_; }

 private:
  ObjBox* b_ = nullptr;
};

// Puts an object into a slot (a reference of the slot's own; the old value is released). The run-time class
// is that of typeid(*obj) when T is polymorphic and that type is bound, else T's. Ownership::Script hands the
// object over to the script (a function that returns a new object the script must free).
enum class Ownership { Host, Script };
void putObject(Exec& exec, Slot& slot, void* obj, const RuntimeClass* cls, Ownership own = Ownership::Host);
template <class T>
void retObject(Exec& exec, Slot& slot, T* obj, Ownership own = Ownership::Host);

// The object in a slot as a T* (T a bound C++ type): nullptr for nil; throws a script error for a freed
// object
// ("Access violation") or one that is not a T ("Invalid class typecast").
void* slotObject(Exec& exec, const Slot& slot, const RuntimeClass* as);
template <class T>
T* argObject(Exec& exec, const Slot& slot);

// Native code is about to delete an object that scripts may still reference (e.g. a component freed by its
// owner): every machine retires its reference, so a later script use is "Access violation", not a crash.
void objectDestroyed(void* obj);

// A script routine held by native code: the value of an event property (`of object` procedural types).
// Invoke it whenever the event fires; it is a no-op once the script's machine is gone or its code unloaded.
class ScriptMethod {
 public:
  ScriptMethod() = default;
  bool assigned() const { return proc_ != 0; }
  // Calls the routine with the values (Value::Object for objects). False when unassigned, the machine is gone
  // or the arguments do not fit. Throws ScriptException on an uncaught run-time error in the routine.
  bool invoke(std::span<const Value> args, Value* result = nullptr) const;
  // The same for a routine with var/out parameters (an event such as OnCloseQuery): afterwards their entries
  // of args hold the values the routine left in them.
  bool invokeVar(std::span<Value> args, Value* result = nullptr) const;
  std::int64_t raw() const { return proc_; }

 private:
  friend ScriptMethod argMethod(Exec& exec, const Slot& slot);
  std::weak_ptr<Exec*> exec_;
  std::int64_t proc_ = 0;
};
// The procedural value in a slot (an event property writer's argument).
ScriptMethod argMethod(Exec& exec, const Slot& slot);
// Puts a held routine back into a slot (an event property reader's result).
inline void retMethod(Slot& slot, const ScriptMethod& m) {
  slot.i = m.raw();
}

// Implementation details of the templates.
const RuntimeClass* findClassOfType(Exec& exec, const std::type_info& t);

template <class T>
void retObject(Exec& exec, Slot& slot, T* obj, Ownership own) {
  const RuntimeClass* cls = nullptr;
  if (obj) {
    if constexpr (std::is_polymorphic_v<T>)
      cls = findClassOfType(exec, typeid(*obj));
    if (!cls)
      cls = findClassOfType(exec, typeid(T));
    if (!cls)
      throw std::logic_error(std::string("class not bound: ") + typeid(T).name());
    // Stored as a pointer to the class's own C++ type.
    if constexpr (std::is_polymorphic_v<T>) {
      if (cls->cppType() && *cls->cppType() != typeid(T)) {
        // The dynamic class's C++ type is more derived: recover its pointer from the most-derived object.
        putObject(exec, slot, dynamic_cast<void*>(obj), cls, own);
        return;
      }
    }
  }
  putObject(exec, slot, obj, cls, own);
}

template <class T>
T* argObject(Exec& exec, const Slot& slot) {
  const RuntimeClass* cls = findClassOfType(exec, typeid(T));
  return static_cast<T*>(slotObject(exec, slot, cls));
}

}  // namespace pse
