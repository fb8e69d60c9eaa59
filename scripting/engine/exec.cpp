/*
 * Executes compiled script code: a loop reads 32-bit instruction words from mod_.code, whose
 * operands mostly name slots relative to the base of the current frame, and jumps to the handler
 * of the opcode. Script calls push further frames inside the same loop, while host routines are
 * called as C++ functions and may start a nested run. Nested runs share the frame, handler and
 * exception stacks, so run notes their sizes on entry and returns them to those sizes when it
 * leaves. Errors reach run as C++ exceptions; its catch clauses fill lastError_, then execution
 * goes on at a script handler or the frames unwind and the error is thrown to the caller. The
 * helpers before the loop convert variants, test ranges and overflow, and do string work that
 * needs C++ temporaries.
 */
#include "scripting/engine/exec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "core/util/delphifmt.h"
#include "scripting/engine/exec_impl.h"
#include "scripting/engine/strpos.h"
#include "scripting/engine/textcase.h"
#include "scripting/engine/types.h"

#ifndef PSE_COMPUTED_GOTO
#if defined(__GNUC__)
#define PSE_COMPUTED_GOTO 1
#else
#define PSE_COMPUTED_GOTO 0
#endif
#endif

namespace pse {

namespace {

// Sin and Cos of an Extended as compiled Pascal computes them on x86: the FPU's own instruction, which is
// also many times faster than the C library's long double routines. Beyond 2^62 the instruction gives up.
long double extSinCos(long double v, bool cosine) {
#if defined(__x86_64__) || defined(__i386__)
  // The comparison is false for a NaN and for an infinity, so both take the library path below.
  if (std::fabs(v) < 0x1p62L) {
    if (cosine)
      asm("fcos" : "+t"(v));
    else
      asm("fsin" : "+t"(v));
    return v;
  }
#endif
  return cosine ? std::cos(v) : std::sin(v);
}

// A new array of n elements copied from src, its managed values shared with the source.
DynArray* arrayCopyOf(const Slot* src, std::int32_t n, std::int32_t es, const Layout& l) {
  // The result is null when newArray gives null; callers store it as it is, and the element tests
  // treat a null array as one without elements.
  DynArray* a = newArray(n, es, &l);
  if (!a)
    return nullptr;
  // A raw copy duplicates pointers without counting them, so the loops below must add the missing
  // references before the array can be released.
  std::memcpy(a->data, src, sizeof(Slot) * static_cast<size_t>(n) * static_cast<size_t>(es));
  // Layout runs are pairs of first slot and slot count within one element. With 4 slots an element
  // and the run (1, 2), element 3 has its managed pointers in slots 13 and 14.
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t r = 0; r < l.nruns; ++r)
      for (std::int32_t k = 0; k < l.runs[2 * r + 1]; ++k)
        addRef(a->data[i * es + l.runs[2 * r] + k].p);
  return a;
}

// A real result too large for its type raises EOverflow, as in Delphi's default floating-point mode; an
// infinity that comes from an infinite operand (Math's Infinity) is no overflow.
[[noreturn, gnu::cold, gnu::noinline]] void floatOverflow() {
  throw VMError{ErrorCode::erException, "Floating point overflow", "EOverflow", {}};
}
// Passes r through unless it is infinite while the operands are finite. 1e308 * 10 as Double
// raises EOverflow; infinity * 2 stays infinity. A NaN result is let through, since isinf is false
// for it.
template <class T, class... A>
[[gnu::always_inline]] inline T fits(T r, A... operands) {
  if (__builtin_expect(std::isinf(r), 0) && (std::isfinite(operands) && ...))
    floatOverflow();
  return r;
}

// An infinity or NaN: the one test on the result of a fused instruction, whose steps are replayed one by one
// (productSumFits) only then.
inline bool notFinite(double r) {
  // Written as a negated comparison because a NaN compares false with everything: it fails the
  // test against the largest Double just as an infinity does.
  return !(std::fabs(r) <= __DBL_MAX__);
}

// a + y * z (z: a register or a constant) as its two operations would end: EOverflow where either result is
// infinite and its own operands are not; a NaN from an infinite product that overflowed raises too.
[[gnu::cold, gnu::noinline]] void productSumFits(double a, double y, double z) {
  // The product is formed on its own so that the step that overflowed is the one that raises. With
  // a = 1, y = z = 1e200 the product is infinite and the first test raises; with y infinite both
  // tests pass and the caller keeps its result.
  const double m = y * z;
  fits(m, y, z);
  fits(a + m, a, m);
}

// An infinity (or NaN) by its stored bits: an integer test of the slot lets the FPU store its Double straight
// into the slot instead of through an SSE register, which lengthened loops that carry a Double.
inline bool infiniteBits(const Slot* stored) {
  // The volatile read makes the compiler take the value from the slot itself, so the stored Double
  // is what gets tested. An exponent field of all ones marks an infinity or a NaN.
  const std::uint64_t bits = *reinterpret_cast<const volatile std::uint64_t*>(&stored->u);
  return (bits & 0x7ff0000000000000u) == 0x7ff0000000000000u;
}

// The operations of the fused Extended instructions; a division fails as DIV_E does.
inline long double extAdd(long double a, long double b) {
  return a + b;
}
inline long double extSub(long double a, long double b) {
  return a - b;
}
inline long double extMul(long double a, long double b) {
  return a * b;
}
// A zero divisor is caught before dividing: 0 / 0 and NaN / 0 are math errors, another dividend
// gives division by zero.
inline long double extDiv(long double a, long double b) {
  if (b == 0)
    vmFail(a == 0 || std::isnan(a) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
  return a / b;
}

// Element i of an array of slots-sized elements (arrayElem: also of a view); an index outside it is the
// range error. Forced inline: they serve the dispatch loop, where a call cost a tenth of its speed.
[[gnu::always_inline]] inline Slot* dynElem(DynArray* a, std::int64_t i, std::int64_t slots) {
  // The unsigned comparison covers both ends at once: index -1 becomes 2^64 - 1, which is not
  // below the length. A null array fails first, before its length is read.
  if (!a || static_cast<std::uint64_t>(i) >= static_cast<std::uint64_t>(a->len))
    vmFail(ErrorCode::ErOutOfRange);
  // Reads a->data directly, so the array must own its elements. A view has to go through
  // arrayElem, or become an owned array first (OA2DA).
  return a->data + i * slots;
}
[[gnu::always_inline]] inline Slot* arrayElem(DynArray* a, std::int64_t i, std::int64_t slots) {
  if (!a || static_cast<std::uint64_t>(i) >= static_cast<std::uint64_t>(a->len))
    vmFail(ErrorCode::ErOutOfRange);
  // arrayData finds the elements of an owned array and of a view alike, at the cost of one more
  // step than dynElem takes.
  return arrayData(a) + i * slots;
}

// A length SetLength is given: negative is a range error (for arrays, as Pascal has it), more elements than a
// block may hold is out of memory; never a silent 0 or a length cut to 32 bits.
std::int32_t checkedLength(std::int64_t n, std::int64_t maxElements) {
  // Both tests run on the 64-bit value before the cast: 4294967297 is refused here, where a cast
  // done first would turn it into 1.
  if (n < 0)
    vmFail(ErrorCode::ErOutOfRange);
  if (n > maxElements)
    vmFail(ErrorCode::erOutOfMemory);
  return static_cast<std::int32_t>(n);
}

// Reads a variant as Extended. A null pointer (a variant that was never given a value) counts as
// 0, but a variant holding Null raises, and True is -1, as in Delphi's variants.
long double variantToExt(const VariantBox* v) {
  if (!v)
    return 0;
  switch (v->vt) {
    case VarType::Int:
      return static_cast<long double>(v->i);
    case VarType::Float:
      return v->e;
    case VarType::Bool:
      return v->b ? -1 : 0;
    case VarType::Str: {
      // As StrToFloat reads it: no hexadecimal, no "inf" or "nan".
      long double d = 0;
      if (!hx::TryStrToFloat(utf16ToUtf8(view(v->s)), d))
        vmFail(ErrorCode::ErTypeMismatch);
      return d;
    }
    case VarType::Null:
      vmFail(ErrorCode::erNullVariantError);
    default:
      return 0;
  }
}

// Follows the rules of variantToExt for null pointers, Null and Booleans, but a text must be a
// whole decimal number.
std::int64_t variantToInt(const VariantBox* v) {
  if (!v)
    return 0;
  switch (v->vt) {
    case VarType::Int:
      return v->i;
    case VarType::Bool:
      return v->b ? -1 : 0;
    // nearbyintl rounds a half to the even neighbour in the default rounding mode: 2.5 gives 2 and
    // 3.5 gives 4. The range test must come before the cast, which is undefined for a value
    // outside Int64.
    case VarType::Float: {
      // Beyond Int64 (or NaN) the conversion has no answer; a script gets an error, as Round gives one.
      long double r = std::nearbyintl(v->e);
      if (!FitsInt64(r))
        vmFail(ErrorCode::ErMathError);
      return static_cast<std::int64_t>(r);
    }
    case VarType::Str: {
      std::string s = utf16ToUtf8(view(v->s));
      char* end = nullptr;
      // The whole text has to be consumed: '12' gives 12, while '12.5' stops at the point and is a
      // type mismatch. The empty text needs its own test, because there end already points at the
      // terminator.
      long long x = std::strtoll(s.c_str(), &end, 10);
      if (s.empty() || (end && *end))
        vmFail(ErrorCode::ErTypeMismatch);
      return x;
    }
    case VarType::Null:
      vmFail(ErrorCode::erNullVariantError);
    default:
      return 0;
  }
}

// As Delphi's variants convert to Boolean: a number is True when not zero (-0.25 too), a text is read as a
// number and else as 'True' or 'False' in any case; another text is a conversion error.
bool variantToBool(const VariantBox* v) {
  if (!v)
    return false;
  switch (v->vt) {
    case VarType::Bool:
      return v->b;
    case VarType::Int:
      return v->i != 0;
    case VarType::Float:
      return v->e != 0;
    case VarType::Str: {
      const std::string s = utf16ToUtf8(view(v->s));
      long double d = 0;
      // The number is tried first, so '0' is False and '0.5' is True; the words are compared only
      // when that fails.
      if (hx::TryStrToFloat(s, d))
        return d != 0;
      const std::u16string_view t = view(v->s);
      if (CompareUnits(t, u"True", TextFold::UpperAll) == 0)
        return true;
      if (CompareUnits(t, u"False", TextFold::UpperAll) == 0)
        return false;
      vmFail(ErrorCode::ErTypeMismatch);
    }
    case VarType::Null:
      vmFail(ErrorCode::erNullVariantError);
    default:
      return false;
  }
}

// Writes a variant as text; a null pointer gives the empty text, while Null raises. V_OP joins and
// compares mixed operands through it, so its spelling of Booleans and reals decides those results.
std::u16string variantToStr(const VariantBox* v) {
  if (!v)
    return {};
  switch (v->vt) {
    case VarType::Int:
      return utf8ToUtf16(std::to_string(v->i));
    case VarType::Bool:
      return v->b ? u"True" : u"False";
    case VarType::Float:
      // As FloatToStr writes it ("1E20", "-2.5E-10"), not C's "1e+20".
      return utf8ToUtf16(hx::FloatToStr(v->e));
    case VarType::Str:
      return std::u16string(view(v->s));
    case VarType::Null:
      vmFail(ErrorCode::erNullVariantError);
    default:
      return {};
  }
}

// Takes over the caller's reference to v and gives up the one the slot held. The old box goes
// last, so the slot already holds its new value if that release runs further code.
void setVariant(Slot& s, VariantBox* v) {
  void* old = s.p;
  s.p = v;
  release(old);
}

// Instructions that need objects with destructors live out of the dispatch loop: a computed goto may not
// leave their scope.
#define R(k) base[pc[k]]
// Joins pc[3] neighbouring registers starting at pc[2]. The text is built aside and stored at the
// end, so the target may be one of the registers being joined.
[[gnu::noinline]] void opConcat(Slot* base, const std::int32_t* pc) {
  std::u16string s;
  for (std::int32_t k = 0; k < pc[3]; ++k)
    s += str16(base[pc[2] + k]);
  setStr16(R(1), s);
}
[[gnu::noinline]] void opConcatA(Slot* base, const std::int32_t* pc) {
  std::string s;
  for (std::int32_t k = 0; k < pc[3]; ++k)
    s += str8(base[pc[2] + k]);
  setStr8(R(1), s);
}
// Narrow strings hold UTF-8 here, so the conversion can change the length: one UTF-16 unit may
// become up to three bytes.
[[gnu::noinline]] void opS2A(Slot* base, const std::int32_t* pc) {
  setStr8(R(1), utf16ToUtf8(str16(R(2))));
}
[[gnu::noinline]] void opA2S(Slot* base, const std::int32_t* pc) {
  setStr16(R(1), utf8ToUtf16(str8(R(2))));
}
// Pos, PosEx and Copy (pc[4]: 0, 1, 2) of either string type, its arguments from R(2) on.
template <class C, class Get, class Set>
[[gnu::noinline]] void opStrFn(Slot* base, const std::int32_t* pc, Get get, Set set) {
  // The arguments lie in consecutive registers: two strings for Pos, a start position after them
  // for PosEx, and string, index, count for Copy.
  const Slot* a = &R(2);
  switch (pc[4]) {
    case 0:
      R(1).i = PosFrom(get(a[0]), get(a[1]), 1);
      break;
    case 1:
      R(1).i = PosFrom(get(a[0]), get(a[1]), a[2].i);
      break;
    default:
      set(R(1), CopyOf(get(a[0]), a[1].i, a[2].i));
      break;
  }
}
// Delete (pc[4] = 0: index, count) and Insert (1: source, index) on the string at the address in R(1).
template <class C, class Get, class Set>
[[gnu::noinline]] void opStrEdit(Slot* base, const std::int32_t* pc, Get get, Set set) {
  Slot& target = *R(1).ref;
  const Slot* a = &R(2);
  // The edit works on a private copy. Strings that share the old data stay as they are, and Insert
  // may take its source from the target itself.
  std::basic_string<C> s(get(target));
  if (pc[4] == 0) {
    // A Delete that changes nothing leaves the target with the string it had, without storing a
    // new one.
    if (!DeleteIn(s, a[0].i, a[1].i))
      return;
  } else {
    InsertInto(get(a[0]), s, a[1].i);
  }
  set(target, s);
}
// opStrFn and opStrEdit are written once for both string types; these pairs of reader and writer
// supply the type.
const auto kGet16 = [](const Slot& s) { return str16(s); };
const auto kSet16 = [](Slot& s, std::u16string_view v) { setStr16(s, v); };
const auto kGet8 = [](const Slot& s) { return str8(s); };
const auto kSet8 = [](Slot& s, std::string_view v) { setStr8(s, v); };
[[gnu::noinline]] void opShortenS(Slot* base, const std::int32_t* pc) {
  // A string of at most pc[3] units is shared by reference instead of copied: with a limit of 5,
  // 'abc' keeps its object and 'abcdef' becomes a new 'abcde'.
  std::u16string_view s = str16(R(2));
  if (s.size() > static_cast<size_t>(pc[3]))
    setStr16(R(1), s.substr(0, static_cast<size_t>(pc[3])));
  else
    assignRef(R(1), R(2).p);
}
[[gnu::noinline]] void opVToS(Slot* base, const std::int32_t* pc) {
  setStr16(R(1), variantToStr(static_cast<VariantBox*>(R(2).p)));
}
// For s := s + s: the source is copied first, because appending changes the very string that the
// view str16 gives would look into.
[[gnu::noinline]] void opAppendSelf(Slot* base, const std::int32_t* pc) {
  std::u16string copy(str16(R(2)));
  appendStr16(R(1), copy);
}
[[gnu::noinline]] void opAppendSelfA(Slot* base, const std::int32_t* pc) {
  std::string copy(str8(R(2)));
  appendStr8(R(1), copy);
}
[[gnu::noinline]] void opCh2S(Slot* base, const std::int32_t* pc) {
  // The character register is cut to one UTF-16 unit, and the view points at this local, which
  // lives until setStr16 returns.
  char16_t c = static_cast<char16_t>(R(2).u);
  setStr16(R(1), std::u16string_view(&c, 1));
}
[[gnu::noinline]] void opCh2A(Slot* base, const std::int32_t* pc) {
  char c = static_cast<char>(R(2).u);
  setStr8(R(1), std::string_view(&c, 1));
}
#undef R

}  // namespace

// Called when budget_ falls below zero. With a step limit the script is asked to stop, which run
// sees through stopRequested_; without one the counter had merely run down and is filled again.
void Exec::checkBudget() {
  if (stepLimit_ > 0)
    stop();
  else
    budget_ = INT64_MAX;
}

// Releases what the top frame owns and removes it. On a normal return the result stays in the
// first slots of the frame, where the caller expects it; on unwinding nobody will take it, so it
// is released too.
void Exec::leaveFrame(bool unwinding) {
  Frame& f = frames_.back();
  const ProcRt& pr = procRt_[static_cast<size_t>(f.proc)];
  const auto& runs = pr.runs;
  // The runs are pairs of first slot and count: (3, 2) clears the references in slots 3 and 4 of
  // the frame.
  for (size_t i = 0; i + 1 < runs.size(); i += 2)
    for (std::int32_t k = 0; k < runs[i + 1]; ++k)
      clearRef(f.base[runs[i] + k]);
  // A result with a layout is a block of slots whose managed parts are finalized; without one it
  // is a single reference in slot 0.
  if (unwinding && pr.resultManaged) {
    if (pr.resultLayout >= 0 && static_cast<size_t>(pr.resultLayout) < layouts_.size())
      finalizeBlock(f.base, layouts_[static_cast<size_t>(pr.resultLayout)]);
    else
      clearRef(f.base[0]);
  }
  // A handler stores the index of its frame. Those of this frame, left behind when a procedure
  // exits from within a try block, must go before the frame does, or a later error would jump into
  // a frame that has ended.
  while (!handlers_.empty() && handlers_.back().frame >= frames_.size() - 1)
    handlers_.pop_back();
  frames_.pop_back();
}

void Exec::fail(ErrorCode code, const std::string& param, std::uint32_t pos) {
  // Starts from an empty record, so the class, object and position of an earlier error cannot
  // remain. The catch clauses add proc and the exception's class after this call, which would
  // otherwise wipe them.
  lastError_ = RuntimeError();
  lastError_.code = code;
  lastError_.param = param;
  lastError_.pos = pos;
  mod_.position(pos, lastError_.file, lastError_.row, lastError_.col);
  // Must be read before unwinding: the top frame is still the script procedure in which the error
  // arose.
  if (!frames_.empty())
    lastError_.scriptProc = frames_.back().proc;
}

// ============================================================================================================
// The interpreter loop

void Exec::run(std::int32_t proc, Slot* base0) {
  // The three sizes mark where this run begins on the shared stacks. What lies below belongs to
  // outer runs: RET returns to C++ at baseFrame, and handlers and exceptions below their marks are
  // not touched.
  const size_t baseFrame = frames_.size();
  const size_t baseHandlers = handlers_.size();
  const size_t baseExc = excStack_.size();
  const std::int32_t* const code = mod_.code.data();
  Slot* const stackEnd = stack_.get() + kStackSlots;
  // Kept with hostProc_ for Restore: a nested run moves the stack top and clears the host
  // routine's number, both of which the outer call still needs.
  Slot* const savedTop = stackTop_;
  const std::int32_t savedHostProc = hostProc_;
  // The budget is filled by the outermost run alone; callbacks spend from the same one, so a
  // script cannot gain steps by nesting.
  if (runDepth_ == 0)
    budget_ = stepLimit_ > 0 ? stepLimit_ : INT64_MAX;
  if (!ptrBindings_.empty())
    refreshPtrVars();
  ++runDepth_;
  lineMode_ = stepLimit_ > 0 || onLine != nullptr || stopRequested_;
  // Undoes the bookkeeping on each way out, be it a return or an exception. A stop request is
  // dropped when the outermost run ends and not before, so outer runs also see it at their next
  // statement.
  struct Restore {
    Exec* e;
    Slot* top;
    std::int32_t hp;
    ~Restore() {
      --e->runDepth_;
      e->stackTop_ = top;
      e->hostProc_ = hp;
      if (e->runDepth_ == 0)
        e->stopRequested_ = false;
    }
  } restore{this, savedTop, savedHostProc};

  {
    const ProcRt& pr = procRt_[static_cast<size_t>(proc)];
    // This failure is thrown directly, as no frame of this run has been pushed and there is
    // nothing to unwind; its position is the start of the procedure.
    if (base0 + pr.frameSize >= stackEnd) {
      fail(ErrorCode::erOutOfStackRange, "", static_cast<std::uint32_t>(pr.start));
      throw ScriptException(lastError_.code, lastError_.param);
    }
    // Frame order is result, parameters, then locals and temps. The parameters were filled by the
    // caller and are skipped; the rest must be zero, since leaveFrame releases whatever its
    // managed slots hold.
    std::memset(base0, 0, sizeof(Slot) * static_cast<size_t>(pr.resultSlots));
    std::int32_t from = pr.resultSlots + pr.paramSlots;
    if (pr.frameSize > from)
      std::memset(base0 + from, 0, sizeof(Slot) * static_cast<size_t>(pr.frameSize - from));
    frames_.push_back({proc, base0, nullptr, pr.frameSize});
    stackTop_ = base0 + pr.frameSize;
  }
  // pc, base and callTarget are declared outside the try block: the catch clauses need pc to place
  // the error, and the handler search then sets pc and base for the next turn of the loop.
  const std::int32_t* pc = code + procRt_[static_cast<size_t>(proc)].start;
  Slot* base = base0;
  std::int32_t callTarget = 0;
  // Each run inside a native call (an event, a hook, a comparison) takes the machine's own stack too: a
  // handler that sets off itself again would overrun it long before the script's stack runs out. The error
  // is raised inside the run, so that its frame (holding the arguments) unwinds as any other.
  constexpr int kMostNestedRuns = 200;
  bool tooDeep = runDepth_ > kMostNestedRuns;

// pc[0] is the opcode and pc[k] its k-th operand. R(k) is the slot which that operand numbers,
// RP(k) its address; both depend on the current base.
#define R(k) base[pc[k]]
#define RP(k) (base + pc[k])
// Loops need no check of their own: every loop passes a statement start, where the line check counts steps.
#define JUMPTO(t) (pc = code + (t))

#if PSE_COMPUTED_GOTO
  // The opcode word is the index into this table. Labels, opcode numbers and operand sizes have to
  // agree, which is why the table is generated from opcodes.def.
  static const void* const labels[] = {
#define OP(name, operands) &&L_##name,
#include "scripting/engine/opcodes.def"
#undef OP
  };
  // While a line hook, a step limit or a stop is pending, every instruction goes through the line check
  // first; otherwise statement starts cost nothing.
  static const void* const checked[] = {
#define OP(name, operands) &&L_CHECK,
#include "scripting/engine/opcodes.def"
#undef OP
  };
  const void* const* disp = lineMode_ ? checked : labels;
// Has to be repeated after code that may set or remove the line hook or ask for a stop, such as a
// host routine. Otherwise the loop would go on with the old table and not notice the change.
#define REDISPATCH_TABLE() \
  (lineMode_ = stepLimit_ > 0 || onLine != nullptr || stopRequested_, disp = lineMode_ ? checked : labels)
#define CASE(name) L_##name:
// clang-format 14 takes "goto *label" for a pointer declaration and writes "goto*": kept as written.
// clang-format off
#define NEXT(n)      \
  do {               \
    pc += (n);       \
    goto *disp[*pc]; \
  } while (0)
// Jumps to the instruction at pc without moving it; for use after pc has been set by JUMPTO, a
// call or a return.
#define DISPATCH() goto *disp[*pc]
// clang-format on
#else
#define REDISPATCH_TABLE() (lineMode_ = stepLimit_ > 0 || onLine != nullptr || stopRequested_)
#define CASE(name) case Op::name:
#define NEXT(n) \
  do {          \
    pc += (n);  \
    goto top;   \
  } while (0)
#define DISPATCH() goto top
#endif
#define SZ(name) (opSize_##name)

  // One turn lasts until an error: a handled error sets pc and base anew and comes back here to
  // enter the try block again.
  for (;;) {
    try {
      if (tooDeep) {
        tooDeep = false;
        vmFail(ErrorCode::erOutOfStackRange);
      }
#if PSE_COMPUTED_GOTO
      REDISPATCH_TABLE();
      DISPATCH();
    L_CHECK:
#else
    top:
#endif
      // lineFlags_ is indexed by code offset and marks statement starts. Instructions within a
      // statement fall through to their handler without spending budget or calling the hook.
      if (lineMode_ && lineFlags_[static_cast<size_t>(pc - code)]) {
        if (stopRequested_)
          goto stopped;
        if (onLine) {
          // pc lives in a local variable, so the frame must be brought up to date before the hook
          // can see where the script stands.
          frames_.back().retPc = pc;
          onLine(*this);
          if (stopRequested_)
            goto stopped;
        }
        // One step is spent per statement start. With a limit of 100 the counter reaches 0 at the
        // 100th statement, and the 101st calls checkBudget.
        if (--budget_ < 0) {
          checkBudget();
          if (stopRequested_)
            goto stopped;
        }
        // The hook may have removed itself, so the table is chosen again before the instruction
        // runs. The instruction itself is then reached through labels, as checked would lead
        // straight back here.
        REDISPATCH_TABLE();
      }
#if PSE_COMPUTED_GOTO
      // A computed goto, kept as written (see NEXT).
      // clang-format off
      goto *labels[*pc];
      // clang-format on
#else
      switch (static_cast<Op>(*pc)) {
#endif
      CASE(NOP) NEXT(1);
      CASE(LINE) NEXT(1);
      CASE(HALT) goto stopped;
      CASE(MOV) {
        R(1) = R(2);
        NEXT(3);
      }
      CASE(MOV2) {
        // Both slots are read before either is written, because the pairs may overlap: when 4..5
        // is copied to 5..6, writing slot 5 first would lose the second half.
        Slot a = R(2), b = base[pc[2] + 1];
        R(1) = a;
        base[pc[1] + 1] = b;
        NEXT(3);
      }
      CASE(MOVREF) {
        // Assignment of a counted value: the target comes to share the object and gives up the one
        // it held. Plain MOV copies the bits without touching a count.
        assignRef(R(1), R(2).p);
        NEXT(3);
      }
      // The new value brings a reference of its own: the old one is released even when it is the same object.
      CASE(MOVT) {
        void* old = R(1).p;
        R(1).p = R(2).p;
        release(old);
        NEXT(3);
      }
      CASE(MOVI) {
        // Gives the target its own reference but releases nothing, so the target must not hold a
        // counted value beforehand; MOVREF is the form for a slot in use.
        addRef(R(2).p);
        R(1).p = R(2).p;
        NEXT(3);
      }
      CASE(CLR) {
        clearRef(R(1));
        NEXT(2);
      }
      CASE(LOADI) {
        R(1).i = pc[2];
        NEXT(3);
      }
      CASE(LOADK) {
        R(1) = constSlots_[static_cast<size_t>(pc[2])];
        NEXT(3);
      }
      CASE(LOADK2) {
        R(1) = constSlots_[static_cast<size_t>(pc[2])];
        base[pc[1] + 1] = constSlots_[static_cast<size_t>(pc[2]) + 1];
        NEXT(3);
      }
      CASE(LOADKS) {
        // The string constant is stored without adding a reference, unlike MOVREF, while the old
        // value of the register is still released.
        void* old = R(1).p;
        R(1).p = strConsts_[static_cast<size_t>(pc[2])];
        release(old);
        NEXT(3);
      }
      CASE(LOADKA) {
        void* old = R(1).p;
        R(1).p = ansiConsts_[static_cast<size_t>(pc[2])];
        release(old);
        NEXT(3);
      }
      CASE(LOADG) {
        R(1) = globals_[static_cast<size_t>(pc[2])];
        NEXT(3);
      }
      CASE(LOADG2) {
        R(1) = globals_[static_cast<size_t>(pc[2])];
        base[pc[1] + 1] = globals_[static_cast<size_t>(pc[2]) + 1];
        NEXT(3);
      }
      CASE(LOADGREF) {
        assignRef(R(1), globals_[static_cast<size_t>(pc[2])].p);
        NEXT(3);
      }
      CASE(STOREG) {
        globals_[static_cast<size_t>(pc[1])] = R(2);
        NEXT(3);
      }
      CASE(STOREG2) {
        globals_[static_cast<size_t>(pc[1])] = R(2);
        globals_[static_cast<size_t>(pc[1]) + 1] = base[pc[2] + 1];
        NEXT(3);
      }
      CASE(STOREGREF) {
        assignRef(globals_[static_cast<size_t>(pc[1])], R(2).p);
        NEXT(3);
      }
      CASE(ADDRG) {
        // The address points into the storage of the globals, so it holds as long as that storage
        // is not moved.
        R(1).ref = &globals_[static_cast<size_t>(pc[2])];
        NEXT(3);
      }
      CASE(ADDRR) {
        // An address within the current frame; it must not be used after the frame is left, as the
        // next call reuses these slots.
        R(1).ref = RP(2);
        NEXT(3);
      }
      CASE(LDP) {
        R(1) = R(2).ref[pc[3]];
        NEXT(4);
      }
      CASE(LDP2) {
        // The offset pc[3] counts slots. The pair is read completely before writing, since it may
        // overlap the target or the register that holds the address.
        Slot* s = R(2).ref + pc[3];
        Slot a = s[0], b = s[1];
        R(1) = a;
        base[pc[1] + 1] = b;
        NEXT(4);
      }
      CASE(LDPREF) {
        assignRef(R(1), R(2).ref[pc[3]].p);
        NEXT(4);
      }
      CASE(STP) {
        R(1).ref[pc[2]] = R(3);
        NEXT(4);
      }
      CASE(STP2) {
        Slot* d = R(1).ref + pc[2];
        d[0] = R(3);
        d[1] = base[pc[3] + 1];
        NEXT(4);
      }
      CASE(STPREF) {
        assignRef(R(1).ref[pc[2]], R(3).p);
        NEXT(4);
      }
      CASE(ADDP) {
        R(1).ref = R(2).ref + pc[3];
        NEXT(4);
      }
      CASE(COPYB) {
        copyBlock(R(1).ref, R(2).ref, layouts_[static_cast<size_t>(pc[3])]);
        NEXT(4);
      }
      CASE(COPYBI) {
        const Layout& l = layouts_[static_cast<size_t>(pc[3])];
        // Fills a block that holds nothing yet: the old contents are overwritten without release,
        // in contrast to COPYB, which goes through copyBlock. The added references make the copy a
        // second owner.
        Slot* d = R(1).ref;
        const Slot* s = R(2).ref;
        std::memmove(d, s, sizeof(Slot) * static_cast<size_t>(l.slots));
        for (std::int32_t r = 0; r < l.nruns; ++r)
          for (std::int32_t k = 0; k < l.runs[2 * r + 1]; ++k)
            addRef(d[l.runs[2 * r] + k].p);
        NEXT(4);
      }
      CASE(FINB) {
        finalizeBlock(R(1).ref, layouts_[static_cast<size_t>(pc[2])]);
        NEXT(3);
      }
      CASE(FINR) {
        // Finalizes a block lying in the frame itself, where FINB follows an address held in a
        // register.
        finalizeBlock(RP(1), layouts_[static_cast<size_t>(pc[2])]);
        NEXT(3);
      }
// The handler families, one line each: an integer or real result of an expression over the operands (BIN:
// three operands, UN: two), a comparison into a Boolean (operands read by RI, RD or RE), Double and Extended
// arithmetic whose result must fit its type (ARITH_F: the right operand by RD or KD, a constant).
#define RI(k) R(k).i
#define RD(k) R(k).d
#define RE(k) loadExt(RP(k))
#define KD(k) constSlots_[static_cast<size_t>(pc[k])].d
// An Integer wrapped to 32 bits, and an immediate operand widened to 64.
#define I32(x) static_cast<std::int32_t>(static_cast<std::uint32_t>(x))
// The immediate is sign-extended before it becomes unsigned: -1 turns into 2^64 - 1, and adding
// that to 5 wraps around to 4, as a subtraction of 1 should.
#define IMM(k) static_cast<std::uint64_t>(static_cast<std::int64_t>(pc[k]))
// The value expressions compute in unsigned arithmetic, where wrapping is defined, and convert
// afterwards. ADD_I32 on 2147483647 and 1 gives -2147483648 instead of undefined behaviour.
#define BIN(name, field, value) \
  CASE(name) {                  \
    R(1).field = value;         \
    NEXT(4);                    \
  }
#define UN(name, field, value) \
  CASE(name) {                 \
    R(1).field = value;        \
    NEXT(3);                   \
  }
#define CMP(name, get, rel)     \
  CASE(name) {                  \
    R(1).i = get(2) rel get(3); \
    NEXT(4);                    \
  }
// Both operands are read before the result is stored, since the target may be one of them and fits
// still needs their old values.
#define ARITH_F(name, right, op)           \
  CASE(name) {                             \
    const double a = R(2).d, b = right(3); \
    R(1).d = fits(a op b, a, b);           \
    NEXT(4);                               \
  }
// As ARITH_F, with the operands and the result moved by loadExt and storeExt, since an Extended
// does not fit the one-field access of RD.
#define ARITH_E(name, op)                                     \
  CASE(name) {                                                \
    const long double a = loadExt(RP(2)), b = loadExt(RP(3)); \
    storeExt(RP(1), fits(a op b, a, b));                      \
    NEXT(4);                                                  \
  }
      // ---- integers
      BIN(ADD_I32, i, I32(R(2).u + R(3).u))
      BIN(SUB_I32, i, I32(R(2).u - R(3).u))
      BIN(MUL_I32, i, I32(R(2).u * R(3).u))
      CASE(DIV_I32) {
        std::int64_t b = R(3).i;
        if (b == 0)
          vmFail(ErrorCode::ErDivideByZero);
        // Divides in 64 bits and cuts the quotient to 32. -2147483648 div -1 gives 2147483648
        // there and wraps to -2147483648, where a 32-bit division would trap on x86.
        R(1).i =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(R(2).i / b)));
        NEXT(4);
      }
      CASE(MOD_I32) {
        std::int64_t b = R(3).i;
        if (b == 0)
          vmFail(ErrorCode::ErDivideByZero);
        // C++ and Pascal agree on the sign of the remainder, which follows the dividend: -7 mod 3
        // is -1.
        R(1).i = R(2).i % b;
        NEXT(4);
      }
      BIN(ADDI_I32, i, I32(R(2).u + IMM(3)))
      UN(NEG_I32, i, static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(R(2).u)))
      BIN(ADD_U32, i, static_cast<std::uint32_t>(R(2).u + R(3).u))
      BIN(SUB_U32, i, static_cast<std::uint32_t>(R(2).u - R(3).u))
      BIN(MUL_U32, i, static_cast<std::uint32_t>(R(2).u * R(3).u))
      CASE(DIV_U32) {
        // The low 32 bits are taken before the zero test, so the value tested is the very one
        // divided by.
        auto b = static_cast<std::uint32_t>(R(3).u);
        if (b == 0)
          vmFail(ErrorCode::ErDivideByZero);
        R(1).i = static_cast<std::uint32_t>(R(2).u) / b;
        NEXT(4);
      }
      CASE(MOD_U32) {
        auto b = static_cast<std::uint32_t>(R(3).u);
        if (b == 0)
          vmFail(ErrorCode::ErDivideByZero);
        R(1).i = static_cast<std::uint32_t>(R(2).u) % b;
        NEXT(4);
      }
      BIN(MULI_I32, i, I32(R(2).u * IMM(3)))
      BIN(MULI_I64, u, R(2).u * IMM(3))
      BIN(ANDI, u, R(2).u & IMM(3))
      BIN(ORI, u, R(2).u | IMM(3))
      BIN(XORI, u, R(2).u ^ IMM(3))
      BIN(DIVI_I32, i, static_cast<std::int32_t>(R(2).i) / pc[3])
      BIN(MODI_I32, i, static_cast<std::int32_t>(R(2).i) % pc[3])
      BIN(DIVI_I64, i, R(2).i / pc[3])
      BIN(MODI_I64, i, R(2).i % pc[3])
      BIN(ADD_I64, u, R(2).u + R(3).u)
      BIN(SUB_I64, u, R(2).u - R(3).u)
      BIN(MUL_I64, u, R(2).u * R(3).u)
      CASE(DIV_I64) {
        std::int64_t a = R(2).i, b = R(3).i;
        if (b == 0)
          vmFail(ErrorCode::ErDivideByZero);
        // The lowest Int64 divided by -1 has no representable quotient and traps on x86. Negating
        // as unsigned gives the right answer for other dividends and wraps that one to itself.
        R(1).i = (b == -1) ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(a)) : a / b;
        NEXT(4);
      }
      CASE(MOD_I64) {
        std::int64_t a = R(2).i, b = R(3).i;
        if (b == 0)
          vmFail(ErrorCode::ErDivideByZero);
        // The remainder by -1 is 0 for each dividend, and stating it avoids the same trap as in
        // the division.
        R(1).i = (b == -1) ? 0 : a % b;
        NEXT(4);
      }
      BIN(ADDI_I64, u, R(2).u + IMM(3))
      UN(NEG_I64, u, 0 - R(2).u)
      BIN(AND, u, R(2).u & R(3).u)
      BIN(OR, u, R(2).u | R(3).u)
      BIN(XOR, u, R(2).u ^ R(3).u)
      UN(NOT, u, ~R(2).u)
      UN(NOTB, i, R(2).i == 0)
      BIN(SHL_I32, i, I32(static_cast<std::uint32_t>(R(2).u) << (R(3).u & 31)))
      BIN(SHR_I32, i, I32(static_cast<std::uint32_t>(R(2).u) >> (R(3).u & 31)))
      BIN(SHL_I64, u, R(2).u << (R(3).u & 63))
      BIN(SHR_I64, u, R(2).u >> (R(3).u & 63))
      // A Cardinal register holds its value zero-extended, so the result must not be sign-extended.
      BIN(SHL_U32, i, static_cast<std::uint32_t>(static_cast<std::uint32_t>(R(2).u) << (R(3).u & 31)))
      BIN(SHR_U32, i, static_cast<std::uint32_t>(static_cast<std::uint32_t>(R(2).u) >> (R(3).u & 31)))
      UN(TRUNC_S8, i, static_cast<std::int8_t>(R(2).u))
      UN(TRUNC_U8, i, static_cast<std::uint8_t>(R(2).u))
      UN(TRUNC_S16, i, static_cast<std::int16_t>(R(2).u))
      UN(TRUNC_U16, i, static_cast<std::uint16_t>(R(2).u))
      UN(TRUNC_S32, i, static_cast<std::int32_t>(R(2).u))
      UN(TRUNC_U32, i, static_cast<std::uint32_t>(R(2).u))
      UN(TOBOOL, i, R(2).i != 0)
      CMP(EQ_I, RI, ==)
      CMP(NE_I, RI, !=)
      CMP(LT_I, RI, <)
      CMP(LE_I, RI, <=)
      CMP(GT_I, RI, >)
      CMP(GE_I, RI, >=)
#define CJ(name, cond) \
  CASE(name) {         \
    if (cond) {        \
      JUMPTO(pc[3]);   \
      DISPATCH();      \
    }                  \
    NEXT(4);           \
  }
      CJ(JEQ_I, R(1).i == R(2).i)
      CJ(JNE_I, R(1).i != R(2).i)
      CJ(JLT_I, R(1).i < R(2).i)
      CJ(JLE_I, R(1).i <= R(2).i)
      CJ(JGT_I, R(1).i > R(2).i)
      CJ(JGE_I, R(1).i >= R(2).i)
      CJ(JEQ_II, R(1).i == pc[2])
      CJ(JNE_II, R(1).i != pc[2])
      CJ(JLT_II, R(1).i < pc[2])
      CJ(JLE_II, R(1).i <= pc[2])
      CJ(JGT_II, R(1).i > pc[2])
      CJ(JGE_II, R(1).i >= pc[2])
#undef CJ
      CASE(FORUP) {
        // The loop end compares before it steps, so the counter does not pass the bound and may
        // run up to the highest value of its type. From 1 to 3 the body sees 1, 2, 3 and the
        // counter stays at 3. Since the test is for equality, the loop must not be entered with
        // the counter already beyond the bound.
        if (R(1).i != R(2).i) {
          ++R(1).i;
          JUMPTO(pc[3]);
          DISPATCH();
        }
        NEXT(4);
      }
      CASE(FORUPI) {
        if (R(1).i != pc[2]) {
          ++R(1).i;
          JUMPTO(pc[3]);
          DISPATCH();
        }
        NEXT(4);
      }
      CASE(FORDN) {
        // The downward form of FORUP, with the same precondition: the counter must start at the
        // bound or above it.
        if (R(1).i != R(2).i) {
          --R(1).i;
          JUMPTO(pc[3]);
          DISPATCH();
        }
        NEXT(4);
      }
      CASE(FORDNI) {
        if (R(1).i != pc[2]) {
          --R(1).i;
          JUMPTO(pc[3]);
          DISPATCH();
        }
        NEXT(4);
      }
      CASE(JMP) {
        JUMPTO(pc[1]);
        DISPATCH();
      }
      CASE(JMPBACK) {
        JUMPTO(pc[1]);
        DISPATCH();
      }
      CASE(JT) {
        if (R(1).i) {
          JUMPTO(pc[2]);
          DISPATCH();
        }
        NEXT(3);
      }
      CASE(JF) {
        if (!R(1).i) {
          JUMPTO(pc[2]);
          DISPATCH();
        }
        NEXT(3);
      }
      // ---- Double
      ARITH_F(ADD_F, RD, +)
      ARITH_F(SUB_F, RD, -)
      ARITH_F(MUL_F, RD, *)
      CASE(DIV_F) {
        const double a = R(2).d, b = R(3).d;
        // The order of the tests names the error: 0 / 0 is a math error, 1 / 0 a division by zero.
        // An infinite dividend over zero is also reported as a division by zero.
        if (b == 0)
          vmFail(a == 0 || std::isnan(a) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        R(1).d = fits(a / b, a, b);
        NEXT(4);
      }
      UN(NEG_F, d, -R(2).d)
      ARITH_F(ADDK_F, KD, +)
      ARITH_F(SUBK_F, KD, -)
      ARITH_F(MULK_F, KD, *)
      // The fused forms test their result once; an infinity or NaN there replays the two steps.
      CASE(MULADDK_F) {
        // The value and the constants go to productSumFits in its own order, addend first: c + a *
        // k.
        const double a = R(2).d, k = constSlots_[static_cast<size_t>(pc[3])].d,
                     c = constSlots_[static_cast<size_t>(pc[4])].d;
        const double r = a * k + c;
        if (__builtin_expect(notFinite(r), 0))
          productSumFits(c, a, k);
        R(1).d = r;
        NEXT(5);
      }
      CASE(ADDMULK_F) {
        const double a = R(2).d, y = R(3).d, k = constSlots_[static_cast<size_t>(pc[4])].d;
        const double r = a + y * k;
        if (__builtin_expect(notFinite(r), 0))
          productSumFits(a, y, k);
        R(1).d = r;
        NEXT(5);
      }
      CASE(ADDMUL_F) {
        const double a = R(2).d, y = R(3).d, z = R(4).d;
        const double r = a + y * z;
        if (__builtin_expect(notFinite(r), 0))
          productSumFits(a, y, z);
        R(1).d = r;
        NEXT(5);
      }
      CASE(DIVK_F) {
        const double a = R(2).d, b = constSlots_[static_cast<size_t>(pc[3])].d;
        if (b == 0)
          vmFail(a == 0 || std::isnan(a) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        R(1).d = fits(a / b, a, b);
        NEXT(4);
      }
      CMP(EQ_F, RD, ==)
      CMP(NE_F, RD, !=)
      CMP(LT_F, RD, <)
      CMP(LE_F, RD, <=)
      CMP(GT_F, RD, >)
      CMP(GE_F, RD, >=)
      UN(ABS_F, d, std::fabs(R(2).d))
      CASE(SQRT_F) {
        double v = R(2).d;
        // A negative zero and a NaN pass this test, and sqrt returns them unchanged.
        if (v < 0)
          vmFail(ErrorCode::ErMathError);
        R(1).d = std::sqrt(v);
        NEXT(3);
      }
      UN(SIN_F, d, std::sin(R(2).d))
      UN(COS_F, d, std::cos(R(2).d))
      CASE(SQRT_E) {
        long double v = loadExt(RP(2));
        if (v < 0)
          vmFail(ErrorCode::ErMathError);
        storeExt(RP(1), std::sqrt(v));
        NEXT(3);
      }
      CASE(SIN_E) {
        storeExt(RP(1), extSinCos(loadExt(RP(2)), false));
        NEXT(3);
      }
      CASE(COS_E) {
        storeExt(RP(1), extSinCos(loadExt(RP(2)), true));
        NEXT(3);
      }
      // ---- Extended
      ARITH_E(ADD_E, +)
      ARITH_E(SUB_E, -)
      ARITH_E(MUL_E, *)
      CASE(DIV_E) {
        long double a = loadExt(RP(2)), b = loadExt(RP(3));
        if (b == 0)
          vmFail(a == 0 || std::isnan(a) ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        storeExt(RP(1), fits(a / b, a, b));
        NEXT(4);
      }
      CASE(NEG_E) {
        storeExt(RP(1), -loadExt(RP(2)));
        NEXT(3);
      }
      CMP(EQ_E, RE, ==)
      CMP(NE_E, RE, !=)
      CMP(LT_E, RE, <)
      CMP(LE_E, RE, <=)
      CMP(GT_E, RE, >)
      CMP(GE_E, RE, >=)
      CASE(ABS_E) {
        storeExt(RP(1), std::fabs(loadExt(RP(2))));
        NEXT(3);
      }
// Operand and result forms of the fused Extended arithmetic (letters as in opcodes.def).
#define XE(k) loadExt(RP(k))
#define XF(k) static_cast<long double>(R(k).d)
#define XK(k) loadExt(&constSlots_[static_cast<size_t>(pc[k])])
// The result fits its type or raises: an Extended one (fits), a Double rounded from it (STORE_ROUNDED).
// STORE_ROUNDED stores first and tests the Double it stored: a test of the Extended value before the store
// kept it in memory on every turn. A Double too large puts back what the register held (an operand, when
// it is one) and reads the operands again: an infinity among them is no overflow.
#define STORE_ROUNDED(value, operandsFinite)        \
  {                                                 \
    const double old_ = R(1).d;                     \
    R(1).d = static_cast<double>(value);            \
    if (__builtin_expect(infiniteBits(&R(1)), 0)) { \
      R(1).d = old_;                                \
      if (operandsFinite)                           \
        floatOverflow();                            \
      R(1).d = static_cast<double>(value);          \
    }                                               \
  }
// Operands are named once each in x and y, so they are loaded a single time and remain available
// to fits after the target, possibly one of them, is due to change.
#define EXT_E(a, b, f)                    \
  {                                       \
    const long double x = a, y = b;       \
    storeExt(RP(1), fits(f(x, y), x, y)); \
    NEXT(4);                              \
  }
// A Double and a constant within 2^-15000..2^15000 (the compiler gives this form no other) give an Extended
// result that cannot overflow: nothing to test.
#define EXT_E_BOUNDED(a, b, f) \
  {                            \
    storeExt(RP(1), f(a, b));  \
    NEXT(4);                   \
  }
// The operand expressions stay unevaluated text here: STORE_ROUNDED expands them again after it
// has put the old register value back, which a copy kept in locals would make needless but slower.
#define EXT_F(a, b, f)                                            \
  {                                                               \
    STORE_ROUNDED(f(a, b), std::isfinite(a) && std::isfinite(b)); \
    NEXT(4);                                                      \
  }
// The three letters are left operand, right operand and result: E an Extended register, F a Double
// register, K a constant. SUB_FKE is thus a Double minus a constant, giving an Extended.
#define EXT_FORMS(name, f)                         \
  CASE(name##_EKE) EXT_E(XE(2), XK(3), f);         \
  CASE(name##_FKE) EXT_E_BOUNDED(XF(2), XK(3), f); \
  CASE(name##_FEE) EXT_E(XF(2), XE(3), f);         \
  CASE(name##_EFE) EXT_E(XE(2), XF(3), f);         \
  CASE(name##_EEF) EXT_F(XE(2), XE(3), f);         \
  CASE(name##_EKF) EXT_F(XE(2), XK(3), f);         \
  CASE(name##_FKF) EXT_F(XF(2), XK(3), f);         \
  CASE(name##_FEF) EXT_F(XF(2), XE(3), f);         \
  CASE(name##_EFF) EXT_F(XE(2), XF(3), f);
      EXT_FORMS(ADD, extAdd)
      EXT_FORMS(SUB, extSub)
      EXT_FORMS(MUL, extMul)
      EXT_FORMS(DIV, extDiv)
#undef EXT_FORMS
#undef EXT_F
#undef EXT_E_BOUNDED
#undef EXT_E
#undef XK
#undef XF
#undef XE
#undef ARITH_E
#undef ARITH_F
#undef CMP
#undef UN
#undef BIN
#undef IMM
#undef I32
#undef KD
#undef RE
#undef RD
#undef RI
// x * k1 + k2 and x * k1 + y * k2 of Doubles and constants within 2^-15000..2^15000 (the compiler fuses no
// others): no Extended step can overflow, only the rounding to a Double, and it did where the Extended value
// is finite.
#define MULADDK_VALUE (static_cast<long double>(R(2).d) * loadExt(k + pc[3]) + loadExt(k + pc[4]))
#define MUL2ADDK_VALUE                                     \
  (static_cast<long double>(R(2).d) * loadExt(k + pc[3]) + \
   static_cast<long double>(R(4).d) * loadExt(k + pc[5]))
      CASE(MULADDK_FE) {
        // The value macros refer to this local by the name k, so it must be declared before they
        // are used.
        const Slot* k = constSlots_.data();
        storeExt(RP(1), MULADDK_VALUE);
        NEXT(5);
      }
      CASE(MULADDK_FF) {
        const Slot* k = constSlots_.data();
        // The second argument is the same expression again, evaluated after the old register value
        // is back: finite there but infinite as a Double means the rounding overflowed.
        STORE_ROUNDED(MULADDK_VALUE, std::isfinite(MULADDK_VALUE));
        NEXT(5);
      }
      CASE(MUL2ADDK_FE) {
        const Slot* k = constSlots_.data();
        // Operands are x in register pc[2] with its constant pc[3], then y in register pc[4] with
        // its constant pc[5].
        storeExt(RP(1), MUL2ADDK_VALUE);
        NEXT(6);
      }
      CASE(MUL2ADDK_FF) {
        const Slot* k = constSlots_.data();
        STORE_ROUNDED(MUL2ADDK_VALUE, std::isfinite(MUL2ADDK_VALUE));
        NEXT(6);
      }
#undef MUL2ADDK_VALUE
#undef MULADDK_VALUE
#undef STORE_ROUNDED
      CASE(DIV_IF) {
        // The / of Pascal on integers gives a real: 7 / 2 is 3.5. The quotient of two converted
        // Int64 values cannot overflow a Double, so there is no test of the result; beyond 2^53
        // the conversion itself may round.
        double a = static_cast<double>(R(2).i), b = static_cast<double>(R(3).i);
        if (b == 0)
          vmFail(a == 0 ? ErrorCode::ErMathError : ErrorCode::ErDivideByZero);
        R(1).d = a / b;
        NEXT(4);
      }
      CASE(I2F) {
        R(1).d = static_cast<double>(R(2).i);
        NEXT(3);
      }
      CASE(I2E) {
        storeExt(RP(1), static_cast<long double>(R(2).i));
        NEXT(3);
      }
      CASE(F2E) {
        storeExt(RP(1), static_cast<long double>(R(2).d));
        NEXT(3);
      }
      CASE(E2F) {
        const long double v = loadExt(RP(2));
        // The Extended is finite up to about 1e4932, a Double up to about 1.8e308: 1e400 raises,
        // while an Extended infinity passes as an infinity.
        R(1).d = fits(static_cast<double>(v), v);
        NEXT(3);
      }
      CASE(S2F) {
        R(1).d = static_cast<double>(R(2).f);
        NEXT(3);
      }
      CASE(F2S) {
        const double v = R(2).d;
        const float f = fits(static_cast<float>(v), v);
        // A Single fills half of the slot, so the slot is zeroed first to leave no remains of the
        // old value in the other half. The conversion is finished by then, because source and
        // target may be the same register.
        R(1).u = 0;
        R(1).f = f;
        NEXT(3);
      }
      CASE(E2S) {
        const long double v = loadExt(RP(2));
        const float f = fits(static_cast<float>(v), v);
        R(1).u = 0;
        R(1).f = f;
        NEXT(3);
      }
      CASE(C2E) {
        // Currency is an integer counting ten-thousandths: 12345 stands for 1.2345.
        storeExt(RP(1), static_cast<long double>(R(2).i) / 10000);
        NEXT(3);
      }
      CASE(E2C) {
        if (!CurrencyUnits(loadExt(RP(2)), R(1).i))
          vmFail(ErrorCode::ErMathError);
        NEXT(3);
      }
      CASE(F2C) {  // a Double (Single: pc[3] = 1) scales in its own precision: 0.00005 gives 0.5, rounded to
                   // even
        const double v = std::nearbyint(pc[3] ? static_cast<double>(R(2).f * 10000.0f) : R(2).d * 10000);
        // The limit is tested on the rounded, scaled value, since scaling by 10000 can leave the
        // range of Int64 even when the amount itself lies within it.
        if (!FitsInt64(v))
          vmFail(ErrorCode::ErMathError);
        R(1).i = static_cast<std::int64_t>(v);
        NEXT(4);
      }
      // ---- strings
      CASE(CONCAT) {
        opConcat(base, pc);
        NEXT(4);
      }
      CASE(CONCATA) {
        opConcatA(base, pc);
        NEXT(4);
      }
      CASE(APPEND) {
        // Equal pointers mean the text is appended to itself and must be copied first. Two empty
        // strings are both null and need no copy.
        if (R(1).p == R(2).p && R(2).p)
          opAppendSelf(base, pc);
        else
          appendStr16(R(1), str16(R(2)));
        NEXT(3);
      }
      CASE(APPENDA) {
        if (R(1).p == R(2).p && R(2).p)
          opAppendSelfA(base, pc);
        else
          appendStr8(R(1), str8(R(2)));
        NEXT(3);
      }
      CASE(APPENDG) {
        Slot& g = globals_[static_cast<size_t>(pc[1])];
        if (g.p == R(2).p && g.p) {
          // The copy has a destructor, so its block is closed before NEXT jumps away.
          std::u16string copy(str16(R(2)));
          appendStr16(g, copy);
        } else {
          appendStr16(g, str16(R(2)));
        }
        NEXT(3);
      }
      // Advances over three words, its own opcode and two more, which are not executed.
      CASE(SKIP2) NEXT(3);
      CASE(CMPS) {
        // Compares by UTF-16 unit values, without regard to language or case: 'Z' comes before
        // 'a'. pc[4] selects the relation: 0 to 5 are =, <>, <, <=, > and >=.
        int c = str16(R(2)).compare(str16(R(3)));
        int rel = pc[4];
        R(1).i = rel == 0   ? c == 0
                 : rel == 1 ? c != 0
                 : rel == 2 ? c < 0
                 : rel == 3 ? c <= 0
                 : rel == 4 ? c > 0
                            : c >= 0;
        NEXT(5);
      }
      CASE(CMPA) {
        // Bytes compare as unsigned values, so a byte of 200 sorts after 'z'. The relation codes
        // are those of CMPS.
        int c = str8(R(2)).compare(str8(R(3)));
        int rel = pc[4];
        R(1).i = rel == 0   ? c == 0
                 : rel == 1 ? c != 0
                 : rel == 2 ? c < 0
                 : rel == 3 ? c <= 0
                 : rel == 4 ? c > 0
                            : c >= 0;
        NEXT(5);
      }
      CASE(CH2S) {
        opCh2S(base, pc);
        NEXT(3);
      }
      CASE(CH2A) {
        opCh2A(base, pc);
        NEXT(3);
      }
      CASE(S2A) {
        opS2A(base, pc);
        NEXT(3);
      }
      CASE(A2S) {
        opA2S(base, pc);
        NEXT(3);
      }
      CASE(SCHR) {
        std::u16string_view s = str16(R(2));
        std::int64_t i = R(3).i;
        // String indexes start at 1. An empty string has length 0, so each index fails on it.
        if (i < 1 || i > static_cast<std::int64_t>(s.size()))
          vmFail(ErrorCode::ErOutOfRange);
        R(1).i = s[static_cast<size_t>(i - 1)];
        NEXT(4);
      }
      CASE(ACHR) {
        std::string_view s = str8(R(2));
        std::int64_t i = R(3).i;
        if (i < 1 || i > static_cast<std::int64_t>(s.size()))
          vmFail(ErrorCode::ErOutOfRange);
        // Going through unsigned char keeps the character code positive: byte 200 loads as 200 and
        // not as -56.
        R(1).i = static_cast<unsigned char>(s[static_cast<size_t>(i - 1)]);
        NEXT(4);
      }
      CASE(SSETC) {
        Slot* sp = R(1).ref;
        std::int64_t i = R(2).i;
        std::int64_t len = sp->p ? static_cast<Str16*>(sp->p)->len : 0;
        // The index is tested against the old length first. A null string has length 0 and fails
        // here, so uniqueStr16 receives a string with data.
        if (i < 1 || i > len)
          vmFail(ErrorCode::ErOutOfRange);
        // The write must go to the string uniqueStr16 returns, not to the one read above, as other
        // variables may share that one.
        uniqueStr16(*sp)->data[i - 1] = static_cast<char16_t>(R(3).u);
        NEXT(4);
      }
      CASE(ASETC) {
        Slot* sp = R(1).ref;
        std::int64_t i = R(2).i;
        std::int64_t len = sp->p ? static_cast<Str8*>(sp->p)->len : 0;
        if (i < 1 || i > len)
          vmFail(ErrorCode::ErOutOfRange);
        uniqueStr8(*sp)->data[i - 1] = static_cast<char>(R(3).u);
        NEXT(4);
      }
      CASE(LEN_S) {
        // The empty string is a null pointer, so its length must not be read from the object.
        R(1).i = R(2).p ? static_cast<Str16*>(R(2).p)->len : 0;
        NEXT(3);
      }
      CASE(LEN_A) {
        R(1).i = R(2).p ? static_cast<Str8*>(R(2).p)->len : 0;
        NEXT(3);
      }
      // A negative string length empties the string, as Pascal's SetLength does (scripts trim with it).
      CASE(SETLEN_S) {
        setLengthStr16(*R(1).ref, checkedLength(std::max<std::int64_t>(R(2).i, 0), kMaxStringLength));
        NEXT(3);
      }
      CASE(SETLEN_A) {
        setLengthStr8(*R(1).ref, checkedLength(std::max<std::int64_t>(R(2).i, 0), kMaxStringLength));
        NEXT(3);
      }
      CASE(SHORTEN_S) {
        opShortenS(base, pc);
        NEXT(4);
      }
      CASE(STRFN_S) {
        opStrFn<char16_t>(base, pc, kGet16, kSet16);
        NEXT(5);
      }
      CASE(STRFN_A) {
        opStrFn<char>(base, pc, kGet8, kSet8);
        NEXT(5);
      }
      CASE(STRED_S) {
        opStrEdit<char16_t>(base, pc, kGet16, kSet16);
        NEXT(5);
      }
      CASE(STRED_A) {
        opStrEdit<char>(base, pc, kGet8, kSet8);
        NEXT(5);
      }
      // ---- arrays
      CASE(LEN_D) {
        R(1).i = arrayLength(R(2));
        NEXT(3);
      }
      CASE(SETLEN_D) {
        // The limit is on slots, 2^25 in a block: with 4 slots an element that leaves 8388608
        // elements. The maximum with 1 keeps the division from having a zero divisor.
        const std::int32_t n = checkedLength(R(2).i, (1 << 25) / std::max<std::int64_t>(pc[3], 1));
        setLengthArray(*R(1).ref, n, pc[3], &layouts_[static_cast<size_t>(pc[4])]);
        NEXT(5);
      }
      CASE(NEWARR) {
        std::int64_t n = R(2).i;
        // The new array is made before the old one is released; if the allocation throws, the
        // register still holds its old value.
        DynArray* a = newArray(static_cast<std::int32_t>(n), pc[3], &layouts_[static_cast<size_t>(pc[4])]);
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(5);
      }
      CASE(SA2DA) {
        // A static array becomes a dynamic one by copying pc[3] elements of pc[4] slots, so later
        // changes to either are not seen in the other.
        DynArray* a = arrayCopyOf(R(2).ref, pc[3], pc[4], layouts_[static_cast<size_t>(pc[5])]);
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(6);
      }
      CASE(SA2OA) {
        // Passes a static array as a view of its elements where they lie, without copying. The
        // view must therefore not outlive the storage it looks at; OA2DA makes an array that may.
        DynArray* a = newArrayView(R(2).ref, pc[3], pc[4], &layouts_[static_cast<size_t>(pc[5])]);
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(6);
      }
      CASE(OA2DA) {
        DynArray* a = ownedArray(static_cast<DynArray*>(R(2).p));
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(3);
      }
      CASE(COPY_D) {
        const std::int64_t len = arrayLength(R(2));
        std::int64_t from = R(3).i, n = base[pc[3] + 1].i;
        // A negative start uses up part of the count, as if the missing elements were there: from
        // -1 with count 3 copies elements 0 and 1.
        if (from < 0) {
          n += from;
          from = 0;
        }
        // Limits the count to what is left after the start: in an array of 5, from 4 with count 10
        // copies one element. A start beyond the end gives 0 and with it the null array.
        n = std::clamp<std::int64_t>(n, 0, std::max<std::int64_t>(len - from, 0));
        DynArray* a =
            n ? arrayCopyOf(arrayData(static_cast<DynArray*>(R(2).p)) + from * pc[4],
                            static_cast<std::int32_t>(n), pc[4], layouts_[static_cast<size_t>(pc[5])])
              : nullptr;
        void* old = R(1).p;
        R(1).p = a;
        release(old);
        NEXT(6);
      }
      CASE(DIDX) {
        R(1).ref = dynElem(static_cast<DynArray*>(R(2).p), R(3).i, pc[4]);
        NEXT(6);
      }
      CASE(DIDXP) {
        auto* a = static_cast<DynArray*>(R(2).p);
        R(1).ref = dynElem(a, R(3).i, pc[4]);
        // Register pc[5] holds the array for as long as the element's address is in use; otherwise
        // assigning to the array variable in between could free the element under it.
        assignRef(R(5), a);
        NEXT(6);
      }
      CASE(DLOAD) {
        // Elements of one slot without reference counting are loaded and stored directly, which
        // spares the address step of DIDX.
        R(1) = *dynElem(static_cast<DynArray*>(R(2).p), R(3).i, 1);
        NEXT(4);
      }
      CASE(DSTORE) {
        *dynElem(static_cast<DynArray*>(R(1).p), R(2).i, 1) = R(3);
        NEXT(4);
      }
      CASE(OIDX) {
        // The O forms take an array that may be a view and so go through arrayElem; apart from
        // that they match the D forms.
        R(1).ref = arrayElem(static_cast<DynArray*>(R(2).p), R(3).i, pc[4]);
        NEXT(6);
      }
      CASE(OIDXP) {
        auto* a = static_cast<DynArray*>(R(2).p);
        R(1).ref = arrayElem(a, R(3).i, pc[4]);
        assignRef(R(5), a);
        NEXT(6);
      }
      CASE(OLOAD) {
        R(1) = *arrayElem(static_cast<DynArray*>(R(2).p), R(3).i, 1);
        NEXT(4);
      }
      CASE(OSTORE) {
        *arrayElem(static_cast<DynArray*>(R(1).p), R(2).i, 1) = R(3);
        NEXT(4);
      }
      CASE(SIDX) {
        const Slot* k = &constSlots_[static_cast<size_t>(pc[4])];
        // Three constants describe the array: low bound, number of elements and slots per element.
        // For array[5..9] with 2 slots each they are 5, 5, 2, so index 7 lies 4 slots from the
        // start. Index 4 gives -1, which as unsigned fails the test.
        std::int64_t i = R(3).i - k[0].i;
        if (static_cast<std::uint64_t>(i) >= k[1].u)
          vmFail(ErrorCode::ErOutOfRange);
        R(1).ref = R(2).ref + i * k[2].i;
        NEXT(5);
      }
      // ---- sets
      CASE(SET_UNI) {
        // A set is a bit field of 64 members a slot, and pc[4] is its number of slots. The slots
        // are worked one by one, so the target may be one of the operands.
        for (std::int32_t k = 0; k < pc[4]; ++k)
          base[pc[1] + k].u = base[pc[2] + k].u | base[pc[3] + k].u;
        NEXT(5);
      }
      CASE(SET_DIF) {
        for (std::int32_t k = 0; k < pc[4]; ++k)
          base[pc[1] + k].u = base[pc[2] + k].u & ~base[pc[3] + k].u;
        NEXT(5);
      }
      CASE(SET_INT) {
        for (std::int32_t k = 0; k < pc[4]; ++k)
          base[pc[1] + k].u = base[pc[2] + k].u & base[pc[3] + k].u;
        NEXT(5);
      }
      CASE(SET_EQ) {
        // The answer is gathered in a local: register pc[1] may lie within one of the sets still
        // being read.
        bool eq = true;
        for (std::int32_t k = 0; k < pc[4]; ++k)
          eq = eq && base[pc[2] + k].u == base[pc[3] + k].u;
        R(1).i = eq;
        NEXT(5);
      }
      CASE(SET_LE) {
        // Set inclusion: the left set is contained in the right when no slot has a bit that the
        // right one lacks.
        bool le = true;
        for (std::int32_t k = 0; k < pc[4]; ++k)
          le = le && (base[pc[2] + k].u & ~base[pc[3] + k].u) == 0;
        R(1).i = le;
        NEXT(5);
      }
      CASE(SET_IN) {
        std::int64_t v = R(2).i;
        // Member 70 is bit 6 of slot 1. The range is tested first, so a value the set cannot hold
        // is simply not in it and no slot outside the set is read.
        R(1).i = v >= 0 && v < 64 * pc[4] && ((base[pc[3] + (v >> 6)].u >> (v & 63)) & 1);
        NEXT(5);
      }
      CASE(SET_INCL) {
        std::int64_t v = R(2).i;
        // A value outside the set's range is ignored rather than raised, in line with SET_IN,
        // which answers False for it.
        if (v >= 0 && v < 64 * pc[3])
          base[pc[1] + (v >> 6)].u |= 1ull << (v & 63);
        NEXT(4);
      }
      CASE(SET_EXCL) {
        std::int64_t v = R(2).i;
        if (v >= 0 && v < 64 * pc[3])
          base[pc[1] + (v >> 6)].u &= ~(1ull << (v & 63));
        NEXT(4);
      }
      CASE(SET_RANGE) {
        // Adds lo..hi to the bits already there, so several ranges can build up one set. The ends
        // are cut to what the set can hold, and a range with lo above hi adds nothing.
        std::int64_t lo = R(2).i, hi = R(3).i;
        if (lo < 0)
          lo = 0;
        if (hi >= 64 * pc[4])
          hi = 64 * pc[4] - 1;
        for (std::int64_t v = lo; v <= hi; ++v)
          base[pc[1] + (v >> 6)].u |= 1ull << (v & 63);
        NEXT(5);
      }
      CASE(SET_CLR) {
        for (std::int32_t k = 0; k < pc[2]; ++k)
          base[pc[1] + k].u = 0;
        NEXT(3);
      }
      // ---- variants
      CASE(V_FROMI) {
        // The value goes into a fresh box, leaving one that other variants may share unchanged.
        VariantBox* v = newVariant(VarType::Int);
        v->i = R(2).i;
        v->intBits = static_cast<std::uint8_t>(pc[3]);
        setVariant(R(1), v);
        NEXT(4);
      }
      CASE(V_FROME) {
        VariantBox* v = newVariant(VarType::Float);
        v->e = loadExt(RP(2));
        setVariant(R(1), v);
        NEXT(3);
      }
      CASE(V_FROMB) {
        VariantBox* v = newVariant(VarType::Bool);
        v->b = R(2).i != 0;
        setVariant(R(1), v);
        NEXT(3);
      }
      CASE(V_FROMS) {
        VariantBox* v = newVariant(VarType::Str);
        v->s = static_cast<Str16*>(R(2).p);
        // The box becomes an owner of the string beside the register, so it needs a reference of
        // its own.
        addRef(v->s);
        setVariant(R(1), v);
        NEXT(3);
      }
      CASE(V_TOI) {
        R(1).i = variantToInt(static_cast<VariantBox*>(R(2).p));
        NEXT(3);
      }
      CASE(V_TOE) {
        storeExt(RP(1), variantToExt(static_cast<VariantBox*>(R(2).p)));
        NEXT(3);
      }
      CASE(V_TOB) {
        R(1).i = variantToBool(static_cast<VariantBox*>(R(2).p));
        NEXT(3);
      }
      CASE(V_TOS) {
        opVToS(base, pc);
        NEXT(3);
      }
      CASE(V_NULL) {
        setVariant(R(1), newVariant(VarType::Null));
        NEXT(3);
      }
      CASE(V_OP) {
        // pc[4] chooses the operation: 0 to 3 are +, -, * and /, 4 to 11 are div, mod, shl, shr,
        // and, or, xor and not, and 100 plus a relation code of CMPS compares. Either operand may
        // be a null pointer.
        auto* x = static_cast<VariantBox*>(R(2).p);
        auto* y = static_cast<VariantBox*>(R(3).p);
        int op = pc[4];
        bool xs = x && x->vt == VarType::Str, ys = y && y->vt == VarType::Str;
        // A text beside a number is read as a number, as Delphi's variants do: 5 + '7' is 12 and 10 > '9'
        // holds; beside a Boolean it is added as a number and compared as a text ('True'). Only two texts
        // are joined.
        const auto isNumber = [](const VariantBox* v) {
          return v && (v->vt == VarType::Int || v->vt == VarType::Float);
        };
        const auto isBool = [](const VariantBox* v) { return v && v->vt == VarType::Bool; };
        const bool textAndNumber = (xs && isNumber(y)) || (ys && isNumber(x));
        const bool textAndBool = (xs && isBool(y)) || (ys && isBool(x));
        if (op >= 100) {
          // Two texts compare by unit values, a text beside something other than a number compares
          // as text, and the rest as Extended. So '10' < '9' holds between two texts, but 10 > '9'
          // with a number.
          int rel = op - 100, c;
          if (xs && ys)
            c = view(x->s).compare(view(y->s));
          else if ((xs || ys) && !textAndNumber)
            c = variantToStr(x).compare(variantToStr(y));
          else {
            long double a = variantToExt(x), b = variantToExt(y);
            c = a < b ? -1 : a > b ? 1 : 0;
          }
          R(1).i = rel == 0   ? c == 0
                   : rel == 1 ? c != 0
                   : rel == 2 ? c < 0
                   : rel == 3 ? c <= 0
                   : rel == 4 ? c > 0
                              : c >= 0;
          NEXT(5);
        }
        VariantBox* r;
        if (op == 11) {
          // A number is inverted bit by bit after conversion to an integer: not 5 is -6. Other
          // operands are negated as Booleans.
          if (x && (x->vt == VarType::Int || x->vt == VarType::Float)) {
            r = newVariant(VarType::Int);
            r->i = ~variantToInt(x);
          } else {
            r = newVariant(VarType::Bool);
            r->b = !(x && x->vt == VarType::Str
                         ? (str16(Slot{.p = x->s}) == u"True" || str16(Slot{.p = x->s}) == u"true")
                         : variantToInt(x) != 0);
          }
        } else if (op >= 8 && isBool(x) && isBool(y)) {
          // Two Booleans stay Boolean. With a number on either side the branch below works on
          // integers, where True is -1: True and 6 gives 6.
          r = newVariant(VarType::Bool);
          r->b = op == 8 ? (x->b && y->b) : op == 9 ? (x->b || y->b) : (x->b != y->b);
        } else if (op >= 4) {
          // div, mod, shl, shr, and, or, xor: on the integers the values convert to; values that fit 32 bits
          // are shifted as an Integer is.
          std::int64_t a = variantToInt(x), b = variantToInt(y);
          const auto ua = static_cast<std::uint64_t>(a);
          // The operands' values, not their declared types, decide the width of a shift: 1 shl 31
          // gives -2147483648, and -1 shr 28 gives 15, as in 32 bits.
          const bool narrow = a >= INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX;
          std::int64_t v;
          if ((op == 4 || op == 5) && b == 0)
            vmFail(ErrorCode::ErDivideByZero);
          switch (op) {
            case 4:
              // As in DIV_I64, the divisor -1 is handled apart because the lowest Int64 would
              // trap.
              v = b == -1 ? static_cast<std::int64_t>(0 - ua) : a / b;
              break;
            case 5:
              v = b == -1 ? 0 : a % b;
              break;
            case 6:
              v = narrow ? static_cast<std::int32_t>(static_cast<std::uint32_t>(a) << (b & 31))
                         : static_cast<std::int64_t>(ua << (b & 63));
              break;
            case 7:
              v = narrow ? static_cast<std::int64_t>(static_cast<std::uint32_t>(a) >> (b & 31))
                         : static_cast<std::int64_t>(ua >> (b & 63));
              break;
            case 8:
              v = a & b;
              break;
            case 9:
              v = a | b;
              break;
            default:
              v = a ^ b;
              break;
          }
          r = newVariant(VarType::Int);
          r->i = v;
        } else if (op == 0 && (xs || ys) && !textAndNumber && !textAndBool) {
          // Reached when both are texts, or a text meets a null pointer or Null. A null pointer
          // adds the empty text, while Null raises in variantToStr.
          r = newVariant(VarType::Str);
          r->s = makeStr16(variantToStr(x) + variantToStr(y));
        } else if (op != 3 && (!x || x->vt == VarType::Int || x->vt == VarType::Bool) &&
                   (!y || y->vt == VarType::Int || y->vt == VarType::Bool)) {
          // Integers, Booleans and unset variants add, subtract and multiply as integers that wrap
          // at 64 bits: True + 1 is 0. Division with / goes on to the real branch.
          auto a = static_cast<std::uint64_t>(variantToInt(x)),
               b = static_cast<std::uint64_t>(variantToInt(y));
          r = newVariant(VarType::Int);
          r->i = static_cast<std::int64_t>(op == 0 ? a + b : op == 1 ? a - b : a * b);
        } else {
          // Takes the mixed and real cases, texts read as numbers included, so 5 + '7' yields a
          // real 12. A text that is no number raises in the conversion.
          long double a = variantToExt(x), b = variantToExt(y);
          if (op == 3 && b == 0)
            vmFail(ErrorCode::ErDivideByZero);
          r = newVariant(VarType::Float);
          r->e = op == 0 ? a + b : op == 1 ? a - b : op == 2 ? a * b : a / b;
        }
        // The target is replaced after the operands have been used, so v := v + 1 may name the
        // same register on both sides.
        setVariant(R(1), r);
        NEXT(5);
      }
      // ---- calls
      CASE(CALL) {
        callTarget = pc[1];
        goto call_script;
      }
      CASE(CALLV) {
        // A procedural value encodes its target: 1 is script procedure 0, -1 is import 0, and 0 is
        // nil, which ends in the null pointer error below together with values out of range.
        std::int64_t v = R(1).i;
        if (v > 0 && static_cast<size_t>(v - 1) < procRt_.size()) {
          callTarget = static_cast<std::int32_t>(v - 1);
          goto call_script;
        }
        if (v < 0 && static_cast<size_t>(-v - 1) < importRt_.size()) {
          const ImportRt& im = importRt_[static_cast<size_t>(-v - 1)];
          Slot* a = base + pc[2];
          if (im.resultSlots)
            std::memset(a, 0, sizeof(Slot) * static_cast<size_t>(im.resultSlots));
          frames_.back().retPc = pc;
          // Script calls do not move stackTop_, so it is brought up to the end of this frame
          // before host code runs; otherwise it could still stand at a frame of earlier calls.
          stackTop_ = base + frames_.back().frameSize;
          // A procedural call does not know its target when compiled, so a view of a static array may come
          // this far: a host routine reads its elements from an array of its own.
          for (std::int32_t off : im.openArrayParams) {
            auto* view = static_cast<DynArray*>(a[off].p);
            if (view && view->h.kind == HeapKind::ArrayView) {
              // The argument slot gets an array that holds its own elements, and the reference it
              // had to the view is given up afterwards.
              a[off].p = ownedArray(view);
              release(view);
            }
          }
          // Host routines are numbered from -2 downwards: import 0 is -2, the same number that
          // CALLH forms. The value 0 means that no host routine is running.
          hostProc_ = static_cast<std::int32_t>(v - 1);
          im.fn(*this, a, im.user);
          hostProc_ = 0;
          // The caller gave the arguments references of their own; a host routine only borrows them.
          for (std::int32_t off : im.managedParams)
            clearRef(a[off]);
          REDISPATCH_TABLE();
          NEXT(3);
        }
        vmFail(ErrorCode::erNullPointerException);
      }
    call_script : {
      const ProcRt& pr = procRt_[static_cast<size_t>(callTarget)];
      // The new frame overlaps the caller's: the arguments placed from pc[2] on are already the
      // callee's result and parameter slots, so nothing is copied.
      Slot* nb = base + pc[2];
      if (nb + pr.frameSize >= stackEnd)
        vmFail(ErrorCode::erOutOfStackRange);
      // CALL and CALLV are both three words long, so the return address is the same for either. It
      // must be stored before push_back puts a new frame on top.
      frames_.back().retPc = pc + 3;
      // The result and the locals start empty; plain temps are written before they are read.
      if (pr.resultSlots == 1)
        nb[0].u = 0;
      else if (pr.resultSlots)
        std::memset(nb, 0, sizeof(Slot) * static_cast<size_t>(pr.resultSlots));
      // Clears the locals up to zeroEnd and leaves the parameters alone. An uncleared managed
      // local would have leaveFrame release a stray pointer.
      std::int32_t from = pr.resultSlots + pr.paramSlots;
      if (pr.zeroEnd > from)
        std::memset(nb + from, 0, sizeof(Slot) * static_cast<size_t>(pr.zeroEnd - from));
      frames_.push_back({callTarget, nb, nullptr, pr.frameSize});
      base = nb;
      pc = code + pr.start;
      DISPATCH();
    }
      CASE(CALLH) {
        const ImportRt& im = importRt_[static_cast<size_t>(pc[1])];
        Slot* a = base + pc[2];
        if (im.resultSlots)
          std::memset(a, 0, sizeof(Slot) * static_cast<size_t>(im.resultSlots));
        frames_.back().retPc = pc;
        stackTop_ = base + frames_.back().frameSize;
        // Left in place when the routine throws, so that the catch clauses can name it as the
        // place of the error; they are followed by a reset to 0.
        hostProc_ = -(pc[1] + 2);
        im.fn(*this, a, im.user);
        hostProc_ = 0;
        // The host routine may have changed what the bound variables point at, so they are
        // refreshed before script code reads them.
        if (!ptrBindings_.empty())
          refreshPtrVars();
        REDISPATCH_TABLE();
        NEXT(3);
      }
      CASE(LOADPROC) {
        R(1).i = pc[2];
        NEXT(3);
      }
      CASE(RET) {
        {
          // The short way out is taken when the frame has no managed slots and no open handler.
          // Otherwise leaveFrame releases them, without touching the result.
          const Frame& top = frames_.back();
          if (procRt_[static_cast<size_t>(top.proc)].runs.empty() &&
              (handlers_.empty() || handlers_.back().frame < frames_.size() - 1))
            frames_.pop_back();  // nothing to release
          else
            leaveFrame(false);
        }
        // Back at the size noted on entry means that the run's first procedure has returned, so
        // control goes to the C++ caller.
        if (frames_.size() == baseFrame)
          return;
        const Frame& f = frames_.back();
        base = f.base;
        pc = f.retPc;
        DISPATCH();
      }
      // ---- exceptions
      CASE(TRY) {
        // Records the frame, the place to go on, the register that tells a finally block of an
        // error (negative for none), and how many exceptions were being handled when the block
        // began.
        handlers_.push_back({frames_.size() - 1, pc[1], pc[2], excStack_.size()});
        NEXT(3);
      }
      CASE(ENDTRY) {
        // The comparison with the size at entry keeps a nested run from removing a handler of the
        // run that called it.
        if (handlers_.size() > baseHandlers)
          handlers_.pop_back();
        NEXT(1);
      }
      CASE(ENDEXC) {
        if (excStack_.size() > baseExc)
          excStack_.pop_back();
        NEXT(1);
      }
      CASE(ENDFIN) {
        // The register is 1 when the finally block was entered through an error; after normal
        // completion it is not and execution goes on. It is cleared before the throw, so a later
        // pass through the same block does not raise again.
        if (R(1).i == 1) {
          R(1).i = 0;
          if (excStack_.size() > baseExc) {
            // The error is restored from the stack since code in the finally block may have
            // overwritten lastError_. The catch clause recognises this opcode and keeps the
            // record, with its original position.
            lastError_ = excStack_.back();
            excStack_.pop_back();
            throw ScriptException(lastError_.code, lastError_.param);
          }
        }
        NEXT(2);
      }
      CASE(RERAISE) {
        // Exceptions below baseExc belong to outer runs, so a callback cannot raise again what its
        // caller is handling.
        if (excStack_.size() <= baseExc)
          vmFail(ErrorCode::erCustomError, "No exception to raise again");
        lastError_ = excStack_.back();
        excStack_.pop_back();
        throw ScriptException(lastError_.code, lastError_.param);
      }
      // ---- objects
      CASE(FREEOBJ) {
        freeObject(R(1), pc[2] != 0);
        NEXT(3);
      }
      CASE(CLASSNAME) {
        opClassName(R(1), R(2));
        NEXT(3);
      }
      CASE(ISCLASS) {
        auto* box = static_cast<ObjBox*>(R(2).p);
        const RuntimeClass* target = classRefs_[static_cast<size_t>(pc[3])];
        // Nil and an object that was freed both answer False; alive is tested before the class is
        // looked at.
        R(1).i = box && box->alive && target && box->cls->inheritsFrom(target);
        NEXT(4);
      }
      CASE(ASCLASS) {
        auto* box = static_cast<ObjBox*>(R(2).p);
        // Nil passes through the cast as nil. A freed object raises an access violation, and an
        // object of another class an invalid cast.
        if (box) {
          if (!box->alive)
            accessViolation("the object was freed");
          const RuntimeClass* target = classRefs_[static_cast<size_t>(pc[3])];
          if (!target || !box->cls->inheritsFrom(target))
            invalidCast();
        }
        assignRef(R(1), box);
        NEXT(4);
      }
      CASE(EXCIS) {
        const RuntimeClass* target = classRefs_[static_cast<size_t>(pc[2])];
        // Tests the exception on top of the stack, the one whose handler is running; classForError
        // finds the class it is matched by.
        const RuntimeClass* cls = excStack_.size() > baseExc ? classForError(excStack_.back()) : nullptr;
        R(1).i = cls && target && cls->inheritsFrom(target);
        NEXT(3);
      }
      CASE(EXCOBJ) {
        if (excStack_.size() <= baseExc)
          vmFail(ErrorCode::erCustomError, "No exception is being handled");
        assignRef(R(1), exceptionObject(excStack_.back()));
        NEXT(2);
      }
      CASE(RAISEOBJ) {
        // No NEXT follows, so raiseObject has to leave by throwing.
        raiseObject(R(1));
      }
#if !PSE_COMPUTED_GOTO
      default:
        vmFail(ErrorCode::erInvalidOpcode);
    }
#endif
  }
  catch (const VMError& e) {
    // pc still points at the failing instruction, and its offset in the code is what fail turns
    // into file, row and column.
    fail(e.code, e.param, static_cast<std::uint32_t>(pc - code));
    lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
    lastError_.exClass = e.cls;
    lastError_.exObject = e.obj;
  }
  catch (const NativeException& e) {
    // Clears the mark a nested run may have set before the host routine replaced its error with
    // another; otherwise the next ScriptException would be taken for one already reported.
    nestedFailed_ = false;
    fail(ErrorCode::erException, e.what(), static_cast<std::uint32_t>(pc - code));
    lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
    lastError_.exClass = e.className();
  }
  catch (const ScriptException& e) {
    // A re-raise, or an error that a nested run already reported: keep what lastError_ says.
    bool keep = nestedFailed_ || (static_cast<Op>(*pc) == Op::ENDFIN || static_cast<Op>(*pc) == Op::RERAISE);
    // The flag serves one exception and is cleared here, whether or not the record is kept.
    nestedFailed_ = false;
    if (!keep) {
      fail(e.code(), e.param(), static_cast<std::uint32_t>(pc - code));
      lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
    }
  }
  catch (const std::bad_alloc&) {
    // An exhausted memory is a script error like others, so a script handler may catch it and
    // execution can continue.
    nestedFailed_ = false;
    fail(ErrorCode::erOutOfMemory, "", static_cast<std::uint32_t>(pc - code));
    lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
  }
  catch (const std::exception& e) {
    nestedFailed_ = false;
    fail(ErrorCode::erException, e.what(), static_cast<std::uint32_t>(pc - code));
    lastError_.proc = hostProc_ ? hostProc_ : frames_.back().proc;
    lastError_.exClass = nativeErrorClass(e);
  }
  hostProc_ = 0;
  // Find a handler of this run; unwind the frames above it.
  if (handlers_.size() > baseHandlers) {
    Handler h = handlers_.back();
    // Removed before its code runs: an error raised within the except or finally part goes to the
    // next handler outwards and not back to this one.
    handlers_.pop_back();
    // Leaves the frames above the one that holds the try block; h is a copy, as leaveFrame also
    // removes handlers.
    while (frames_.size() - 1 > h.frame)
      leaveFrame(true);
    const Frame& f = frames_.back();
    base = f.base;
    stackTop_ = base + f.frameSize;
    pc = code + h.target;
    if (h.act >= 0)
      base[h.act].i = 1;
    // Drops exceptions whose handlers this error has broken out of: with one recorded at the TRY
    // and three now, two go. The new one is then pushed for ENDEXC, ENDFIN or RERAISE to find.
    if (excStack_.size() > h.excDepth)
      excStack_.resize(h.excDepth);
    excStack_.push_back(lastError_);
    continue;
  }
  // No handler in this run: its frames are released and the error passes to the C++ caller, which
  // in a nested run is the host routine.
  while (frames_.size() > baseFrame)
    leaveFrame(true);
  excStack_.resize(baseExc);
  // Tells the enclosing run that lastError_ already describes this error in full, so it keeps the
  // inner position. The outermost run has nobody to tell.
  nestedFailed_ = runDepth_ > 1;
  throw ScriptException(lastError_.code, lastError_.param);
}
// HALT and a stop request end the run without an error: the frames are released, no except or
// finally part is executed, and run returns normally.
stopped : while (frames_.size() > baseFrame) leaveFrame(true);
handlers_.resize(baseHandlers);
excStack_.resize(baseExc);
#undef R
#undef RP
#undef CASE
#undef NEXT
#undef DISPATCH
#undef JUMPTO
#undef REDISPATCH_TABLE
}

}  // namespace pse
