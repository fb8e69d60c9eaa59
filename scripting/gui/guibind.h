#pragma once

// Binding helpers shared by the form, control and menu modules.

#include "scripting/engine/bind.h"
#include "scripting/engine/exec.h"
#include "scripting/gui/scriptforms.h"

namespace hx::scriptgui {

template <class T>
void* create(pse::NativeCall& c) {
  return new T(pse::argObject<pse::TComponent>(c.exec, c.args[0]));
}

template <auto Member>
void eventRead(pse::NativeCall& c) {
  using C = typename pse::bind_detail::FieldTraits<decltype(Member)>::Class;
  pse::retMethod(*c.result, (static_cast<C*>(c.self)->*Member).method);
}
template <auto Member>
void eventWrite(pse::NativeCall& c) {
  using C = typename pse::bind_detail::FieldTraits<decltype(Member)>::Class;
  ScriptEvent& ev = static_cast<C*>(c.self)->*Member;
  ev.method = pse::argMethod(c.exec, c.args[0]);
  ev.exec = c.exec.weakSelf();
}

// A property of a field of the object.
template <auto Member>
void fieldProperty(pse::RuntimeClass& rc, const char* name) {
  rc.RegisterPropertyHelper(pse::fieldReader<Member>(), pse::fieldWriter<Member>(), name);
}
template <auto Member>
void eventProperty(pse::RuntimeClass& rc, const char* name) {
  rc.RegisterPropertyHelper(eventRead<Member>, eventWrite<Member>, name);
}
template <auto Get, auto Set>
void property(pse::RuntimeClass& rc, const char* name) {
  rc.RegisterPropertyHelper(pse::method<Get>(), pse::method<Set>(), name);
}
template <auto Get>
void readOnly(pse::RuntimeClass& rc, const char* name) {
  rc.RegisterPropertyHelper(pse::method<Get>(), nullptr, name);
}

}  // namespace hx::scriptgui
