#pragma once

// Run-time values of the script engine: untagged 8-byte slots and the reference-counted heap objects that
// managed slots point to (strings, dynamic arrays, variants). Every managed object starts with the same
// header, so one release routine serves them all.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace pse {

union Slot {
  std::int64_t i;
  std::uint64_t u;
  double d;
  float f;
  void* p;
  Slot* ref;  // a var parameter: the address of the caller's slot
};
static_assert(sizeof(Slot) == 8);

// An Extended takes two slots: its ten bytes, then six zero bytes.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__) && __LDBL_MANT_DIG__ == 64
// The FPU loads and stores the ten bytes at any address in one instruction; a copy through integer registers
// costs a stalled store forwarding on each side of every Extended operation.
typedef long double SlotExt __attribute__((aligned(8), may_alias));
inline long double loadExt(const Slot* s) {
  return *reinterpret_cast<const SlotExt*>(s);
}
inline void storeExt(Slot* s, long double v) {
  *reinterpret_cast<SlotExt*>(s) = v;
  // After the store: the compiler counts the six bytes as the value's padding and drops a zeroing before it.
  std::memset(reinterpret_cast<char*>(s) + 10, 0, 6);
}
#else
inline long double loadExt(const Slot* s) {
  long double v;
  std::memcpy(&v, s, 10);
  return v;
}
inline void storeExt(Slot* s, long double v) {
  s[0].u = 0;
  s[1].u = 0;
  std::memcpy(s, &v, 10);
}
#endif

// A whole number (already rounded or truncated) that Int64 holds: [-2^63, 2^63). False for NaN.
inline bool FitsInt64(long double whole) {
  return whole >= -0x1p63L && whole < 0x1p63L;
}

// A value as Currency's ten-thousandths, rounded half to even as the machine's conversion; false beyond what
// an Int64 holds. The compiler folds constants and the machine converts values with it alike.
inline bool CurrencyUnits(long double v, std::int64_t& units) {
  const long double u = std::nearbyintl(v * 10000);
  if (!FitsInt64(u))
    return false;
  units = static_cast<std::int64_t>(u);
  return true;
}

enum class HeapKind : std::uint8_t { Str16, Str8, Array, ArrayView, Variant, Object };

struct Layout;

struct HeapHeader {
  std::int32_t refs;  // negative: immortal (constants)
  HeapKind kind;
};

// UTF-16 `string` and 8-bit `AnsiString`. nullptr is the empty string.
struct Str16 {
  HeapHeader h;
  std::int32_t len;
  std::int32_t cap;
  char16_t data[1];
};
struct Str8 {
  HeapHeader h;
  std::int32_t len;
  std::int32_t cap;
  char data[1];
};

// Dynamic array (also open arrays and `array of const`): elemSlots slots per element.
// An open array over a static array's elements is a view (HeapKind::ArrayView): the same header, its data[0]
// the address of the first element, owning neither the elements nor their references. Only open-array
// parameters of script routines hold views; what reads a view's elements goes through arrayData.
struct DynArray {
  HeapHeader h;
  std::int32_t len;
  std::int32_t cap;  // elements allocated; the slots past len are all zero
  std::int32_t elemSlots;
  const Layout* layout;  // managed slots of one element; null when none
  Slot data[1];
};

enum class VarType : std::uint8_t { Unassigned, Null, Int, Float, Bool, Str };
struct VariantBox {
  HeapHeader h;
  VarType vt;
  // Of an integer: the width of the type it came from (32, or 64 for Int64 and Cardinal), which Format's %d,
  // %u and %x follow as Delphi's array of const does; 0 when unknown (computed), the value's own width then.
  std::uint8_t intBits;
  union {
    std::int64_t i;
    long double e;
    bool b;
    Str16* s;
  };
};

// Which slots of a block hold managed references: runs of (offset, count).
struct Layout {
  std::int32_t slots = 0;
  std::int32_t nruns = 0;
  const std::int32_t* runs = nullptr;  // offset, count pairs
};

