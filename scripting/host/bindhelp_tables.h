#pragma once

// Declaration texts kept as data: one table per class drives both the declaration half (the texts) and the
// run-time half (the bindings), so that what scripts may name and what runs cannot drift apart.

#include <initializer_list>
#include <string>

#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/bindhelp.h"

namespace hx::hxb {

struct MethodDef {
  const char* decl;
  pse::NativeFn fn = nullptr;
  pse::CtorFn ctor = nullptr;  // constructors
};

struct PropDef {
  const char* name;
  const char* types;  // the type, then the index types
  pse::PropAccess access;
  pse::NativeFn reader = nullptr;
  pse::NativeFn writer = nullptr;
};

inline void Declare(pse::CompileTimeClass& c, std::initializer_list<MethodDef> methods,
                    std::initializer_list<PropDef> props) {
  for (const MethodDef& m : methods)
    c.RegisterMethod(m.decl);
  for (const PropDef& p : props)
    c.RegisterProperty(p.name, p.types, p.access);
}

inline void Bind(pse::RuntimeClass& c, std::initializer_list<MethodDef> methods,
                 std::initializer_list<PropDef> props) {
  for (const MethodDef& m : methods) {
    if (m.ctor)
      c.RegisterConstructor(m.ctor, MemberName(m.decl));
    else if (m.fn)
      c.RegisterMethod(m.fn, MemberName(m.decl));
  }
  for (const PropDef& p : props)
    if (p.reader || p.writer)
      c.RegisterPropertyHelper(p.reader, p.writer, p.name);
}

// A parameterless constructor of T.
template <class T>
void* Create(pse::NativeCall&) {
  return new T();
}

// "Procedure Free" of a class that declares its own: frees an object the script created.
template <class T>
void Free(pse::NativeCall& c) {
  T* self = static_cast<T*>(c.self);
  if (!c.exec.disown(self))
    Fail("Cannot free an object that the script does not own");
  pse::objectDestroyed(self);
  delete self;
}

}  // namespace hx::hxb
