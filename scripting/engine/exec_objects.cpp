// Script objects: the boxes that hold native objects, their lifetime (owned, freed, destroyed behind the
// scripts' backs), raised exceptions as objects, and the binding of imported class members.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "scripting/engine/exec.h"
#include "scripting/engine/exec_impl.h"
#include "scripting/engine/types.h"

namespace pse {

namespace {

const char* defaultClassOf(ErrorCode code) {
  switch (code) {
    case ErrorCode::ErDivideByZero:
      return "EDivByZero";
    case ErrorCode::ErOutOfRange:
      return "ERangeError";
    case ErrorCode::ErMathError:
      return "EMathError";
    case ErrorCode::erNullPointerException:
      return "EAccessViolation";
    case ErrorCode::erOutOfMemory:
      return "EOutOfMemory";
    default:
      return "Exception";
  }
}

ObjBox* liveBox(const Slot& s) {
  auto* box = static_cast<ObjBox*>(s.p);
  if (!box)
    vmFail(ErrorCode::erNullPointerException);
  if (!box->alive)
    accessViolation("the object was freed");
  return box;
}

}  // namespace

void releaseObjectBox(HeapHeader* h) {
  auto* box = reinterpret_cast<ObjBox*>(h);
  Exec* ex = box->exec;
  if (ex) {
    std::lock_guard<std::mutex> lock(ex->boxesMutex_);
    auto it = ex->boxes_.find(box->obj);
    if (it != ex->boxes_.end() && it->second == box)
      ex->boxes_.erase(it);
  }
  // A raised exception object goes with its last reference.
  if (box->autoFree && box->alive) {
    box->alive = false;
    if (ex) {
      std::lock_guard<std::mutex> lock(ex->boxesMutex_);
      ex->owned_.erase(box->obj);
    }
    box->cls->destroy(box->obj);
  }
  delete box;
}

void putObject(Exec& exec, Slot& slot, void* obj, const RuntimeClass* cls, Ownership own) {
  if (!obj || !cls) {
    clearRef(slot);
    return;
  }
  std::unique_lock<std::mutex> lock(exec.boxesMutex_);
  if (own == Ownership::Script)
    exec.owned_[obj] = cls;
  ObjBox* box;
  auto it = exec.boxes_.find(obj);
  if (it != exec.boxes_.end()) {
    box = it->second;
    // A more derived class learnt later wins (a constructor's class over a static type).
    if (cls != box->cls && cls->inheritsFrom(box->cls))
      box->cls = cls;
  } else {
    box = new ObjBox();
    box->h.refs = 0;
    box->h.kind = HeapKind::Object;
    box->alive = true;
    box->autoFree = false;
    box->obj = obj;
    box->cls = cls;
    box->exec = &exec;
    exec.boxes_[obj] = box;
  }
  box->owned = box->owned || exec.owned_.count(obj) != 0;
  lock.unlock();  // the slot's previous box may go now, which takes the lock again
  assignRef(slot, box);
}

void* slotObject(Exec& exec, const Slot& slot, const RuntimeClass* as) {
  auto* box = static_cast<ObjBox*>(slot.p);
  if (!box)
    return nullptr;
  if (!box->alive)
    accessViolation("the object was freed");
  void* p = as ? box->cls->adjustTo(box->obj, as) : nullptr;
  if (!p)
    invalidCast();
  return p;
}

const RuntimeClass* findClassOfType(Exec& exec, const std::type_info& t) {
  return exec.classOfType(t);
}

void Exec::retire(void* obj) {
  std::lock_guard<std::mutex> lock(boxesMutex_);
  auto it = boxes_.find(obj);
  if (it != boxes_.end()) {
    it->second->alive = false;
    boxes_.erase(it);
  }
  owned_.erase(obj);
}

void objectDestroyed(void* obj) {
  if (!obj)
    return;
  std::lock_guard<std::mutex> lock(registryMutex());
  for (Exec* e : registry())
    e->retire(obj);
}

void Exec::freeObject(Slot& s, bool destroy) {
  auto* box = static_cast<ObjBox*>(s.p);
  if (!box) {
    if (destroy)
      vmFail(ErrorCode::erNullPointerException);
    return;  // Free of nil does nothing
  }
  if (!box->alive)
    accessViolation("the object was freed");
  const RuntimeClass* cls = nullptr;
  {
    std::lock_guard<std::mutex> lock(boxesMutex_);
    auto it = owned_.find(box->obj);
    if (box->owned && (it != owned_.end() || box->autoFree))
      cls = it != owned_.end() ? it->second : box->cls;
  }
  if (!cls)
    vmFail(ErrorCode::erCustomError, "Cannot free an object that the script does not own");
  void* obj = box->obj;
  if (std::find(inUse_.begin(), inUse_.end(), obj) != inUse_.end())
    vmFail(ErrorCode::erCustomError, "Cannot free an object while its own event runs");
  retire(obj);
  box->alive = false;
  cls->destroy(obj);
}

void Exec::opClassName(Slot& dst, const Slot& obj) {
  ObjBox* box = liveBox(obj);
  setStr16(dst, utf8ToUtf16(box->cls->name()));
}

void Exec::raiseObject(Slot& s) {
  ObjBox* box = liveBox(s);
  std::string msg;
  if (const RuntimeClass* ex = findClass("Exception"))
    if (box->cls->inheritsFrom(ex) && ex->cppType() && *ex->cppType() == typeid(ExceptionObject))
      if (void* p = box->cls->adjustTo(box->obj, ex))
        msg = utf16ToUtf8(static_cast<ExceptionObject*>(p)->Message);
  // The exception owns the object from now on: it goes with the exception's last reference.
  {
    std::lock_guard<std::mutex> lock(boxesMutex_);
    owned_.erase(box->obj);
  }
  box->autoFree = true;
  box->owned = true;
  throw VMError{ErrorCode::erException, msg, box->cls->name(), ObjRef(box)};
}

const RuntimeClass* Exec::classForError(const RuntimeError& e) const {
  if (e.exObject.get())
    return e.exObject.get()->cls;
  const RuntimeClass* c = findClass(e.exClass.empty() ? defaultClassOf(e.code) : e.exClass);
  return c ? c : findClass("Exception");
}

// The current exception as an object (made when a handler first asks for it).
ObjBox* Exec::exceptionObject(RuntimeError& e) {
  if (e.exObject.get())
    return e.exObject.get();
  const RuntimeClass* cls = classForError(e);
  const RuntimeClass* base = findClass("Exception");
  if (!cls || !base || !cls->inheritsFrom(base) || !cls->cppType() ||
      *cls->cppType() != typeid(ExceptionObject))
    cls = base;
  if (!cls)
    vmFail(ErrorCode::erCustomError, "Exception classes are not available");
  auto* obj =
      new ExceptionObject(utf8ToUtf16(e.code == ErrorCode::erException || e.code == ErrorCode::erCustomError
                                          ? e.param
                                          : errorToString(e.code, e.param)));
  Slot tmp{0};
  putObject(*this, tmp, obj, cls, Ownership::Host);
  auto* box = static_cast<ObjBox*>(tmp.p);
  box->autoFree = true;
  box->owned = true;
  e.exObject = ObjRef(box);
  clearRef(tmp);
  return box;
}

bool Exec::SetVarToInstance(const std::string& name, void* obj, const RuntimeClass* cls) {
  const GlobalInfo* g = findGlobal(name);
  if (!g || g->type != BaseType::Class)
    return false;
  Slot& s = globals_[static_cast<size_t>(g->slot)];
  if (!obj) {
    clearRef(s);
    return true;
  }
  if (!cls)
    return false;
  putObject(*this, s, obj, cls, Ownership::Host);
  return true;
}

bool Exec::SetPointerToData(const std::string& name, void** field, const std::string& typeName) {
  if (!field)
    return false;
  return SetPointerToData(
      name, [field] { return *field; }, typeName);
}

bool Exec::SetPointerToData(const std::string& name, std::function<void*()> current,
                            const std::string& typeName) {
  const GlobalInfo* g = findGlobal(name);
  const RuntimeClass* cls = findClass(typeName);
  if (!g || g->type != BaseType::Class || !cls || !current)
    return false;
  for (auto& b : ptrBindings_)
    if (b.slot == g->slot) {
      b = {g->slot, std::move(current), cls, reinterpret_cast<void*>(1)};
      refreshPtrVars();
      return true;
    }
  ptrBindings_.push_back({g->slot, std::move(current), cls, reinterpret_cast<void*>(1)});
  refreshPtrVars();
  return true;
}

void Exec::refreshPtrVars() {
  for (auto& b : ptrBindings_) {
    void* cur = b.field();
    Slot& s = globals_[static_cast<size_t>(b.slot)];
    auto* box = static_cast<ObjBox*>(s.p);
    if (cur == b.last && (cur == nullptr ? box == nullptr : (box && box->obj == cur && box->alive)))
      continue;
    b.last = cur;
    const RuntimeClass* cls = b.cls;
    if (cur) {
      // The field's object may be of a derived class.
      if (const RuntimeClass* d = classOfType(cls->dynamicType(cur)); d && d->inheritsFrom(cls))
        cls = d;
    }
    putObject(*this, s, cur, cls, Ownership::Host);
  }
}

bool Exec::disown(void* obj) {
  std::lock_guard<std::mutex> lock(boxesMutex_);
  return owned_.erase(obj) != 0;
}

// Looks up a member's binding for an import; false with the name of what is missing.
bool Exec::bindMember(const ImportInfo& im, MemberThunk& t, std::string& why) {
  why = im.name;
  t.kind = im.kind;
  t.member = im.member;
  t.resultSlots = im.sig.resultSlots;
  if (im.kind == ImportInfo::Kind::Constructor) {
    const RuntimeClass* named = findClass(im.cls);
    if (!named)
      return false;
    t.target = named;
    for (const RuntimeClass* k = named; k; k = k->parent())
      if (const RuntimeClass::Member* m = k->member(im.member)) {
        if (m->kind != RuntimeClass::Member::Kind::Constructor || !m->ctor)
          return false;
        t.ctor = m->ctor;
        t.user = m->user;
        return true;
      }
    // No constructor bound: a parameterless one creates the class by its default constructor.
    if (im.sig.params.empty() && named->canCreate()) {
      t.defaultCreate = true;
      return true;
    }
    return false;
  }
  bool anyClass = false;
  for (auto imp = importers_.rbegin(); imp != importers_.rend(); ++imp) {
    const RuntimeClass* c = (*imp)->FindClass(im.cls);
    if (!c)
      continue;
    anyClass = true;
    for (const RuntimeClass* k = c; k; k = k->parent()) {
      const RuntimeClass::Member* m = k->member(im.member);
      if (!m)
        continue;
      t.target = k;
      t.user = m->user;
      using MK = RuntimeClass::Member::Kind;
      if (im.kind == ImportInfo::Kind::Method) {
        if (m->kind != MK::Method && m->kind != MK::Virtual)
          return false;
        t.fn = m->fn;
        t.isVirtual = m->kind == MK::Virtual;
      } else {
        // A property bound without the reader or writer this use needs fails like an unbound one.
        if (m->kind != MK::Property)
          return false;
        t.fn = im.kind == ImportInfo::Kind::Reader ? m->fn : m->writer;
      }
      return t.fn != nullptr;
    }
  }
  if (!anyClass)
    return false;
  // A property that the class's binding does not know at all: its published property, when there is one.
  if (im.kind == ImportInfo::Kind::Reader || im.kind == ImportInfo::Kind::Writer) {
    const RuntimeClass* c = findClass(im.cls);
    const RuntimeClass::Published* p = c ? c->findPublished(im.member) : nullptr;
    if (p && (im.kind == ImportInfo::Kind::Reader ? p->get != nullptr : p->set != nullptr)) {
      t.pub = p;
      t.target = c;
      t.valueType = im.kind == ImportInfo::Kind::Reader
                        ? im.sig.result
                        : (im.sig.params.size() > 1 ? im.sig.params[1].type : BaseType::None);
      return true;
    }
  }
  return false;
}

namespace {

Value slotToValue(const Slot* s, BaseType t) {
  switch (t) {
    case BaseType::Bool:
      return Value::Bool(s->i != 0);
    case BaseType::U8:
    case BaseType::S8:
    case BaseType::U16:
    case BaseType::S16:
    case BaseType::U32:
    case BaseType::S32:
    case BaseType::S64:
    case BaseType::Enum:
    case BaseType::AnsiChar:
    case BaseType::WideChar:
    case BaseType::Set:
    case BaseType::Proc:
      return Value::Int(s->i);
    case BaseType::Single:
      return Value::Real(s->f);
    case BaseType::Double:
      return Value::Real(s->d);
    case BaseType::Extended:
      return Value::Real(loadExt(s));
    case BaseType::Currency:
      return Value::Real(static_cast<long double>(s->i) / 10000);
    case BaseType::String:
      return Value::Str(utf16ToUtf8(str16(*s)));
    case BaseType::AnsiString:
    case BaseType::PChar:
      return Value::Str(std::string(str8(*s)));
    case BaseType::Class: {
      auto* box = static_cast<ObjBox*>(s->p);
      if (!box)
        return Value::Object(nullptr, nullptr);
      if (!box->alive)
        accessViolation("the object was freed");
      return Value::Object(box->obj, box->cls);
    }
    default:
      return Value();
  }
}

// Writes a value into a slot of the given type (strings and objects: a reference of the slot's own).
bool valueToSlot(Exec& ex, const Value& v, BaseType t, Slot* s) {
  using K = Value::Kind;
  switch (t) {
    case BaseType::Bool:
      if (v.kind != K::Bool && v.kind != K::Int)
        return false;
      s->i = v.i != 0;
      return true;
    case BaseType::U8:
    case BaseType::S8:
    case BaseType::U16:
    case BaseType::S16:
    case BaseType::U32:
    case BaseType::S32:
    case BaseType::S64:
    case BaseType::Enum:
    case BaseType::AnsiChar:
    case BaseType::WideChar:
    case BaseType::Set:
    case BaseType::Proc:
      if (v.kind != K::Int && v.kind != K::Bool)
        return false;
      s->i = v.i;
      return true;
    case BaseType::Single:
    case BaseType::Double:
    case BaseType::Extended:
    case BaseType::Currency: {
      if (v.kind != K::Real && v.kind != K::Int)
        return false;
      long double r = v.kind == K::Real ? v.r : static_cast<long double>(v.i);
      if (t == BaseType::Single) {
        s->u = 0;
        s->f = static_cast<float>(r);
      } else if (t == BaseType::Double)
        s->d = static_cast<double>(r);
      else if (t == BaseType::Currency)
        s->i = std::llroundl(r * 10000);
      else
        storeExt(s, r);
      return true;
    }
    case BaseType::String:
      if (v.kind != K::Str)
        return false;
      setStr16(*s, utf8ToUtf16(v.s));
      return true;
    case BaseType::AnsiString:
    case BaseType::PChar:
      if (v.kind != K::Str)
        return false;
      setStr8(*s, v.s);
      return true;
    case BaseType::Class:
      if (v.kind != K::Object && v.kind != K::Empty)
        return false;
      putObject(ex, *s, v.obj, v.cls, Ownership::Host);
      return true;
    default:
      return false;
  }
}

}  // namespace

// Every member's binding is reached through here: the object is checked (nil, freed, of a fitting class)
// and handed over as a pointer of the binding class's C++ type.
void memberTrampoline(Exec& ex, Slot* f, void* u) {
  auto& t = *static_cast<Exec::MemberThunk*>(u);
  if (t.kind == ImportInfo::Kind::Constructor) {
    NativeCall c{ex, nullptr, t.target, f, f + t.resultSlots, t.user};
    void* obj = t.defaultCreate ? t.target->create() : t.ctor(c);
    if (!obj)
      vmFail(ErrorCode::erCustomError, "Cannot create an instance of " + t.target->name());
    if (!t.defaultCreate) {
      // A constructor inherited from an ancestor may make an object of a class of its own (a windowed control
      // for a class whose C++ type cannot be created): such an object is no object of the class named.
      const RuntimeClass* owner = t.target;
      while (owner && !owner->member(t.member))
        owner = owner->parent();
      const RuntimeClass* made =
          owner && owner->cppType() ? ex.classOfType(owner->dynamicType(obj)) : nullptr;
      // Classes may share one C++ type (the exception classes): the object must be one of the named class's.
      bool fits = !made || !t.target->cppType();
      for (const RuntimeClass* k = made; k && !fits; k = k->parent())
        fits = k->cppType() && *k->cppType() == *t.target->cppType();
      if (!fits) {
        owner->destroy(obj);
        vmFail(ErrorCode::erCustomError, "Cannot create an instance of " + t.target->name());
      }
    }
    putObject(ex, f[0], obj, t.target, Ownership::Script);
    return;
  }
  Slot* selfSlot = f + t.resultSlots;
  ObjBox* box = liveBox(*selfSlot);
  const RuntimeClass* on = t.target;
  NativeFn fn = t.fn;
  void* user = t.user;
  if (t.isVirtual && box->cls != t.target) {
    // Bound again on the object's own class (or a class between): that binding runs.
    for (const RuntimeClass* k = box->cls; k && k != t.target; k = k->parent())
      if (const RuntimeClass::Member* m = k->member(t.member);
          m && m->fn && m->kind == RuntimeClass::Member::Kind::Virtual) {
        on = k;
        fn = m->fn;
        user = m->user;
        break;
      }
  }
  void* self = box->cls->adjustTo(box->obj, on);
  if (!self)
    invalidCast();
  if (t.pub) {
    if (t.kind == ImportInfo::Kind::Reader) {
      Value v = t.pub->get(ex, self);
      if (!valueToSlot(ex, v, t.valueType, f))
        vmFail(ErrorCode::ErTypeMismatch);
    } else {
      t.pub->set(ex, self, slotToValue(selfSlot + 1, t.valueType));
    }
    return;
  }
  NativeCall c{ex, self, box->cls, f, selfSlot + 1, user};
  fn(c);
}

}  // namespace pse
