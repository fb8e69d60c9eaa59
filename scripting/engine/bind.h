#pragma once

// Typed binding helpers: a C++ member function, free function or field becomes a NativeFn / HostFn whose
// arguments and result are converted from and to the engine's slots by their C++ types, so that a binding
// module need not read slots by hand:
//
//   cls.RegisterMethod(pse::method<&TStrings::Add>(), "Add");           // int Add(const std::u16string&)
//   cls.RegisterPropertyHelper(pse::method<&TStrings::Count>(), nullptr, "Count");
//   cls.RegisterPropertyHelper(pse::method<&TStrings::Get>(), pse::setter<&TStrings::Put>(), "Strings");
//   cls.RegisterPropertyHelper(pse::fieldReader<&TGeo::fLat>(), pse::fieldWriter<&TGeo::fLat>(), "Lat");
//   lib->addRoutine("function Twice(x: Integer): Integer", pse::routine<&Twice>());
//
// C++ types and the script types they stand for: bool Boolean; int, std::int32_t Integer; std::uint32_t
// Cardinal; std::int64_t Int64; double Double (also TDateTime); float Single; long double Extended;
// std::u16string (also const&) string; std::string AnsiString (bytes); T* a bound class; ScriptMethod an
// event (procedural) value. A non-const reference parameter (int&, std::u16string&, ...) is a var parameter.
// setter<F>: the C++ setter takes the index values first and the new value last (Delphi's Put(Index, Value)).

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "scripting/engine/exec.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"

namespace pse {

namespace bind_detail {

template <class T, class = void>
struct Conv;

template <class T>
struct Conv<T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>>> {
  static constexpr int slots = 1;
  static T get(Exec&, Slot* s) {
    if constexpr (std::is_same_v<T, bool>)
      return s->i != 0;
    else
      return static_cast<T>(s->i);
  }
  static void put(Exec&, Slot* s, T v) {
    if constexpr (std::is_same_v<T, bool>)
      s->i = v ? 1 : 0;
    else
      s->i = static_cast<std::int64_t>(v);
  }
};
template <>
struct Conv<double> {
  static constexpr int slots = 1;
  static double get(Exec&, Slot* s) { return s->d; }
  static void put(Exec&, Slot* s, double v) { s->d = v; }
};
template <>
struct Conv<float> {
  static constexpr int slots = 1;
  static float get(Exec&, Slot* s) { return s->f; }
  static void put(Exec&, Slot* s, float v) {
    s->u = 0;
    s->f = v;
  }
};
template <>
struct Conv<long double> {
  static constexpr int slots = 2;
  static long double get(Exec&, Slot* s) { return loadExt(s); }
  static void put(Exec&, Slot* s, long double v) { storeExt(s, v); }
};
template <>
struct Conv<std::u16string> {
  static constexpr int slots = 1;
  static std::u16string get(Exec&, Slot* s) { return std::u16string(str16(*s)); }
  static void put(Exec&, Slot* s, const std::u16string& v) { setStr16(*s, v); }
};
template <>
struct Conv<std::string> {
  static constexpr int slots = 1;
  static std::string get(Exec&, Slot* s) { return std::string(str8(*s)); }
  static void put(Exec&, Slot* s, const std::string& v) { setStr8(*s, v); }
};
template <class T>
struct Conv<T*> {
  static constexpr int slots = 1;
  static T* get(Exec& ex, Slot* s) { return argObject<T>(ex, *s); }
  static void put(Exec& ex, Slot* s, T* v, Ownership own = Ownership::Host) { retObject(ex, *s, v, own); }
};

// Puts a result; a new object returned with Ownership::Script is the script's to free.
template <class R>
void putResult(Exec& ex, Slot* s, R&& v, Ownership own) {
  using T = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (std::is_pointer_v<T>)
    Conv<T>::put(ex, s, v, own);
  else
    Conv<T>::put(ex, s, std::forward<R>(v));
}
template <>
struct Conv<ScriptMethod> {
  static constexpr int slots = 1;
  static ScriptMethod get(Exec& ex, Slot* s) { return argMethod(ex, *s); }
  static void put(Exec&, Slot* s, const ScriptMethod& v) { retMethod(*s, v); }
};

// A var parameter: the value is read from the caller's slot and written back after the call.
template <class T>
struct VarRef {
  Exec& ex;
  Slot* s;
  T v;
  VarRef(Exec& e, Slot* slot) : ex(e), s(slot), v(Conv<T>::get(e, slot)) {}
  ~VarRef() { Conv<T>::put(ex, s, v); }
  operator T&() { return v; }
};

template <class P>
struct Param {
  using T = std::remove_cv_t<std::remove_reference_t<P>>;
  static constexpr bool byRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  static constexpr int slots = byRef ? 1 : Conv<T>::slots;
  static decltype(auto) get(Exec& ex, Slot* s) {
    if constexpr (byRef)
      return VarRef<T>(ex, s->ref);
    else
      return Conv<T>::get(ex, s);
  }
};

template <class... A>
constexpr auto offsets() {
  std::array<int, sizeof...(A) + 1> o{};
  int k = 0, i = 0;
  ((o[i++] = k, k += Param<A>::slots), ...);
  o[i] = k;
  return o;
}

template <class F>
struct Traits;
template <class C, class R, class... A>
struct Traits<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Args = std::tuple<A...>;
};
template <class C, class R, class... A>
struct Traits<R (C::*)(A...) const> : Traits<R (C::*)(A...)> {};
template <class R, class... A>
struct Traits<R (*)(A...)> {
  using Class = void;
  using Result = R;
  using Args = std::tuple<A...>;
};

template <class M>
struct FieldTraits;
template <class C, class T>
struct FieldTraits<T C::*> {
  using Class = C;
  using Type = T;
};

template <auto F, Ownership Own, class R, class... A, size_t... I>
void callMethod(NativeCall& c, std::tuple<A...>*, std::index_sequence<I...>) {
  using C = typename Traits<decltype(F)>::Class;
  constexpr auto off = offsets<A...>();
  C* self = static_cast<C*>(c.self);
  if constexpr (std::is_void_v<R>)
    (self->*F)(Param<A>::get(c.exec, c.args + off[I])...);
  else
    putResult(c.exec, c.result, (self->*F)(Param<A>::get(c.exec, c.args + off[I])...), Own);
}

// Setter(indexes..., value): the script hands the value first, then the indexes.
template <auto F, class... A, size_t... I>
void callSetter(NativeCall& c, std::tuple<A...>*, std::index_sequence<I...>) {
  using C = typename Traits<decltype(F)>::Class;
  using Last = std::tuple_element_t<sizeof...(A) - 1, std::tuple<A...>>;
  constexpr auto off = offsets<A...>();  // the C++ order; the value's slots come first in the script's
  constexpr int valueSlots = Param<Last>::slots;
  C* self = static_cast<C*>(c.self);
  auto at = [&](size_t i) { return i == sizeof...(A) - 1 ? c.args : c.args + valueSlots + off[i]; };
  (self->*F)(Param<A>::get(c.exec, at(I))...);
}

template <auto F, Ownership Own, class R, class... A, size_t... I>
void callRoutine(Exec& ex, Slot* f, std::tuple<A...>*, std::index_sequence<I...>) {
  constexpr auto off = offsets<A...>();
  constexpr int rs = [] {
    if constexpr (std::is_void_v<R>)
      return 0;
    else
      return Conv<std::remove_cv_t<std::remove_reference_t<R>>>::slots;
  }();
  if constexpr (std::is_void_v<R>)
    F(Param<A>::get(ex, f + rs + off[I])...);
  else
    putResult(ex, f, F(Param<A>::get(ex, f + rs + off[I])...), Own);
}

}  // namespace bind_detail

