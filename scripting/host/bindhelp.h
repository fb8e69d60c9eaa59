#pragma once

// Binding helpers of the program's script modules. The records keep their texts as UTF-8 std::string, which
// scripts see as `string` (UTF-16); the engine's own helpers (bind.h) take std::string for AnsiString bytes,
// so the modules convert through these instead:
//
//   c.RegisterMethod(hxb::method<&TGeo::LoadByGC>(), "LoadByGC");     // void LoadByGC(const std::string&)
//   c.RegisterPropertyHelper(hxb::method<&TGeo::Name>(), hxb::method<&TGeo::SetName>(), "Name");
//
// C++ types and the script types they stand for: bool Boolean; integers and enumerations Integer, Int64,
// Cardinal; double Double (also TDateTime); long double Extended; std::string (also const&) string; T* and
// T& (T a bound class) an object, nil refused for T&; std::unique_ptr<T> a new object the script owns.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "scripting/engine/bind.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/types.h"
#include "scripting/engine/value.h"

namespace pse {
class Library;
class TStrings;
}  // namespace pse

namespace hx::hxb {

using pse::Exec;
using pse::NativeCall;
using pse::Slot;

// A script run-time error with this message (the script may catch it as an Exception).
[[noreturn]] void Fail(const std::string& message);
// Index in [0, count) or "List index out of bounds (%d)".
void CheckIndex(std::int64_t index, std::int64_t count);
// A script's string list as UTF-8 lines, and back.
std::vector<std::string> FromStrings(const pse::TStrings& list);
void FillStrings(pse::TStrings& list, const std::vector<std::string>& values);
// The member name of a declaration text ("Procedure LoadByGC( const value : string)" gives "LoadByGC").
std::string MemberName(const char* decl);

inline std::string U8(const Slot& s) {
  return pse::utf16ToUtf8(pse::str16(s));
}
inline void PutU8(Slot& s, const std::string& v) {
  pse::setStr16(s, pse::utf8ToUtf16(v));
}
inline std::string Bytes(const Slot& s) {
  return std::string(pse::str8(s));
}

// The object in a slot, nil refused with a run-time error.
template <class T>
T& Obj(Exec& ex, const Slot& s) {
  T* p = pse::argObject<T>(ex, s);
  if (!p)
    Fail("Access violation: nil object");
  return *p;
}

namespace detail {

// Numbers, booleans and enumerations as the engine's own helpers pass them; texts and objects below.
template <class T, class = void>
struct Conv : pse::bind_detail::Conv<T> {};
template <>
struct Conv<std::string> {
  static constexpr int slots = 1;
  static std::string get(Exec&, Slot* s) { return U8(*s); }
  static void put(Exec&, Slot* s, const std::string& v) { PutU8(*s, v); }
};
template <class T>
struct Conv<T*> {
  static constexpr int slots = 1;
  static T* get(Exec& ex, Slot* s) { return pse::argObject<T>(ex, *s); }
  static void put(Exec& ex, Slot* s, T* v) { pse::retObject(ex, *s, v); }
};
template <class T>
struct Conv<std::unique_ptr<T>> {
  static constexpr int slots = 1;
  static void put(Exec& ex, Slot* s, std::unique_ptr<T> v) {
    pse::retObject(ex, *s, v.get(), pse::Ownership::Script);
    (void)v.release();
  }
};

template <class P>
struct Param {
  using T = std::remove_cv_t<std::remove_reference_t<P>>;
  static constexpr bool object = std::is_class_v<T> && !std::is_same_v<T, std::string>;
  static constexpr int slotCount() {
    if constexpr (object)
      return 1;
    else
      return Conv<T>::slots;
  }
  static constexpr int slots = slotCount();
  static decltype(auto) get(Exec& ex, Slot* s) {
    if constexpr (object)
      return Obj<T>(ex, *s);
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

using pse::bind_detail::FieldTraits;
using pse::bind_detail::Traits;

template <class T>
struct IsUnique : std::false_type {};
template <class T>
struct IsUnique<std::unique_ptr<T>> : std::true_type {};

// A reference to an object (a list the record owns) is put as that object.
template <class R>
void putResult(Exec& ex, Slot* s, R&& v) {
  using T = std::remove_cv_t<std::remove_reference_t<R>>;
  if constexpr (std::is_class_v<T> && !std::is_same_v<T, std::string> && !IsUnique<T>::value)
    pse::retObject(ex, *s, const_cast<T*>(&v));
  else
    Conv<T>::put(ex, s, std::forward<R>(v));
}

template <auto F, class R, class... A, size_t... I>
void callMethod(NativeCall& c, std::tuple<A...>*, std::index_sequence<I...>) {
  using C = typename Traits<decltype(F)>::Class;
  constexpr auto off = offsets<A...>();
  C* self = static_cast<C*>(c.self);
  if constexpr (std::is_void_v<R>) {
    (self->*F)(Param<A>::get(c.exec, c.args + off[I])...);
  } else if (!c.result) {
    (void)(self->*F)(Param<A>::get(c.exec, c.args + off[I])...);  // declared as a procedure
  } else {
    putResult(c.exec, c.result, (self->*F)(Param<A>::get(c.exec, c.args + off[I])...));
  }
}

template <auto F, class R, class... A, size_t... I>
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
    putResult(ex, f, F(Param<A>::get(ex, f + rs + off[I])...));
}

}  // namespace detail

// A member function as a method, a property reader, or a writer without indexes.
template <auto F>
pse::NativeFn method() {
  return [](NativeCall& c) {
    using Tr = detail::Traits<decltype(F)>;
    using Args = typename Tr::Args;
    detail::callMethod<F, typename Tr::Result>(c, static_cast<Args*>(nullptr),
                                               std::make_index_sequence<std::tuple_size_v<Args>>());
  };
}

// A free function as a routine.
template <auto F>
pse::HostFn routine() {
  return [](Exec& ex, Slot* f, void*) {
    using Tr = detail::Traits<decltype(F)>;
    using Args = typename Tr::Args;
    detail::callRoutine<F, typename Tr::Result>(ex, f, static_cast<Args*>(nullptr),
                                                std::make_index_sequence<std::tuple_size_v<Args>>());
  };
}

// A field as a property reader and writer.
template <auto M>
pse::NativeFn fieldReader() {
  return [](NativeCall& c) {
    using FT = detail::FieldTraits<decltype(M)>;
    detail::putResult(c.exec, c.result, static_cast<typename FT::Class*>(c.self)->*M);
  };
}
template <auto M>
pse::NativeFn fieldWriter() {
  return [](NativeCall& c) {
    using FT = detail::FieldTraits<decltype(M)>;
    static_cast<typename FT::Class*>(c.self)->*M = detail::Conv<typename FT::Type>::get(c.exec, c.args);
  };
}

// A record argument of a routine. The engine copies a record passed by value or const into the routine's
// frame, each field in the slots its type takes; this reads the fields by their declared names, so a routine
// needs no slot arithmetic and notices a declaration that no longer fits it:
//
//   static const pse::Type& t = hxb::ParamType(lib, "GCLiveGetListing", 0);
//   hxb::RecordArg r(ex, t, f);              // f: the frame's first slot of that parameter
//   double cx = r.Get<double>("cx");
//
// A field that is missing, or whose script type is not the one C++ type stands for, is a run-time error.
class RecordArg {
 public:
  RecordArg(Exec& ex, const pse::Type& type, Slot* first);
  template <class T>
  T Get(std::string_view name) const {
    return detail::Conv<T>::get(ex_, field(name, Kind<T>()));
  }

 private:
  enum class FieldKind { Bool, Int, Double, String };
  template <class T>
  static constexpr FieldKind Kind() {
    if constexpr (std::is_same_v<T, bool>)
      return FieldKind::Bool;
    else if constexpr (std::is_integral_v<T>)
      return FieldKind::Int;
    else if constexpr (std::is_same_v<T, double>)
      return FieldKind::Double;
    else {
      static_assert(std::is_same_v<T, std::string>, "a record field of another type");
      return FieldKind::String;
    }
  }
  Slot* field(std::string_view name, FieldKind kind) const;

  Exec& ex_;
  const pse::Type& type_;
  Slot* first_;
};

// The declared type of a routine's parameter (index from 0) in a library; throws std::logic_error when the
// library declares no such routine or parameter.
const pse::Type& ParamType(const pse::Library& lib, std::string_view routine, size_t param);

}  // namespace hx::hxb