void releaseHeap(HeapHeader* h);
// The last reference to an object's control block went (runtime.h, ObjBox).
void releaseObjectBox(HeapHeader* h);
inline void addRef(void* p) {
  if (p) {
    auto* h = static_cast<HeapHeader*>(p);
    if (h->refs >= 0)
      ++h->refs;
  }
}
inline void release(void* p) {
  if (p) {
    auto* h = static_cast<HeapHeader*>(p);
    if (h->refs >= 0 && --h->refs == 0)
      releaseHeap(h);
  }
}
// Assigns a reference: the new value gains one, the old loses one.
inline void assignRef(Slot& dst, void* v) {
  addRef(v);
  void* old = dst.p;
  dst.p = v;
  release(old);
}
inline void clearRef(Slot& s) {
  void* old = s.p;
  s.p = nullptr;
  release(old);
}

// Strings. Longer strings than this fail with an out-of-memory error.
inline constexpr std::int64_t kMaxStringLength = 1 << 27;
Str16* newStr16(std::int32_t len);
Str16* makeStr16(std::u16string_view s);
Str8* newStr8(std::int32_t len);
Str8* makeStr8(std::string_view s);
inline std::u16string_view view(const Str16* s) {
  return s ? std::u16string_view(s->data, static_cast<size_t>(s->len)) : std::u16string_view();
}
inline std::string_view view(const Str8* s) {
  return s ? std::string_view(s->data, static_cast<size_t>(s->len)) : std::string_view();
}
inline std::u16string_view str16(const Slot& s) {
  return view(static_cast<const Str16*>(s.p));
}
inline std::string_view str8(const Slot& s) {
  return view(static_cast<const Str8*>(s.p));
}
// Puts a new string into a managed slot (releasing the old one).
void setStr16(Slot& s, std::u16string_view v);
void setStr8(Slot& s, std::string_view v);
// Makes the string in the slot unique (refcount 1) so it may be written; returns it (null when empty).
Str16* uniqueStr16(Slot& s);
Str8* uniqueStr8(Slot& s);
// Appends in place when the string is unique, growing its capacity geometrically.
void appendStr16(Slot& s, std::u16string_view v);
void appendStr8(Slot& s, std::string_view v);
void setLengthStr16(Slot& s, std::int32_t n);
void setLengthStr8(Slot& s, std::int32_t n);

// The code point of the UTF-8 sequence at s[i] and its length in bytes; 0 where no valid sequence starts
// there (a stray or cut continuation byte, an overlong form, a surrogate, a value past U+10FFFF).
size_t decodeUtf8At(std::string_view s, size_t i, unsigned& cp);
// UTF-8 <-> UTF-16. A byte that is not part of valid UTF-8 becomes U+DC80+byte and encodes back to that byte.
std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

// Dynamic arrays
DynArray* newArray(std::int32_t len, std::int32_t elemSlots, const Layout* layout);
// Resizes the array in the slot (copy-on-write; new elements zeroed).
void setLengthArray(Slot& s, std::int32_t len, std::int32_t elemSlots, const Layout* layout);
DynArray* uniqueArray(Slot& s);
inline std::int32_t arrayLength(const Slot& s) {
  return s.p ? static_cast<DynArray*>(s.p)->len : 0;
}
// The first element of an array or of a view.
inline Slot* arrayData(DynArray* a) {
  return a->h.kind == HeapKind::ArrayView ? a->data[0].ref : a->data;
}
// A view of len elements from first (len above zero).
DynArray* newArrayView(Slot* first, std::int32_t len, std::int32_t elemSlots, const Layout* layout);
// The array itself with a new reference, or an array of its own for a view (its elements' references shared):
// for code that reads data directly.
DynArray* ownedArray(DynArray* a);

// Block operations over a layout: copy with reference counting, finalize (release and zero).
void copyBlock(Slot* dst, const Slot* src, const Layout& l);
void finalizeBlock(Slot* p, const Layout& l);

// Variants
VariantBox* newVariant(VarType vt);

}  // namespace pse