// A member function as a method, property reader (index parameters only) or writer without indexes. Own:
// Ownership::Script for a function that returns a new object the script must free.
template <auto F, Ownership Own = Ownership::Host>
NativeFn method() {
  return [](NativeCall& c) {
    using Tr = bind_detail::Traits<decltype(F)>;
    using Args = typename Tr::Args;
    bind_detail::callMethod<F, Own, typename Tr::Result>(c, static_cast<Args*>(nullptr),
                                                         std::make_index_sequence<std::tuple_size_v<Args>>());
  };
}

// A member function Put(indexes..., value) as a property writer.
template <auto F>
NativeFn setter() {
  return [](NativeCall& c) {
    using Args = typename bind_detail::Traits<decltype(F)>::Args;
    bind_detail::callSetter<F>(c, static_cast<Args*>(nullptr),
                               std::make_index_sequence<std::tuple_size_v<Args>>());
  };
}

// A field as a property reader and writer.
template <auto M>
NativeFn fieldReader() {
  return [](NativeCall& c) {
    using FT = bind_detail::FieldTraits<decltype(M)>;
    bind_detail::Conv<typename FT::Type>::put(c.exec, c.result, static_cast<typename FT::Class*>(c.self)->*M);
  };
}
template <auto M>
NativeFn fieldWriter() {
  return [](NativeCall& c) {
    using FT = bind_detail::FieldTraits<decltype(M)>;
    static_cast<typename FT::Class*>(c.self)->*M = bind_detail::Conv<typename FT::Type>::get(c.exec, c.args);
  };
}

// A free function as a routine for Library::addRoutine.
template <auto F, Ownership Own = Ownership::Host>
HostFn routine() {
  return [](Exec& ex, Slot* f, void*) {
    using Tr = bind_detail::Traits<decltype(F)>;
    using Args = typename Tr::Args;
    bind_detail::callRoutine<F, Own, typename Tr::Result>(
        ex, f, static_cast<Args*>(nullptr), std::make_index_sequence<std::tuple_size_v<Args>>());
  };
}

}  // namespace pse
