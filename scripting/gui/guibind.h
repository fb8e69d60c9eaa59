#pragma once

// Binding helpers of the script GUI library: TPoint and TRect records and open arrays of TPoint as typed
// arguments and results, event properties held as ScriptEvent, list indexes checked.

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "scripting/engine/bind.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/gui/guitypes.h"

namespace pse::bind_detail {

template <>
struct Conv<hx::scriptgui::TPoint> {
  static constexpr int slots = 2;
  static hx::scriptgui::TPoint get(Exec&, Slot* s) {
    return {static_cast<std::int32_t>(s[0].i), static_cast<std::int32_t>(s[1].i)};
  }
  static void put(Exec&, Slot* s, const hx::scriptgui::TPoint& v) {
    s[0].i = v.X;
    s[1].i = v.Y;
  }
};
template <>
struct Conv<hx::scriptgui::TRect> {
  static constexpr int slots = 4;
  static hx::scriptgui::TRect get(Exec&, Slot* s) {
    return {static_cast<std::int32_t>(s[0].i), static_cast<std::int32_t>(s[1].i),
            static_cast<std::int32_t>(s[2].i), static_cast<std::int32_t>(s[3].i)};
  }
  static void put(Exec&, Slot* s, const hx::scriptgui::TRect& v) {
    s[0].i = v.Left;
    s[1].i = v.Top;
    s[2].i = v.Right;
    s[3].i = v.Bottom;
  }
};
// `array of TPoint` by value: the array of two-slot elements.
template <>
struct Conv<std::vector<hx::scriptgui::TPoint>> {
  static constexpr int slots = 1;
  static std::vector<hx::scriptgui::TPoint> get(Exec&, Slot* s) {
    std::vector<hx::scriptgui::TPoint> out;
    auto* a = static_cast<DynArray*>(s->p);
    if (!a)
      return out;
    for (std::int32_t i = 0; i < a->len; ++i) {
      const Slot* e = a->data + static_cast<std::ptrdiff_t>(i) * a->elemSlots;
      out.push_back({static_cast<std::int32_t>(e[0].i), static_cast<std::int32_t>(e[1].i)});
    }
    return out;
  }
};

// `array of LongWord` by value.
template <>
struct Conv<std::vector<std::uint32_t>> {
  static constexpr int slots = 1;
  static std::vector<std::uint32_t> get(Exec&, Slot* s) {
    std::vector<std::uint32_t> out;
    if (auto* a = static_cast<DynArray*>(s->p))
      for (std::int32_t i = 0; i < a->len; ++i)
        out.push_back(static_cast<std::uint32_t>(a->data[static_cast<std::ptrdiff_t>(i) * a->elemSlots].i));
    return out;
  }
};

}  // namespace pse::bind_detail

namespace hx::scriptgui {

inline QString toQ(const std::u16string& s) {
  return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::u16string fromQ(const QString& s) {
  return s.toStdU16String();
}

// A property bound to a getter and a setter, or to a field.
template <auto R, auto W>
void prop(pse::RuntimeClass& c, const char* name) {
  c.RegisterPropertyHelper(pse::method<R>(), pse::method<W>(), name);
}
template <auto F>
void field(pse::RuntimeClass& c, const char* name) {
  c.RegisterPropertyHelper(pse::fieldReader<F>(), pse::fieldWriter<F>(), name);
}
template <auto F>
void roField(pse::RuntimeClass& c, const char* name) {
  c.RegisterPropertyHelper(pse::fieldReader<F>(), nullptr, name);
}

// A binding module: its libraries, its declarations and its run-time classes, parsed once.
inline const pse::Library* makeLibrary(const char* name, std::initializer_list<const pse::Library*> deps,
                                       void (*declare)(pse::Library&),
                                       void (*bind)(pse::RuntimeClassImporter&)) {
  auto* l = new pse::Library(name);
  l->dependsOn(pse::systemLibrary());
  l->dependsOn(pse::classesLibrary());
  for (const pse::Library* d : deps)
    l->dependsOn(*d);
  declare(*l);
  if (bind)
    bind(l->runtime());
  l->freeze();
  return l;
}

// Readers and writers of an event property held in a ScriptEvent member.
template <auto Member>
void eventReader(pse::NativeCall& c) {
  using C = typename pse::bind_detail::FieldTraits<decltype(Member)>::Class;
  pse::retMethod(*c.result, (static_cast<C*>(c.self)->*Member).method);
}
template <auto Member>
void eventWriter(pse::NativeCall& c) {
  using C = typename pse::bind_detail::FieldTraits<decltype(Member)>::Class;
  ScriptEvent& ev = static_cast<C*>(c.self)->*Member;
  ev.method = pse::argMethod(c.exec, c.args[0]);
  ev.exec = c.exec.weakSelf();
}
template <auto Member>
pse::RuntimeClass& bindEvent(pse::RuntimeClass& cls, const std::string& name) {
  return cls.RegisterPropertyHelper(eventReader<Member>, eventWriter<Member>, name);
}

// "Create(AOwner: TComponent)" of a component class.
template <class T>
void* createComponent(pse::NativeCall& c) {
  return new T(pse::argObject<pse::TComponent>(c.exec, c.args[0]));
}

// Fires an event whose handler takes the sender and further values (an object value names its class); an
// uncaught script error propagates. Values of var parameters come back in extra.
inline void fireEvent(const ScriptEvent& ev, pse::TObject* sender, std::vector<pse::Value> extra = {}) {
  ev.fire(sender, extra);
}
template <class T>
pse::Value objectValue(const ScriptEvent& ev, T* obj) {
  auto e = ev.exec.lock();
  const pse::RuntimeClass* cls = e && *e && obj ? (*e)->classOfType(typeid(*obj)) : nullptr;
  return pse::Value::Object(cls ? dynamic_cast<void*>(obj) : nullptr, cls);
}

// A read-only property bound to a getter.
template <auto R>
void readOnly(pse::RuntimeClass& c, const char* name) {
  c.RegisterPropertyHelper(pse::method<R>(), nullptr, name);
}

// A list index outside 0 .. count - 1 is the script's run-time error, as the platform's lists raise it.
inline void checkIndex(std::int32_t index, std::int32_t count) {
  if (index < 0 || index >= count)
    throw pse::EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace hx::scriptgui
