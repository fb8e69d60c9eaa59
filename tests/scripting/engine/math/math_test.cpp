// The mathematics library as scripts call it: every routine against Free Pascal's results (math_facts.pas,
// its output math_facts.out made by fpc), the facts where Free Pascal differs from the library scripts know,
// and the arguments that must fail with a run-time error rather than crash or wrap.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "scripting/engine/math/mathlib.h"
#include "scripting/engine/pascalrun.h"
#include "tests/scripting/engine/libscript.h"

namespace {

namespace fs = std::filesystem;
using pse::test::LibScript;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the statements; their output, or the error.
std::string run(const std::string& vars, const std::string& body) {
  LibScript s("var " + vars + ";\nbegin\n" + body + "\nend.", {&pse::mathLibrary()});
  if (!s.loaded)
    return "compile: " + s.errors;
  std::string err = s.run();
  return err.empty() ? s.out : "error: " + err;
}

TEST(ScriptMath, EveryRoutineAgreesWithFreePascal) {
  const fs::path dir = fs::path(PSE_MATH_TEST_DIR);
  std::string out, err;
  const pse::Library* extra[] = {&pse::mathLibrary()};
  EXPECT_EQ(0, pse::RunPascalFile((dir / "math_facts.pas").string(), out, err, false, 0, extra)) << err;
  EXPECT_EQ(readAll(dir / "math_facts.out"), out);
}

// A division by zero, an invalid operation or an overflow inside a routine raises EZeroDivide, EInvalidOp or
// EOverflow instead of giving an infinity or NaN (math_faults.out is Free Pascal's output).
TEST(ScriptMath, FaultsOfTheProcessorRaiseAsInDelphi) {
  const fs::path dir = fs::path(PSE_MATH_TEST_DIR);
  std::string out, err;
  const pse::Library* extra[] = {&pse::mathLibrary()};
  EXPECT_EQ(0, pse::RunPascalFile((dir / "math_faults.pas").string(), out, err, false, 0, extra)) << err;
  EXPECT_EQ(readAll(dir / "math_faults.out"), out);
}

// A program's global declarations named like the library's routines (a variable "sum", a constant "Power",
// a type "Mean", routines "Floor" and "Ceil") hide them, as in Free Pascal (names_hide_math.out is its
// output).
TEST(ScriptMath, ProgramDeclarationsHideTheLibrarysNames) {
  const fs::path dir = fs::path(PSE_MATH_TEST_DIR);
  std::string out, err;
  const pse::Library* extra[] = {&pse::mathLibrary()};
  EXPECT_EQ(0, pse::RunPascalFile((dir / "names_hide_math.pas").string(), out, err, false, 0, extra)) << err;
  EXPECT_EQ(readAll(dir / "names_hide_math.out"), out);
}

// Double arithmetic in the shapes the engine fuses (x * k1 + k2, x * k1 + y * k2, a + y * z and their
// Extended forms) with operands at the edges: a finite result too large for its type raises, an infinite or
// NaN operand passes through (real_overflow_shapes.out is Free Pascal's output).
TEST(ScriptMath, RealOverflowInEveryFusedShape) {
  const fs::path dir = fs::path(PSE_MATH_TEST_DIR);
  std::string out, err;
  const pse::Library* extra[] = {&pse::mathLibrary()};
  EXPECT_EQ(
      0, pse::RunPascalFile((dir / "real_overflow_shapes.pas").string(), out, err, false, 0, extra, {}, true))
      << err;
  EXPECT_EQ(readAll(dir / "real_overflow_shapes.out"), out);
}

// The library's open-array routines given a script routine's open-array parameter that names a static array
// (open_array_views.out is Free Pascal's output).
TEST(ScriptMath, OpenArrayParametersOfStaticArraysReachTheLibrary) {
  const fs::path dir = fs::path(PSE_MATH_TEST_DIR);
  std::string out, err;
  const pse::Library* extra[] = {&pse::mathLibrary()};
  EXPECT_EQ(0,
            pse::RunPascalFile((dir / "open_array_views.pas").string(), out, err, false, 0, extra, {}, true))
      << err;
  EXPECT_EQ(readAll(dir / "open_array_views.out"), out);
}

TEST(ScriptMath, FactsOfTheLibraryItself) {
  struct Case {
    const char* expr;
    const char* printed;
  };
  // Printed with FloatToStr, IntToStr or BoolToStr.
  const Case cases[] = {
      {"FloatToStr(DegToGrad(360))", "400"},
      {"FloatToStr(GradToDeg(400))", "360"},
      {"FloatToStr(DegToCycle(360) - GradToCycle(400))", "0"},
      {"FloatToStr(MinSingle)", "1.5E-45"},
      {"FloatToStr(MaxSingle)", "3.4E38"},
      {"FloatToStr(MinDouble)", "5E-324"},
      {"FloatToStr(MaxDouble)", "1.7E308"},
      {"FloatToStr(MinExtended)", "3.4E-4932"},
      {"FloatToStr(MaxExtended)", "1.1E4932"},
      // A zero epsilon means the type's resolution, in CompareValue as in SameValue.
      {"IntToStr(CompareValue_Single(1, 1.00001, 0))", "0"},
      {"IntToStr(CompareValue_Double(1, 1 + 1e-13, 0))", "0"},
      {"IntToStr(CompareValue_Extended(1, 1 + 1e-10, 0))", "-1"},
      {"IntToStr(RandomRange(-3, -3))", "-3"},
      {"BoolToStr(IsNan_Single(NaN), True)", "True"},
      {"IntToStr(LessThanValue) + IntToStr(EqualsValue) + IntToStr(GreaterThanValue)", "-101"},
      {"IntToStr(ZeroValue) + IntToStr(PositiveValue)", "01"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(c.printed) + "\n", run("x: Integer", std::string("WriteLn(") + c.expr + ");"))
        << c.expr;
}

TEST(ScriptMath, NaNIsQuietWithTheSignBitSet) {
  LibScript s("var X, Y: Extended; begin X := NaN; Y := NegInfinity; end.", {&pse::mathLibrary()});
  ASSERT_TRUE(s.loaded) << s.errors;
  ASSERT_EQ("", s.run());
  long double x = 0, y = 0;
  ASSERT_TRUE(s.exec->getRealVariable("X", x));
  ASSERT_TRUE(s.exec->getRealVariable("Y", y));
  EXPECT_TRUE(std::isnan(x));
  EXPECT_TRUE(std::signbit(x));
  std::uint64_t mantissa = 0;
  std::memcpy(&mantissa, &x, 8);
  EXPECT_EQ(0xC000000000000000ull, mantissa);  // integer bit and the quiet bit, no payload
  EXPECT_TRUE(std::isinf(y) && y < 0);
}

TEST(ScriptMath, BadArgumentsAreRunTimeErrors) {
  struct Case {
    const char* body;
    const char* error;  // part of the message
  };
  const Case cases[] = {
      {"DivMod(10, 0, q, r);", "Division by zero"},     {"DivMod(-10, 3, q, r);", "negative dividend"},
      {"DivMod(65536 * 2, 2, q, r);", "exceeds 65535"}, {"i := Ceil(3e9);", "Integer range"},
      {"i := Floor(-3e9);", "Integer range"},           {"i := Floor(NaN);", "Integer range"},
      {"i := Ceil(Infinity);", "Integer range"},        {"i := RandomFrom_Integer(ai);", "empty array"},
      {"l := RandomFrom_Int64(al);", "empty array"},    {"d := RandomFrom_Double(ad);", "empty array"},
  };
  for (const Case& c : cases) {
    std::string r =
        run("q, r: Word; i: Integer; l: Int64; d: Double; ai: array of Integer; "
            "al: array of Int64; ad: array of Double",
            c.body);
    EXPECT_NE(std::string::npos, r.find("error: ")) << c.body << " -> " << r;
    EXPECT_NE(std::string::npos, r.find(c.error)) << c.body << " -> " << r;
  }
  // Caught by the script as the exception classes it knows.
  EXPECT_EQ("div\nmath\n", run("q, r: Word",
                               "try DivMod(1, 0, q, r); except on E: EDivByZero do WriteLn('div'); end;\n"
                               "try q := Ceil(1e10); except on E: EMathError do WriteLn('math'); end;"));
}

// IntPower squares the base only as far as the exponent's bits need: a power that fits Extended (2^8192,
// 2^16383, 2.7^-9466) is no overflow because a further square would be.
TEST(ScriptMath, IntPowerReachesTheTopOfTheExtendedRange) {
  struct Case {
    const char* expr;
    const char* printed;
  };
  const Case cases[] = {
      {"IntPower(2, 8192)", "1.09074813561942E2466"},    {"IntPower(2, 16383)", "5.94865747678616E4931"},
      {"IntPower(-3, 10001)", "-4.89405055602788E4771"}, {"IntPower(2, -16000)", "3.3118402219455E-4817"},
      {"IntPower(2, 1024)", "1.79769313486232E308"},     {"IntPower(2, 0)", "1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(std::string(c.printed) + "\n",
              run("x: Extended", std::string("WriteLn(FloatToStr(") + c.expr + "));"))
        << c.expr;
  // Beyond the range it still overflows.
  EXPECT_NE(std::string::npos, run("x: Extended", "x := IntPower(2, 16384);").find("error: ")) << "2^16384";
}

// AValue is raised to AMin first and then lowered to AMax, so when AMin is above AMax the answer is AMax.
TEST(ScriptMath, EnsureRangeTakesAMinThenAMax) {
  EXPECT_EQ("-7 -7 -7\n", run("x: Integer",
                              "WriteLn(IntToStr(EnsureRange_Integer(8, 13, -7)) + ' ' + "
                              "IntToStr(EnsureRange_Int64(20, 13, -7)) + ' ' + "
                              "FloatToStr(EnsureRange_Double(0, 13, -7)));"));
  EXPECT_EQ("5 13 10\n", run("x: Integer",
                             "WriteLn(IntToStr(EnsureRange_Integer(5, 0, 10)) + ' ' + "
                             "IntToStr(EnsureRange_Int64(-3, 13, 20)) + ' ' + "
                             "FloatToStr(EnsureRange_Double(12.5, 0, 10)));"));
}

TEST(ScriptMath, OnlySuffixedOverloads) {
  EXPECT_EQ(110u, pse::mathLibrary().routines().size());
  for (const char* plain : {"Min(1, 2)", "Max(1, 2)", "Sign(1)", "IfThen(True, 1, 2)", "InRange(1, 1, 2)",
                            "EnsureRange(1, 1, 2)", "CompareValue(1, 2)"}) {
    LibScript s(std::string("var i: Integer; begin i := ") + plain + "; end.", {&pse::mathLibrary()});
    EXPECT_FALSE(s.loaded) << plain;
    EXPECT_NE(std::string::npos, s.errors.find("Unknown identifier")) << plain << ": " << s.errors;
  }
}

}  // namespace
