/*
 * Implements the mathematics library for scripts: plain C++ functions, each paired with a Pascal
 * declaration text and added to a Library. Scripts reach the entries of the first table through
 * checked(), which runs the function and then turns raised processor flags into script exceptions;
 * its four NaN and infinity tests and the whole second table go through routine() without that
 * step. Array arguments arrive as vectors copied out of the script's slots by the Conv
 * specialization. The random routines share one generator per thread. mathLibrary() builds,
 * registers and freezes everything once.
 */
#include "scripting/engine/math/mathlib.h"

// The routines below test the processor's fault flags around their arithmetic: clang may otherwise move that
// arithmetic past the test (GCC keeps the order and does not know the pragma).
#if defined(__clang__)
#pragma STDC FENV_ACCESS ON
#endif

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "scripting/engine/bind.h"
#include "scripting/engine/runtime.h"
#include "scripting/engine/value.h"

namespace pse {

// An open-array parameter ("const Data: array of Extended") as a vector of its elements.
template <class T>
struct OpenArray {
  std::vector<T> v;
};

namespace bind_detail {
template <class T>
struct Conv<OpenArray<T>, void> {
  // One slot whatever the length of the array, because the slot holds a pointer to the DynArray.
  static constexpr int slots = 1;
  static OpenArray<T> get(Exec&, Slot* s) {
    OpenArray<T> out;
    const auto* a = static_cast<const DynArray*>(s->p);
    // A null pointer is the empty array, so the routines see a vector of size 0 and decide
    // themselves what that means.
    if (!a)
      return out;
    out.v.reserve(static_cast<size_t>(a->len));
    for (std::int32_t i = 0; i < a->len; ++i) {
      // Elements lie elemSlots slots apart: with elemSlots 2, element 3 starts at slot 6. The
      // index is widened before the multiplication so that a large array cannot overflow 32 bits.
      const Slot* e = a->data + static_cast<std::ptrdiff_t>(i) * a->elemSlots;
      // The element type picks the way a slot is read. Types other than long double and double
      // take the integer branch, so a new floating element type needs a branch of its own.
      if constexpr (std::is_same_v<T, long double>)
        out.v.push_back(loadExt(e));
      else if constexpr (std::is_same_v<T, double>)
        out.v.push_back(e->d);
      else
        out.v.push_back(static_cast<T>(e->i));
    }
    return out;
  }
};
}  // namespace bind_detail

namespace {

using Ext = long double;
using ExtArray = const OpenArray<Ext>&;

constexpr Ext kPi = 3.14159265358979323846264338327950288L;

// Does not return, so callers can use it as a guard without a return value behind it.
[[noreturn]] void mathError(const std::string& message) {
  throw NativeException("EMathError", message);
}

// The random numbers of RandomRange, RandomFrom and RandG.
std::mt19937_64& generator() {
  // One generator per thread, seeded on its first use there. No lock is needed, and the threads
  // draw from separate sequences.
  static thread_local std::mt19937_64 g(std::random_device{}());
  return g;
}
// 0 <= result < range; 0 for an empty range.
std::int64_t randomBelow(std::int64_t range) {
  if (range <= 0)
    return 0;
  // The distribution includes both ends, hence range - 1: a range of 6 gives 0 to 5. A range of 0
  // would ask for 0 to -1, which the distribution does not allow, so it is handled above.
  return std::uniform_int_distribution<std::int64_t>(0, range - 1)(generator());
}

// ---- trigonometry, hyperbolics, logarithms

Ext fArcCos(Ext x) {
  // No domain test here or in the functions below: acos(2) yields a NaN and raises FE_INVALID,
  // which checked() turns into EInvalidOp.
  return std::acos(x);
}
Ext fArcSin(Ext x) {
  return std::asin(x);
}
Ext fTan(Ext x) {
  return std::tan(x);
}
Ext fCotan(Ext x) {
  // At x = 0 the tangent is 0 and the division raises FE_DIVBYZERO, so the script gets EZeroDivide
  // rather than an infinity. The other reciprocals rely on the same flag.
  return 1 / std::tan(x);
}
Ext fSecant(Ext x) {
  return 1 / std::cos(x);
}
Ext fCosecant(Ext x) {
  return 1 / std::sin(x);
}
Ext fCosh(Ext x) {
  return std::cosh(x);
}
Ext fSinh(Ext x) {
  return std::sinh(x);
}
Ext fTanh(Ext x) {
  return std::tanh(x);
}
Ext fCotH(Ext x) {
  return 1 / std::tanh(x);
}
Ext fSecH(Ext x) {
  return 1 / std::cosh(x);
}
Ext fCscH(Ext x) {
  return 1 / std::sinh(x);
}
// ArcCot(0) is the limit π/2, not a division by zero.
Ext fArcCot(Ext x) {
  // A negative x gives a negative angle: for x = -1 the result is atan(-1) = -π/4, not 3π/4.
  return x == 0 ? kPi / 2 : std::atan(1 / x);
}
Ext fArcSec(Ext x) {
  // An x between -1 and 1 has a reciprocal outside the domain of acos and ends as an invalid
  // operation; x = 0 already faults in the division.
  return std::acos(1 / x);
}
Ext fArcCsc(Ext x) {
  return std::asin(1 / x);
}
Ext fArcCosh(Ext x) {
  return std::acosh(x);
}
Ext fArcSinh(Ext x) {
  return std::asinh(x);
}
Ext fArcTanh(Ext x) {
  return std::atanh(x);
}
Ext fArcCotH(Ext x) {
  return std::atanh(1 / x);
}
Ext fArcSecH(Ext x) {
  return std::acosh(1 / x);
}
Ext fArcCscH(Ext x) {
  return std::asinh(1 / x);
}
Ext fLnXP1(Ext x) {
  // log1p keeps the digits of a tiny x. With x = 1e-40, 1 + x rounds to 1 and its plain logarithm
  // would be 0.
  return std::log1p(x);
}
Ext fLog10(Ext x) {
  return std::log10(x);
}
Ext fLog2(Ext x) {
  return std::log2(x);
}
Ext fArcTan2(Ext y, Ext x) {
  // Both signs are used to find the quadrant: y = 1, x = -1 gives 3π/4, where atan(y / x) would
  // give -π/4.
  return std::atan2(y, x);
}
void fSinCos(Ext theta, Ext& s, Ext& c) {
  s = std::sin(theta);
  c = std::cos(theta);
}
Ext fHypot(Ext x, Ext y) {
  // hypot avoids the overflow of the intermediate squares, which would otherwise be reported as
  // EOverflow although the result itself fits.
  return std::hypot(x, y);
}
Ext fLogN(Ext base, Ext x) {
  // LogN(2, 8) is ln 8 / ln 2 = 3. Base 1 has the logarithm 0, so the division faults.
  return std::log(x) / std::log(base);
}
// Raises by repeated squaring, one step per bit of the exponent. For exponent 5 (binary 101) r
// takes in b, b is squared twice, and r then takes in b to the 4th.
Ext fIntPower(Ext base, std::int32_t exponent) {
  Ext r = 1, b = base;
  // Widened before the negation, because the negative of the smallest 32-bit integer does not fit
  // in 32 bits.
  std::int64_t e = exponent < 0 ? -static_cast<std::int64_t>(exponent) : exponent;
  // No square beyond the exponent's top bit: it is not part of the power, and its overflow would be taken
  // for the power's.
  while (e) {
    if (e & 1)
      r *= b;
    e >>= 1;
    if (e)
      b *= b;
  }
  // Exponent -3 on base 2 gives 1 / 8. Exponent 0 never enters the loop and gives 1 for every
  // base, 0 included; base 0 with a negative exponent divides by zero.
  return exponent < 0 ? 1 / r : r;
}
Ext fPower(Ext base, Ext exponent) {
  return std::pow(base, exponent);
}
void fFrexp(Ext x, Ext& mantissa, std::int32_t& exponent) {
  int e = 0;
  // For a nonzero finite x the mantissa has a magnitude from 0.5 up to but not including 1: 8
  // becomes 0.5 and exponent 4.
  mantissa = std::frexp(x, &e);
  exponent = e;
}
Ext fLdexp(Ext x, std::int32_t p) {
  return std::ldexp(x, p);
}
Ext fPoly(Ext x, ExtArray coefficients) {
  Ext r = 0;
  // Horner's scheme from the last coefficient down, the first being the constant term.
  // Coefficients 1, 2, 3 at x = 2 give 3, then 3 * 2 + 2 = 8, then 8 * 2 + 1 = 17. An empty array
  // gives 0.
  for (auto it = coefficients.v.rbegin(); it != coefficients.v.rend(); ++it)
    r = r * x + *it;
  return r;
}

// ---- angles: 2π radians = 360 degrees = 400 grads = 1 cycle

Ext fRadToDeg(Ext r) {
  return r * (180 / kPi);
}
Ext fRadToGrad(Ext r) {
  return r * (200 / kPi);
}
Ext fRadToCycle(Ext r) {
  return r / (2 * kPi);
}
Ext fDegToRad(Ext d) {
  return d * (kPi / 180);
}
Ext fDegToGrad(Ext d) {
  // 90 degrees times 400 / 360 gives 100 grads.
  return d * (400.0L / 360.0L);
}
Ext fDegToCycle(Ext d) {
  return d / 360;
}
Ext fGradToRad(Ext g) {
  return g * (kPi / 200);
}
Ext fGradToDeg(Ext g) {
  return g * (360.0L / 400.0L);
}
Ext fGradToCycle(Ext g) {
  return g / 400;
}
Ext fCycleToRad(Ext c) {
  return c * (2 * kPi);
}
Ext fCycleToDeg(Ext c) {
  return c * 360;
}
Ext fCycleToGrad(Ext c) {
  return c * 400;
}

// ---- statistics

Ext sumOf(const std::vector<Ext>& d) {
  Ext s = 0;
  for (Ext x : d)
    s += x;
  return s;
}
Ext sumOfSquares(const std::vector<Ext>& d) {
  Ext s = 0;
  for (Ext x : d)
    s += x * x;
  return s;
}
// The sum of the squared deviations from the mean.
Ext totalVariance(const std::vector<Ext>& d) {
  if (d.empty())
    return 0;
  // Two passes, since the deviations need the finished mean. The values 2, 4, 6 have mean 4 and
  // give 4 + 0 + 4 = 8.
  const Ext mean = sumOf(d) / static_cast<Ext>(d.size());
  Ext s = 0;
  for (Ext x : d)
    s += (x - mean) * (x - mean);
  return s;
}
// Sample variance; a single value has none.
Ext variance(const std::vector<Ext>& d) {
  // Divides by n - 1: for 2, 4, 6 that is 8 / 2 = 4. The size test also keeps an empty array away
  // from size() - 1, which would wrap to a huge unsigned number.
  return d.size() < 2 ? 0 : totalVariance(d) / static_cast<Ext>(d.size() - 1);
}
Ext fMean(ExtArray d) {
  // Tested before the division so that the script gets a message naming the routine instead of a
  // general fault from 0 / 0.
  if (d.v.empty())
    mathError("Mean of an empty array");
  return sumOf(d.v) / static_cast<Ext>(d.v.size());
}
Ext fSum(ExtArray d) {
  return sumOf(d.v);
}
Ext fSumOfSquares(ExtArray d) {
  return sumOfSquares(d.v);
}
// Shared by the four minimum and maximum routines; Max picks the comparison at compile time. An
// empty array has no extreme and raises EMathError, with name telling the script which routine it
// called.
template <class T, bool Max>
T extremeOf(const std::vector<T>& d, const char* name) {
  if (d.empty())
    mathError(std::string(name) + " of an empty array");
  T r = d.front();
  for (T x : d)
    if (Max ? x > r : x < r)
      r = x;
  return r;
}
Ext fMinValue(ExtArray d) {
  return extremeOf<Ext, false>(d.v, "MinValue");
}
Ext fMaxValue(ExtArray d) {
  return extremeOf<Ext, true>(d.v, "MaxValue");
}
Ext fStdDev(ExtArray d) {
  return std::sqrt(variance(d.v));
}
Ext fPopnStdDev(ExtArray d) {
  // The population forms divide by n, not n - 1: for 2, 4, 6 the variance is 8 / 3. An empty array
  // gives 0 here, unlike Mean, which raises.
  return d.v.empty() ? 0 : std::sqrt(totalVariance(d.v) / d.v.size());
}
Ext fVariance(ExtArray d) {
  return variance(d.v);
}
Ext fPopnVariance(ExtArray d) {
  return d.v.empty() ? 0 : totalVariance(d.v) / d.v.size();
}
Ext fTotalVariance(ExtArray d) {
  return totalVariance(d.v);
}
Ext fNorm(ExtArray d) {
  return std::sqrt(sumOfSquares(d.v));
}
void fSumsAndSquares(ExtArray d, Ext& sum, Ext& squares) {
  sum = sumOf(d.v);
  squares = sumOfSquares(d.v);
}
void fMeanAndStdDev(ExtArray d, Ext& mean, Ext& stdDev) {
  // Comes first because fMean raises on an empty array, which leaves both outputs untouched.
  mean = fMean(d);
  stdDev = std::sqrt(variance(d.v));
}
void fMomentSkewKurtosis(const OpenArray<double>& d, Ext& m1, Ext& m2, Ext& m3, Ext& m4, Ext& skew,
                         Ext& kurtosis) {
  if (d.v.empty())
    mathError("MomentSkewKurtosis of an empty array");
  const Ext n = static_cast<Ext>(d.v.size());
  Ext s = 0;
  for (double x : d.v)
    s += x;
  // The first moment is the mean itself; m2 to m4 below are central moments, averaged over n. They
  // depend on m1, so the data is walked a second time.
  m1 = s / n;
  Ext s2 = 0, s3 = 0, s4 = 0;
  for (double x : d.v) {
    const Ext dev = x - m1;
    s2 += dev * dev;
    s3 += dev * dev * dev;
    s4 += dev * dev * dev * dev;
  }
  m2 = s2 / n;
  m3 = s3 / n;
  m4 = s4 / n;
  // Both ratios divide by a power of m2. Data without spread has m2 = 0, and 0 / 0 raises
  // EInvalidOp after the moments have been stored. For 1, 2, 3: m2 = 2/3, m3 = 0 and m4 = 2/3, so
  // skew is 0 and kurtosis 1.5.
  skew = m3 / std::pow(m2, 1.5L);
  kurtosis = m4 / (m2 * m2);
}
// Integer sums wrap as the script's Integer arithmetic does.
std::int32_t fSumInt(const OpenArray<std::int32_t>& d) {
  // Summed unsigned because signed overflow is undefined in C++. 2147483647 + 1 comes out as
  // -2147483648.
  std::uint32_t s = 0;
  for (std::int32_t x : d.v)
    s += static_cast<std::uint32_t>(x);
  return static_cast<std::int32_t>(s);
}
std::int32_t fMinIntValue(const OpenArray<std::int32_t>& d) {
  return extremeOf<std::int32_t, false>(d.v, "MinIntValue");
}
std::int32_t fMaxIntValue(const OpenArray<std::int32_t>& d) {
  return extremeOf<std::int32_t, true>(d.v, "MaxIntValue");
}

// ---- rounding: an Integer result, so a value beyond its range is an error rather than a wrap

std::int32_t toInteger(Ext v, const char* name) {
  // Written as a negated range test so that a NaN, for which both comparisons are false, is
  // refused too. The cast below is undefined for values that do not fit.
  if (!(v >= INT32_MIN && v <= INT32_MAX))
    mathError(std::string(name) + ": value out of the Integer range");
  return static_cast<std::int32_t>(v);
}
std::int32_t fCeil(Ext x) {
  // Rounds first and checks the range afterwards: 2147483647.5 fails here but passes in Floor.
  // Ceil(-1.5) is -1, Floor(-1.5) is -2.
  return toInteger(std::ceil(x), "Ceil");
}
std::int32_t fFloor(Ext x) {
  return toInteger(std::floor(x), "Floor");
}

// ---- the routines Delphi overloads, one per type

// Zero epsilons mean "the type's resolution, scaled to the operands" (Delphi's FuzzFactor of 1000).
template <class T>
constexpr T kResolution = std::is_same_v<T, float>    ? 1e-4L
                          : std::is_same_v<T, double> ? 1e-12L
                                                      : 1e-16L;

template <class T>
T Min(T a, T b) {
  // With a NaN on either side the comparison is false and b is returned; Max behaves the same way.
  return a < b ? a : b;
}
template <class T>
T Max(T a, T b) {
  return a > b ? a : b;
}
template <class T>
std::int32_t Sign(T v) {
  return v < 0 ? -1 : v > 0 ? 1 : 0;
}
template <class T>
bool SameValue(T a, T b, T epsilon) {
  // Scaled by the smaller magnitude, but never below the plain resolution, so that values near 0
  // still get a tolerance. For the doubles 1000000 and 1000000.0000001 epsilon becomes 1e-6, and
  // they count as the same.
  if (epsilon == 0)
    epsilon = std::max(std::min(std::abs(a), std::abs(b)) * kResolution<T>, kResolution<T>);
  return a > b ? (a - b) <= epsilon : (b - a) <= epsilon;
}
template <class T>
std::int32_t CompareFloat(T a, T b, T epsilon) {
  // The tolerance is applied before the order: 1.0 and 1.05 with epsilon 0.1 compare as 0, not -1.
  return SameValue(a, b, epsilon) ? 0 : a < b ? -1 : 1;
}
template <class T>
std::int32_t CompareInt(T a, T b) {
  // Compares instead of subtracting, because the difference of two distant integers could
  // overflow.
  return a < b ? -1 : a > b ? 1 : 0;
}
template <class T>
bool IsZero(T a, T epsilon) {
  // A zero epsilon means the fixed resolution of the type, with no scaling: there is no second
  // operand to scale by.
  return std::abs(a) <= (epsilon == 0 ? kResolution<T> : epsilon);
}
template <class T>
T IfThen(bool v, T t, T f) {
  return v ? t : f;
}
template <class T>
T RandomFrom(const OpenArray<T>& values) {
  // Needed before the draw: randomBelow gives 0 for an empty range, and element 0 of an empty
  // vector does not exist.
  if (values.v.empty())
    throw NativeException("ERangeError", "RandomFrom of an empty array");
  return values.v[static_cast<size_t>(randomBelow(static_cast<std::int64_t>(values.v.size())))];
}
template <class T>
bool InRange(T v, T lo, T hi) {
  // Both bounds belong to the range. With lo above hi no value is inside.
  return v >= lo && v <= hi;
}
template <class T>
T EnsureRange(T v, T lo, T hi) {
  // AMin first, then AMax, as the library does: with AMin above AMax the answer is AMax.
  T r = v;
  // For v = 5, lo = 10, hi = 3, r becomes 10 here and 3 in the next test.
  if (r < lo)
    r = lo;
  if (r > hi)
    r = hi;
  return r;
}
template <class T>
bool IsNan(T v) {
  return std::isnan(v);
}

bool fIsInfinite(Ext v) {
  return std::isinf(v);
}

Ext fRandG(Ext mean, Ext stdDev) {
  // Shifts and scales a standard normal draw. The draw itself has double precision, though the
  // result is Extended.
  return mean + stdDev * std::normal_distribution<double>(0.0, 1.0)(generator());
}
// At least the smaller bound and less than the larger; the bound itself when both are equal.
std::int32_t fRandomRange(std::int32_t from, std::int32_t to) {
  // Held in 64 bits because the distance between two Integers can reach 4294967295. RandomRange(5,
  // 2) has lo 2 and hi 5 and gives 2, 3 or 4.
  const std::int64_t lo = std::min(from, to), hi = std::max(from, to);
  return static_cast<std::int32_t>(lo + randomBelow(hi - lo));
}
// The quotient must fit a Word: Delphi's division would fault on anything else.
void fDivMod(std::int32_t dividend, std::uint16_t divisor, std::uint16_t& result, std::uint16_t& remainder) {
  // All three checks come before the outputs are written, so a failed call leaves both untouched.
  // 100 divided by 7 gives 14 and 2, while 1000000 divided by 7 gives 142857 and is refused.
  if (divisor == 0)
    throw NativeException("EDivByZero", "Division by zero");
  if (dividend < 0)
    mathError("DivMod: negative dividend " + std::to_string(dividend));
  const std::int64_t q = dividend / divisor;
  if (q > 0xFFFF)
    mathError("DivMod: quotient " + std::to_string(q) + " exceeds 65535");
  result = static_cast<std::uint16_t>(q);
  // Always fits a Word, being smaller than the divisor.
  remainder = static_cast<std::uint16_t>(dividend % divisor);
}

// A quiet NaN with the sign bit set, as the x87 makes it from 0/0.
Ext negativeQuietNaN() {
  Ext v = std::numeric_limits<Ext>::quiet_NaN();
  return std::copysign(v, -1.0L);
}

// One table row: the declaration the script compiler parses and the native entry point bound to
// it.
struct Fn {
  const char* decl;
  HostFn fn;
};

// Delphi's Math runs with the processor's exceptions for invalid operations, division by zero and overflow
// switched on: Log10(0), ArcSin(2) or Exp(12000) raise there instead of giving infinities or NaN.
constexpr int kFloatFaults = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// When several flags are up, the order of the tests decides which exception the script sees:
// division by zero, then invalid operation, then overflow. The flags stay set after a throw; the
// next Faulting call clears them.
void raiseFloatFault() {
  const int flags = std::fetestexcept(kFloatFaults);
  if (flags & FE_DIVBYZERO)
    throw NativeException("EZeroDivide", "Floating point division by zero");
  if (flags & FE_INVALID)
    throw NativeException("EInvalidOp", "Invalid floating point operation");
  if (flags & FE_OVERFLOW)
    throw NativeException("EOverflow", "Floating point overflow");
}

// Declared only, so that using it with anything but a plain function pointer fails to compile.
template <auto F>
struct Faulting;
template <class R, class... A, R (*F)(A...)>
struct Faulting<F> {
  // Has the same parameter and result types as F, so binding call instead of F leaves the slot
  // layout unchanged. An exception thrown by F itself passes through and skips the flag test.
  static R call(A... a) {
    // Clearing costs a reload of the x87 state: only when a flag is up already.
    if (std::fetestexcept(kFloatFaults))
      std::feclearexcept(kFloatFaults);
    if constexpr (std::is_void_v<R>) {
      // The cast restores the declared parameter type: a reference stays a reference, so var
      // parameters are written through. They already hold their values when a fault is raised.
      F(static_cast<A>(a)...);
      raiseFloatFault();
    } else {
      // The result is held until the flags have been tested, so a script never receives the value
      // of a faulted operation.
      R r = F(static_cast<A>(a)...);
      raiseFloatFault();
      return r;
    }
  }
};

// A routine of the library as scripts call it: its float faults raise.
template <auto F>
HostFn checked() {
  // Binds the wrapper rather than F. Use it for routines whose arithmetic can fault, and routine()
  // directly where infinities and NaN are legitimate answers.
  return routine<&Faulting<F>::call>();
}

}  // namespace

void SIRegister_Math(Library& lib) {
  const std::pair<const char*, Ext> constants[] = {
      {"MinSingle", 1.5e-45L},     {"MaxSingle", 3.4e38L},      {"MinDouble", 5.0e-324L},
      {"MaxDouble", 1.7e308L},     {"MinExtended", 3.4e-4932L}, {"MaxExtended", 1.1e4932L},
      {"NaN", negativeQuietNaN()}, {"Infinity", HUGE_VALL},     {"NegInfinity", -HUGE_VALL},
  };
  // Infinity and NaN are stored as plain values. No arithmetic is involved, so no fault arises
  // here.
  for (const auto& [name, value] : constants)
    lib.AddConstantN(name, "Extended").SetExtended(value);

  // Uses none of the type names declared further down, so it can be registered before them. Cot,
  // Sec and Csc are second names for the functions behind Cotan, Secant and Cosecant.
  static const Fn head[] = {
      {"function ArcCos(const X: Extended): Extended", checked<&fArcCos>()},
      {"function ArcSin(const X: Extended): Extended", checked<&fArcSin>()},
      {"function ArcTan2(const Y, X: Extended): Extended", checked<&fArcTan2>()},
      {"procedure SinCos(const Theta: Extended; var Sin, Cos: Extended)", checked<&fSinCos>()},
      {"function Tan(const X: Extended): Extended", checked<&fTan>()},
      {"function Cotan(const X: Extended): Extended", checked<&fCotan>()},
      {"function Secant(const X: Extended): Extended", checked<&fSecant>()},
      {"function Cosecant(const X: Extended): Extended", checked<&fCosecant>()},
      {"function Hypot(const X, Y: Extended): Extended", checked<&fHypot>()},
      {"function RadToDeg(const Radians: Extended): Extended", checked<&fRadToDeg>()},
      {"function RadToGrad(const Radians: Extended): Extended", checked<&fRadToGrad>()},
      {"function RadToCycle(const Radians: Extended): Extended", checked<&fRadToCycle>()},
      {"function DegToRad(const Degrees: Extended): Extended", checked<&fDegToRad>()},
      {"function DegToGrad(const Degrees: Extended): Extended", checked<&fDegToGrad>()},
      {"function DegToCycle(const Degrees: Extended): Extended", checked<&fDegToCycle>()},
      {"function GradToRad(const Grads: Extended): Extended", checked<&fGradToRad>()},
      {"function GradToDeg(const Grads: Extended): Extended", checked<&fGradToDeg>()},
      {"function GradToCycle(const Grads: Extended): Extended", checked<&fGradToCycle>()},
      {"function CycleToRad(const Cycles: Extended): Extended", checked<&fCycleToRad>()},
      {"function CycleToDeg(const Cycles: Extended): Extended", checked<&fCycleToDeg>()},
      {"function CycleToGrad(const Cycles: Extended): Extended", checked<&fCycleToGrad>()},
      {"function Cot(const X: Extended): Extended", checked<&fCotan>()},
      {"function Sec(const X: Extended): Extended", checked<&fSecant>()},
      {"function Csc(const X: Extended): Extended", checked<&fCosecant>()},
      {"function Cosh(const X: Extended): Extended", checked<&fCosh>()},
      {"function Sinh(const X: Extended): Extended", checked<&fSinh>()},
      {"function Tanh(const X: Extended): Extended", checked<&fTanh>()},
      {"function CotH(const X: Extended): Extended", checked<&fCotH>()},
      {"function SecH(const X: Extended): Extended", checked<&fSecH>()},
      {"function CscH(const X: Extended): Extended", checked<&fCscH>()},
      {"function ArcCot(const X: Extended): Extended", checked<&fArcCot>()},
      {"function ArcSec(const X: Extended): Extended", checked<&fArcSec>()},
      {"function ArcCsc(const X: Extended): Extended", checked<&fArcCsc>()},
      {"function ArcCosh(const X: Extended): Extended", checked<&fArcCosh>()},
      {"function ArcSinh(const X: Extended): Extended", checked<&fArcSinh>()},
      {"function ArcTanh(const X: Extended): Extended", checked<&fArcTanh>()},
      {"function ArcCotH(const X: Extended): Extended", checked<&fArcCotH>()},
      {"function ArcSecH(const X: Extended): Extended", checked<&fArcSecH>()},
      {"function ArcCscH(const X: Extended): Extended", checked<&fArcCscH>()},
      {"function LnXP1(const X: Extended): Extended", checked<&fLnXP1>()},
      {"function Log10(const X: Extended): Extended", checked<&fLog10>()},
      {"function Log2(const X: Extended): Extended", checked<&fLog2>()},
      {"function LogN(const Base, X: Extended): Extended", checked<&fLogN>()},
      {"function IntPower(const Base: Extended; const Exponent: Integer): Extended", checked<&fIntPower>()},
      {"function Power(const Base, Exponent: Extended): Extended", checked<&fPower>()},
      {"procedure Frexp(const X: Extended; var Mantissa: Extended; var Exponent: Integer)",
       checked<&fFrexp>()},
      {"function Ldexp(const X: Extended; const P: Integer): Extended", checked<&fLdexp>()},
      {"function Ceil(const X: Extended): Integer", checked<&fCeil>()},
      {"function Floor(const X: Extended): Integer", checked<&fFloor>()},
      {"function Poly(const X: Extended; const Coefficients: array of Extended): Extended",
       checked<&fPoly>()},
      {"function Mean(const Data: array of Extended): Extended", checked<&fMean>()},
      {"function Sum(const Data: array of Extended): Extended", checked<&fSum>()},
      {"function SumInt(const Data: array of Integer): Integer", checked<&fSumInt>()},
      {"function SumOfSquares(const Data: array of Extended): Extended", checked<&fSumOfSquares>()},
      {"procedure SumsAndSquares(const Data: array of Extended; var Sum, SumOfSquares: Extended)",
       checked<&fSumsAndSquares>()},
      {"function MinValue(const Data: array of Extended): Extended", checked<&fMinValue>()},
      {"function MinIntValue(const Data: array of Integer): Integer", checked<&fMinIntValue>()},
      {"function MaxValue(const Data: array of Extended): Extended", checked<&fMaxValue>()},
      {"function MaxIntValue(const Data: array of Integer): Integer", checked<&fMaxIntValue>()},
      {"function StdDev(const Data: array of Extended): Extended", checked<&fStdDev>()},
      {"procedure MeanAndStdDev(const Data: array of Extended; var Mean, StdDev: Extended)",
       checked<&fMeanAndStdDev>()},
      {"function PopnStdDev(const Data: array of Extended): Extended", checked<&fPopnStdDev>()},
      {"function Variance(const Data: array of Extended): Extended", checked<&fVariance>()},
      {"function PopnVariance(const Data: array of Extended): Extended", checked<&fPopnVariance>()},
      {"function TotalVariance(const Data: array of Extended): Extended", checked<&fTotalVariance>()},
      {"function Norm(const Data: array of Extended): Extended", checked<&fNorm>()},
      {"procedure MomentSkewKurtosis(const Data: array of Double; var M1, M2, M3, M4, Skew, Kurtosis: "
       "Extended)",
       checked<&fMomentSkewKurtosis>()},
      {"function RandG(Mean, StdDev: Extended): Extended", checked<&fRandG>()},
      {"function IsNan_Double(const AValue: Double): Boolean", routine<&IsNan<double>>()},
      {"function IsNan_Single(const AValue: Single): Boolean", routine<&IsNan<float>>()},
      {"function IsNan_Extended(const AValue: Extended): Boolean", routine<&IsNan<Ext>>()},
      {"function IsInfinite(const AValue: Extended): Boolean", routine<&fIsInfinite>()},
  };
  // The user pointer keeps its default nullptr, as these functions take all their input from their
  // parameters.
  for (const Fn& f : head)
    lib.addRoutine(f.decl, f.fn);

  // The two aliases must come before the second table, whose declarations name them as result
  // types. The constants match what Sign and the Compare functions return: -1, 0 and 1.
  lib.AddTypeS("TValueSign", "Integer");
  lib.AddConstantN("NegativeValue", "LongInt").SetInt(-1);
  lib.AddConstantN("ZeroValue", "LongInt").SetInt(0);
  lib.AddConstantN("PositiveValue", "LongInt").SetInt(1);
  lib.AddTypeS("TValueRelationship", "Integer");
  lib.AddConstantN("LessThanValue", "LongInt").SetInt(-1);
  lib.AddConstantN("EqualsValue", "LongInt").SetInt(0);
  lib.AddConstantN("GreaterThanValue", "LongInt").SetInt(1);

  using I = std::int32_t;
  using L = std::int64_t;
  // Each row binds one template instance under a name ending in its type, DivMod excepted. The
  // declared types must agree with the instance's parameters, since these decide how the slots are
  // read.
  static const Fn tail[] = {
      {"function Sign_Integer(const AValue: Integer): TValueSign", routine<&Sign<I>>()},
      {"function Sign_Int64(const AValue: Int64): TValueSign", routine<&Sign<L>>()},
      {"function Sign_Double(const AValue: Double): TValueSign", routine<&Sign<double>>()},
      {"function CompareValue_Extended(const A, B: Extended; Epsilon: Extended): TValueRelationship",
       routine<&CompareFloat<Ext>>()},
      {"function CompareValue_Double(const A, B: Double; Epsilon: Double): TValueRelationship",
       routine<&CompareFloat<double>>()},
      {"function CompareValue_Single(const A, B: Single; Epsilon: Single): TValueRelationship",
       routine<&CompareFloat<float>>()},
      {"function CompareValue_Integer(const A, B: Integer): TValueRelationship", routine<&CompareInt<I>>()},
      {"function CompareValue_Int64(const A, B: Int64): TValueRelationship", routine<&CompareInt<L>>()},
      {"function SameValue_Extended(const A, B: Extended; Epsilon: Extended): Boolean",
       routine<&SameValue<Ext>>()},
      {"function SameValue_Double(const A, B: Double; Epsilon: Double): Boolean",
       routine<&SameValue<double>>()},
      {"function SameValue_Single(const A, B: Single; Epsilon: Single): Boolean",
       routine<&SameValue<float>>()},
      {"function IsZero_Extended(const A: Extended; Epsilon: Extended): Boolean", routine<&IsZero<Ext>>()},
      {"function IsZero_Double(const A: Double; Epsilon: Double): Boolean", routine<&IsZero<double>>()},
      {"function IsZero_Single(const A: Single; Epsilon: Single): Boolean", routine<&IsZero<float>>()},
      {"function IfThen_Integer(AValue: Boolean; const ATrue: Integer; const AFalse: Integer): Integer",
       routine<&IfThen<I>>()},
      {"function IfThen_Int64(AValue: Boolean; const ATrue: Int64; const AFalse: Int64): Int64",
       routine<&IfThen<L>>()},
      {"function IfThen_Double(AValue: Boolean; const ATrue: Double; const AFalse: Double): Double",
       routine<&IfThen<double>>()},
      {"function RandomRange(const AFrom, ATo: Integer): Integer", routine<&fRandomRange>()},
      {"function RandomFrom_Integer(const AValues: array of Integer): Integer", routine<&RandomFrom<I>>()},
      {"function RandomFrom_Int64(const AValues: array of Int64): Int64", routine<&RandomFrom<L>>()},
      {"function RandomFrom_Double(const AValues: array of Double): Double", routine<&RandomFrom<double>>()},
      {"function InRange_Integer(const AValue, AMin, AMax: Integer): Boolean", routine<&InRange<I>>()},
      {"function InRange_Int64(const AValue, AMin, AMax: Int64): Boolean", routine<&InRange<L>>()},
      {"function InRange_Double(const AValue, AMin, AMax: Double): Boolean", routine<&InRange<double>>()},
      {"function EnsureRange_Integer(const AValue, AMin, AMax: Integer): Integer",
       routine<&EnsureRange<I>>()},
      {"function EnsureRange_Int64(const AValue, AMin, AMax: Int64): Int64", routine<&EnsureRange<L>>()},
      {"function EnsureRange_Double(const AValue, AMin, AMax: Double): Double",
       routine<&EnsureRange<double>>()},
      {"function Min_Integer(const A, B: Integer): Integer", routine<&Min<I>>()},
      {"function Min_Int64(const A, B: Int64): Int64", routine<&Min<L>>()},
      {"function Min_Single(const A, B: Single): Single", routine<&Min<float>>()},
      {"function Min_Double(const A, B: Double): Double", routine<&Min<double>>()},
      {"function Min_Extended(const A, B: Extended): Extended", routine<&Min<Ext>>()},
      {"function Max_Integer(const A, B: Integer): Integer", routine<&Max<I>>()},
      {"function Max_Int64(const A, B: Int64): Int64", routine<&Max<L>>()},
      {"function Max_Single(const A, B: Single): Single", routine<&Max<float>>()},
      {"function Max_Double(const A, B: Double): Double", routine<&Max<double>>()},
      {"function Max_Extended(const A, B: Extended): Extended", routine<&Max<Ext>>()},
      {"procedure DivMod(Dividend: Integer; Divisor: Word; var Result, Remainder: Word)",
       routine<&fDivMod>()},
  };
  for (const Fn& f : tail)
    lib.addRoutine(f.decl, f.fn);
}

// The first call builds the library and later calls return the same object. Initialization of a
// local static runs once even when several threads arrive together.
const Library& mathLibrary() {
  static const Library* lib = [] {
    // Never deleted, so the returned reference stays valid until the process ends, even in
    // destructors of other static objects.
    auto* l = new Library("MATH");
    // The dependency has to be in place before freeze() parses the declarations, since they may
    // name types of the system library.
    l->dependsOn(systemLibrary());
    SIRegister_Math(*l);
    // Last, because adding a declaration after this throws. Parsing here also makes a faulty
    // declaration text show up on first use of the library.
    l->freeze();
    return l;
  }();
  return *lib;
}

}  // namespace pse
