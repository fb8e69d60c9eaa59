// The engine as the host sees it: compile hooks, calls by name, variables by name, the per-line hook and
// stop, run-time errors, re-entrant calls, import binding, the byte-code listing.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"

namespace {

using pse::Compiler;
using pse::ErrorCode;
using pse::Exec;
using pse::Library;
using pse::Slot;
using pse::Value;

// A compiled script loaded into a machine with the system library bound.
struct Loaded {
  // Kept beside the machine because tests go back to it after loading, for its byte code, its
  // module and its messages.
  Compiler compiler;
  std::unique_ptr<Exec> exec = std::make_unique<Exec>();
  // True only when both the compile and the load succeeded; otherwise errors holds the compiler's
  // messages, one per line, or the machine's load error.
  bool ok = false;
  std::string errors;
};

// Compiles src and loads the result. The pointer returned is never null, so a caller must check ok
// before it uses exec. An extra library has to be given to both sides: the compiler takes its
// declarations from it, the machine its implementations. The compiler keeps a hook holding the raw
// pointer, so the library should outlive the returned object; the tests that pass one make it
// static.
std::unique_ptr<Loaded> loadWithHost(const std::string& src, const Library* extra = nullptr) {
  auto l = std::make_unique<Loaded>();
  // Asked for SYSTEM even when the script has no uses clause, which makes it the place to bring in
  // the extra declarations too. False for another unit makes its uses clause a compile error.
  l->compiler.onUses = [extra](Compiler& c, const std::string& unit) {
    if (unit != "SYSTEM")
      return false;
    c.useLibrary(pse::systemLibrary());
    if (extra)
      c.useLibrary(*extra);
    return true;
  };
  // On this path nothing is bound or loaded; ok stays false and the machine is returned empty.
  if (!l->compiler.compile(src, "test.pas")) {
    for (const auto& m : l->compiler.messages())
      l->errors += m.messageToString() + "\n";
    return l;
  }
  // Binding has to come before loadCode, because the load resolves the imports and fails with
  // "Cannot Import" for a routine it needs and cannot find.
  l->exec->bindLibrary(pse::systemLibrary());
  if (extra)
    l->exec->bindLibrary(*extra);
  l->ok = l->exec->loadCode(l->compiler.compiledCode());
  if (!l->ok)
    l->errors = l->exec->lastError().message();
  return l;
}

// Covers both ways to call. callFunction takes the expected result type from the C++ variable it
// fills (string or bool), while callByName works with any header through Value arguments and a
// Value result.
TEST(HostApi, CallsExportedRoutinesByNameWithNativeAndGenericSignatures) {
  auto l = loadWithHost(R"(
function PluginCaption: string; begin Result := 'My plugin'; end;
function ExportBefore(s: string): string; begin Result := '<' + s + '>'; end;
function Ready: Boolean; begin Result := True; end;
function Add(a: Integer; b: Int64; x: Double): Extended; begin Result := a + b + x; end;
var Calls: Integer;
procedure PluginWork; begin Calls := Calls + 1; end;
)");
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  std::string s;
  // Names are matched without regard to case, as in Pascal: the script declares PluginCaption.
  ASSERT_TRUE(ex.callFunction("plugincaption", s));
  EXPECT_EQ("My plugin", s);
  // The host passes and receives UTF-8, here a two-byte character, which must come back unchanged
  // around the added brackets.
  ASSERT_TRUE(ex.callFunction("ExportBefore", "x\xC3\xA9", s));
  EXPECT_EQ("<x\xC3\xA9>", s);
  bool b = false;
  ASSERT_TRUE(ex.callFunction("READY", b));
  EXPECT_TRUE(b);
  // Globals live as long as the loaded program, not just for one call: Calls starts at 0 and two
  // calls leave it at 2.
  ASSERT_TRUE(ex.callProcedure("PluginWork"));
  ASSERT_TRUE(ex.callProcedure("PluginWork"));
  std::int64_t calls = 0;
  ASSERT_TRUE(ex.getIntegerVariable("calls", calls));
  EXPECT_EQ(2, calls);

  // One argument for each of Integer, Int64 and Double; 2 + 40 + 0.5 comes back as a Real of 42.5.
  Value args[] = {Value::Int(2), Value::Int(40), Value::Real(0.5)};
  Value r;
  ASSERT_TRUE(ex.callByName("Add", args, &r));
  EXPECT_EQ(Value::Kind::Real, r.kind);
  EXPECT_DOUBLE_EQ(42.5, static_cast<double>(r.r));

  // A missing routine, or one of another header, is not called and is no error.
  EXPECT_FALSE(ex.callFunction("PluginHint", s));
  // PluginCaption is a function, so it does not match a call as a procedure; the next call gives
  // two arguments where Add takes three. The return value alone reports this, since lastError
  // stays clear.
  EXPECT_FALSE(ex.callProcedure("PluginCaption"));
  EXPECT_FALSE(ex.callByName("Add", std::span<const Value>(args, 2), &r));
  EXPECT_EQ(ErrorCode::ErNoError, ex.lastError().code);
}

// callByNameVar uses the argument array for both directions: values go in from it, and after a
// normal return the var and out parameters are stored back in the same elements.
TEST(HostApi, VarAndOutParametersGiveTheirValuesBackToTheHost) {
  auto l = loadWithHost(R"(
type TCloseAction = (caNone, caHide, caFree, caMinimize);
procedure Query(Sender: TObject; var CanClose: Boolean); begin CanClose := Sender = nil; end;
procedure Closing(var Action: TCloseAction); begin if Action = caHide then Action := caFree; end;
procedure Many(var s: string; n: Integer; out x: Extended; var a: AnsiString);
begin s := s + '!'; x := n / 4; a := a + a; end;
procedure Fails(var s: string); begin s := 'changed'; RaiseException(erCustomError, 'no'); end;
)");
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  // A null object arrives as nil, so Sender = nil holds and CanClose turns from False to True.
  Value q[] = {Value::Object(nullptr, nullptr), Value::Bool(false)};
  ASSERT_TRUE(ex.callByNameVar("Query", q));
  EXPECT_EQ(Value::Kind::Bool, q[1].kind);
  // A Boolean is carried in the integer member, with 1 for True.
  EXPECT_EQ(1, q[1].i);
  // An enumeration value travels as its ordinal: caHide is 1, and the routine changes it to
  // caFree, which is 2.
  Value c[] = {Value::Int(1)};
  ASSERT_TRUE(ex.callByNameVar("Closing", c));
  EXPECT_EQ(2, c[0].i);
  // Mixes the passing modes: s gains '!', x becomes 10 / 4 = 2.5 and a is doubled to 'abab', while
  // n is passed by value and stays 10.
  Value m[] = {Value::Str("h\xC3\xA9"), Value::Int(10), Value::Real(0), Value::Str("ab")};
  ASSERT_TRUE(ex.callByNameVar("Many", m));
  EXPECT_EQ("h\xC3\xA9!", m[0].s);
  EXPECT_EQ(10, m[1].i);
  EXPECT_DOUBLE_EQ(2.5, static_cast<double>(m[2].r));
  EXPECT_EQ("abab", m[3].s);

  // Without a place for the values, such a routine is not called; a value that does not fit is refused.
  EXPECT_FALSE(ex.callByName("Closing", c));
  // A string cannot become a TCloseAction, so the call is refused by its return value instead of
  // an exception.
  Value wrong[] = {Value::Str("x")};
  EXPECT_FALSE(ex.callByNameVar("Closing", wrong));
  // An error in the routine leaves the host's value as it was.
  Value f[] = {Value::Str("kept")};
  // The script has already assigned 'changed' when it raises, so this shows that values are copied
  // back only after a normal return, not while the routine runs.
  EXPECT_THROW(ex.callByNameVar("Fails", f), pse::ScriptException);
  EXPECT_EQ("kept", f[0].s);
}

TEST(HostApi, ReadsAndWritesGlobalVariablesByName) {
  auto l = loadWithHost(R"(
var Name: string; Count: Integer; Ratio: Extended; Flag: Boolean; Small: Byte; Raw: AnsiString;
function Describe: string;
begin
  Result := Name + ' ' + IntToStr(Count) + ' ' + FloatToStr(Ratio) + ' ' + IntToStr(Ord(Flag)) + ' ' + IntToStr(Small) + ' ' + Raw;
end;
)");
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  EXPECT_TRUE(ex.setStringVariable("NAME", "Ann"));
  EXPECT_TRUE(ex.setIntegerVariable("count", 7));
  EXPECT_TRUE(ex.setRealVariable("Ratio", 0.25));
  EXPECT_TRUE(ex.setBooleanVariable("Flag", true));
  EXPECT_TRUE(ex.setIntegerVariable("Small", 257));  // wraps like the script's own arithmetic
  EXPECT_TRUE(ex.setStringVariable("Raw", "bytes"));
  // A variable of another type and an unknown name are both answered with false; Count keeps its
  // 7, as the text from Describe shows.
  EXPECT_FALSE(ex.setStringVariable("Count", "x"));
  EXPECT_FALSE(ex.setIntegerVariable("Missing", 1));
  std::string s;
  ASSERT_TRUE(ex.callFunction("Describe", s));
  // The two 1s differ in origin: the first is Ord(Flag), the second is Small, where 257 wrapped to
  // 257 - 256 = 1.
  EXPECT_EQ("Ann 7 0.25 1 1 bytes", s);
  ASSERT_TRUE(ex.getStringVariable("name", s));
  EXPECT_EQ("Ann", s);
}

// A stop requested from the hook is a normal end of the call: the loop in Forever has no exit of
// its own, yet the call returns true and no error is recorded.
TEST(HostApi, LineHookStopsTheCurrentCallWithoutError) {
  auto l = loadWithHost(R"(
var Turns: Integer;
procedure Forever;
begin
  while True do
    Turns := Turns + 1;
end;
function AfterStop: string; begin Result := 'still usable'; end;
)");
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  int lines = 0;
  ex.onLine = [&lines](Exec& e) {
    // Tests for equality, so the stop is asked for once, on the 100th call of the hook. The count
    // is still 100 afterwards, which proves that no further line ran.
    if (++lines == 100)
      e.stop();
  };
  EXPECT_TRUE(ex.callProcedure("Forever"));
  EXPECT_EQ(100, lines);
  EXPECT_EQ(ErrorCode::ErNoError, ex.lastError().code);
  std::int64_t turns = 0;
  ex.getIntegerVariable("Turns", turns);
  // The loop spans two source lines, so 100 hook calls make roughly 50 turns at most; 40 leaves
  // room for how entry and loop lines are counted.
  EXPECT_GT(turns, 40);
  // The hook holds a reference to the local counter; removing it lets the next call run without it
  // and shows that the stop does not carry over.
  ex.onLine = nullptr;
  std::string s;
  ASSERT_TRUE(ex.callFunction("AfterStop", s));
  EXPECT_EQ("still usable", s);
}

// Without the limit the loop would run until i overflows past 2147483647 and turns negative.
// Reaching the limit ends the call as a stop does: it returns true and throws nothing.
TEST(HostApi, StepLimitEndsARunawayLoop) {
  auto l = loadWithHost("procedure Spin; var i: Integer; begin i := 0; repeat i := i + 1; until i < 0; end;");
  ASSERT_TRUE(l->ok) << l->errors;
  l->exec->setStepLimit(10000);
  EXPECT_TRUE(l->exec->callProcedure("Spin"));
}

// The source is split into lines so that the failing operator has a known place: row 4, with 'div'
// starting at column 15 after two spaces and "Result := a ".
TEST(HostApi, RuntimeErrorCarriesCodePositionAndRoutine) {
  auto l = loadWithHost(
      "procedure A; begin end;\n"
      "function Divide(a, b: Integer): Integer;\n"
      "begin\n"
      "  Result := a div b;\n"
      "end;\n"
      "function Outer: string; begin Result := IntToStr(Divide(1, 0)); end;\n");
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  std::string s;
  // The host gets the failure as an exception, and the details stay in lastError, where they are
  // read before the next call into the machine.
  EXPECT_THROW(ex.callFunction("Outer", s), pse::ScriptException);
  const pse::RuntimeError& e = ex.lastError();
  EXPECT_EQ(ErrorCode::ErDivideByZero, e.code);
  EXPECT_EQ("test.pas", e.file);
  EXPECT_EQ(4, e.row);
  EXPECT_EQ(15, e.col);
  // The error names the innermost routine, Divide, although the host called Outer.
  EXPECT_EQ("Divide", ex.routineText(e.proc));
  EXPECT_EQ("divide by Zero", e.message());
  // The machine stays usable after an error.
  EXPECT_TRUE(ex.callProcedure("A"));
}

// Sqrt has separate instructions for Double and Extended, so each is checked for its value, its
// error code and its position.
TEST(HostApi, SqrtOfANegativeValueFailsAtItsPosition) {
  auto l = loadWithHost(
      "var D: Double; E: Extended;\n"
      "procedure OnDouble; begin D := Sqrt(D); end;\n"
      "procedure OnExtended; begin E := Sqrt(E); end;\n");
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  struct Case {
    const char* proc;
    const char* var;
    int row, col;
  };
  // The columns point at the word Sqrt: "procedure OnDouble; begin D := " is 31 characters, giving
  // 32, and OnExtended is two letters longer, giving 34.
  for (const Case& c : {Case{"OnDouble", "D", 2, 32}, Case{"OnExtended", "E", 3, 34}}) {
    // 6.25 and its root 2.5 are exact in both types, so the result can be compared for equality
    // without a tolerance.
    ASSERT_TRUE(ex.setRealVariable(c.var, 6.25));
    EXPECT_TRUE(ex.callProcedure(c.proc));
    long double v = 0;
    ASSERT_TRUE(ex.getRealVariable(c.var, v));
    EXPECT_EQ(2.5L, v) << c.proc;
    // Uses the same variable and routine again, now with a negative value, so only the operand
    // differs between success and failure.
    ASSERT_TRUE(ex.setRealVariable(c.var, -1));
    EXPECT_THROW(ex.callProcedure(c.proc), pse::ScriptException) << c.proc;
    EXPECT_EQ(ErrorCode::ErMathError, ex.lastError().code) << c.proc;
    EXPECT_EQ(c.row, ex.lastError().row) << c.proc;
    EXPECT_EQ(c.col, ex.lastError().col) << c.proc;
  }
}

// The compiled bytes read back to the same program (every table, the new instructions included), and the
// module handed over in process runs as its bytes do.
TEST(HostApi, CompiledBytesReadBackAndLoadLikeTheModule) {
  // The body is chosen for its instructions, not its result: it mixes Double, Extended, Integer
  // and Int64 so that the listing below holds each instruction that must survive the round trip.
  auto l = loadWithHost(
      "var R: Double; N: Integer; S: string;\n"
      "procedure Run; var i: Integer; x: Double; e: Extended; k: Int64;\n"
      "begin\n"
      "  x := 0; e := 0; k := 5; S := '';\n"
      "  for i := 1 to 20 do begin\n"
      "    x := x + Sqrt(i * 0.5) + Abs(Sin(x)) + Cos(x * 0.25) + (i - 3) * 0.5;\n"
      "    e := e + Sqrt(e + 1) + Sin(e) + Cos(e);\n"
      "    N := N + i mod 7 + i div 3 + k mod 3 + k div 2;\n"
      "    if i mod 5 = 0 then S := S + IntToStr(i);\n"
      "  end;\n"
      "  R := x + e;\n"
      "end;\n");
  ASSERT_TRUE(l->ok) << l->errors;
  const std::string& bytes = l->compiler.compiledCode();
  pse::Module m;
  std::string why;
  ASSERT_TRUE(m.deserialize(bytes, why)) << why;
  // Writing the module out again must give identical bytes, which catches a table that is read but
  // not written, or written in another order.
  EXPECT_EQ(bytes, m.serialize());
  ASSERT_NE(nullptr, l->compiler.compiledModule());
  EXPECT_EQ(l->compiler.compiledModule()->listing(), m.listing());
  // Makes sure that the program really contains these instructions; otherwise the round trip could
  // pass without having covered them.
  for (const char* op :
       {"SQRT_F", "SIN_F", "COS_F", "ABS_F", "SQRT_E", "SIN_E", "COS_E", "MODI_I32", "DIVI_I64"})
    EXPECT_NE(std::string::npos, m.listing().find(op)) << op;

  // The second machine gets the module object where the first got bytes. It needs its own library
  // binding, since bindings belong to the machine and not to the program.
  Exec byModule;
  byModule.bindLibrary(pse::systemLibrary());
  ASSERT_TRUE(byModule.loadModule(*l->compiler.compiledModule()));
  ASSERT_TRUE(l->exec->callProcedure("Run"));
  ASSERT_TRUE(byModule.callProcedure("Run"));
  long double a = 0, b = 0;
  std::int64_t na = 0, nb = 0;
  std::string sa, sb;
  ASSERT_TRUE(l->exec->getRealVariable("R", a) && byModule.getRealVariable("R", b));
  ASSERT_TRUE(l->exec->getIntegerVariable("N", na) && byModule.getIntegerVariable("N", nb));
  ASSERT_TRUE(l->exec->getStringVariable("S", sa) && byModule.getStringVariable("S", sb));
  // Compared exactly, without a tolerance, because both machines run the same instructions on the
  // same starting values.
  EXPECT_EQ(a, b);
  EXPECT_EQ(na, nb);
  // i mod 5 = 0 holds for 5, 10, 15 and 20, whose digits are appended in turn.
  EXPECT_EQ("5101520", sb);
  EXPECT_EQ(sa, sb);
  // Guards against two machines that agree only because neither did any work.
  EXPECT_GT(na, 0);

  // Handed over, the program leaves the compiler.
  pse::Module taken = l->compiler.takeCompiledModule();
  // Taking the module empties the compiler: its module pointer becomes null and its byte code an
  // empty string, the same state as after the failed compile below.
  EXPECT_EQ(m.listing(), taken.listing());
  EXPECT_EQ(nullptr, l->compiler.compiledModule());
  EXPECT_EQ("", l->compiler.compiledCode());

  Compiler failed;
  EXPECT_FALSE(failed.compile("procedure P; begin x := 1; end;"));
  EXPECT_EQ(nullptr, failed.compiledModule());
  EXPECT_EQ("", failed.compiledCode());
}

// Throws a plain C++ exception, which the machine has to turn into a script error instead of
// letting it pass through as it is.
void failingHost(Exec&, Slot*, void*) {
  throw std::runtime_error("disk full");
}

TEST(HostApi, HostRoutineErrorNamesTheExternalRoutineAndCanBeCaught) {
  static Library lib("FAILING");
  // The library is static, so it is still frozen if the test runs again in the same process; the
  // check keeps the routine from being added twice.
  if (!lib.frozen()) {
    lib.addRoutine("procedure SaveAll(const path: string)", failingHost);
    lib.freeze();
  }
  auto l = loadWithHost(R"(
procedure Plain; begin SaveAll('x'); end;
function Guarded: string;
begin
  try
    SaveAll('x');
    Result := 'no';
  except
    Result := ExceptionParam;
  end;
end;
)",
                        &lib);
  ASSERT_TRUE(l->ok) << l->errors;
  Exec& ex = *l->exec;
  EXPECT_THROW(ex.callProcedure("Plain"), pse::ScriptException);
  // Uncaught, the C++ exception reaches the host as a ScriptException with the general code
  // erException, and its text gets the prefix "Exception: ".
  EXPECT_EQ(ErrorCode::erException, ex.lastError().code);
  EXPECT_EQ("Exception: disk full", ex.lastError().message());
  // For a host routine the text is built from the upper-case name and the declaration as it was
  // registered.
  EXPECT_EQ("External: SAVEALL procedure SaveAll(const path: string)", ex.routineText(ex.lastError().proc));
  std::string s;
  ASSERT_TRUE(ex.callFunction("Guarded", s));
  // Inside the script, ExceptionParam gives the bare text without the prefix.
  EXPECT_EQ("disk full", s);
}

// A host routine that calls back into the machine that called it, and into a second machine.
struct Reentry {
  // The second machine, not owned; null makes callBack leave it out.
  Exec* other = nullptr;
};
// f[0] is the place for the result and f[1] the argument n; user is the pointer given to
// addRoutine. Step and this routine call each other with n falling by one each time, until n
// reaches 0 and 'base' ends the recursion.
void callBack(Exec& ex, Slot* f, void* user) {
  pse::Value arg = pse::Value::Int(f[1].i - 1);
  pse::Value r;
  if (f[1].i <= 0) {
    pse::setStr16(f[0], u"base");
  } else if (ex.callByName("Step", std::span<const pse::Value>(&arg, 1), &r)) {
    std::string viaOther;
    auto* re = static_cast<Reentry*>(user);
    // Enters the second machine while calls in the first are still open, so the two must not share
    // any running state.
    if (re->other)
      re->other->callFunction("Name", viaOther);
    // Script strings are UTF-16 and Value strings UTF-8, hence the conversion before the result is
    // stored.
    pse::setStr16(f[0], pse::utf8ToUtf16(r.s + "+" + viaOther));
  }
}

TEST(HostApi, HostCodeMayCallBackIntoTheSameMachineAndAnother) {
  static Reentry re;
  static Library lib("REENTRY");
  if (!lib.frozen()) {
    lib.addRoutine("function CallBack(n: Integer): string", callBack, &re);
    lib.freeze();
  }
  auto other = loadWithHost("function Name: string; begin Result := 'o'; end;");
  ASSERT_TRUE(other->ok) << other->errors;
  // The machine belongs to a local of this test while re is static, so the pointer is cleared at
  // the end.
  re.other = other->exec.get();
  // Step stores its own text in a local before it calls out, so a nested call that overwrote the
  // frame of an outer one would show up in the result.
  auto l = loadWithHost(
      "function Step(n: Integer): string; var local: string; begin local := '[' + IntToStr(n); "
      "Result := local + CallBack(n) + ']'; end;",
      &lib);
  ASSERT_TRUE(l->ok) << l->errors;
  pse::Value arg = pse::Value::Int(2), r;
  ASSERT_TRUE(l->exec->callByName("Step", std::span<const pse::Value>(&arg, 1), &r));
  // From the inside out: Step(0) gives "[0base]", Step(1) wraps it as "[1[0base]+o]" and Step(2)
  // wraps that once more; each "+o" comes from the second machine.
  EXPECT_EQ("[2[1[0base]+o]+o]", r.s);
  re.other = nullptr;
}

// Arguments follow the result slot, so a and b are f[1] and f[2]. The cast keeps the sum within
// the 32 bits of a Pascal Integer.
void hostAdd(Exec&, Slot* f, void*) {
  f[0].i = static_cast<std::int32_t>(f[1].i + f[2].i);
}

TEST(HostApi, ExternalDeclarationsBindByNameAtLoad) {
  auto l = loadWithHost(
      "function HostAdd(a, b: Integer): Integer; external 'host';\n"
      "function Calc: string; begin Result := IntToStr(HOSTADD(40, 2)); end;");
  // Nothing binds HostAdd yet.
  EXPECT_FALSE(l->ok);
  // This text comes from the load, not the compile: an external declaration is enough for the
  // compiler, and the name is resolved only by the machine.
  EXPECT_EQ("Cannot Import HOSTADD", l->errors);
  // After a failed load the same machine can be given the missing routine and load the same bytes
  // again. The name matches in any case.
  l->exec->registerRoutine("hostadd", hostAdd);
  ASSERT_TRUE(l->exec->loadCode(l->compiler.compiledCode()));
  std::string s;
  ASSERT_TRUE(l->exec->callFunction("calc", s));
  EXPECT_EQ("42", s);
}

TEST(HostApi, UnboundImportFailsTheLoadAndUnusedOnesDoNot) {
  static Library lib("UNBOUND");
  if (!lib.frozen()) {
    // Declares the routine without an implementation, and the library is not bound to the machine
    // below either, so scripts compile against it but cannot link.
    lib.addRoutine("function Missing(x: Integer): Integer", nullptr);
    lib.freeze();
  }
  Compiler c;
  c.onUses = [](Compiler& cc, const std::string& u) {
    cc.useLibrary(pse::systemLibrary());
    cc.useLibrary(lib);
    return u == "SYSTEM";
  };
  ASSERT_TRUE(c.compile("function F: Integer; begin Result := Missing(1); end;", "m.pas"));
  Exec ex;
  ex.bindLibrary(pse::systemLibrary());
  EXPECT_FALSE(ex.loadCode(c.compiledCode()));
  EXPECT_EQ(ErrorCode::erCannotImport, ex.lastError().code);
  EXPECT_EQ("Cannot Import MISSING", ex.lastError().message());

  // The library still declares Missing, but this program does not call it, so the load has nothing
  // to resolve and succeeds on the machine that refused the first program.
  ASSERT_TRUE(c.compile("function F: Integer; begin Result := 1; end;", "m.pas"));
  EXPECT_TRUE(ex.loadCode(c.compiledCode()));
}

TEST(HostApi, DeclarationThatDoesNotParseIsRefused) {
  Library lib("BAD");
  // The faulty text is accepted here; declarations are parsed by freeze, which is where the error
  // appears.
  lib.addRoutine("function Broken(x: ): Integer", nullptr);
  // The inner handler checks the text and throws again so that EXPECT_THROW can check the type.
  // The word "function" appears twice because the whole declaration follows the fixed part of the
  // message.
  EXPECT_THROW(
      {
        try {
          lib.freeze();
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string("Unable to register function function Broken(x: ): Integer"), e.what());
          throw;
        }
      },
      std::runtime_error);
}

TEST(HostApi, UsesHookSeesSystemFirstThenUnitsInUpperCase) {
  Compiler c;
  std::vector<std::string> asked;
  // The hook can answer for a unit in two ways: by adding a library, or by compiling source text
  // for it and passing on that result.
  c.onUses = [&asked](Compiler& cc, const std::string& unit) {
    asked.push_back(unit);
    if (unit == "SYSTEM") {
      cc.useLibrary(pse::systemLibrary());
      return true;
    }
    if (unit == "HELPERS")
      return cc.compileUnit("function Twice(x: Integer): Integer; begin Result := 2 * x; end;", "Helpers");
    return false;
  };
  EXPECT_TRUE(c.compile("program P; uses Helpers; var i: Integer; begin i := Twice(2); end.", "p.pas"));
  // SYSTEM comes first although the script names only Helpers, and the hook sees the name as
  // HELPERS.
  EXPECT_EQ((std::vector<std::string>{"SYSTEM", "HELPERS"}), asked);
  asked.clear();
  EXPECT_FALSE(c.compile("uses Nowhere; begin end.", "p.pas"));
  ASSERT_EQ(1u, c.messages().size());
  // The message keeps the spelling of the source, unlike the hook, and 1:6 is where the name
  // starts after "uses ".
  EXPECT_EQ("[Error] p.pas(1:6): Unable to find or compile unit 'Nowhere'",
            c.messages()[0].messageToString());
}

TEST(HostApi, ExportCheckSeesHeadersAndCanRefuse) {
  Compiler c;
  std::vector<pse::RoutineInfo> seen;
  // Runs for each routine with its parsed header, and goes on after a refusal: all three routines
  // are seen although the first two are rejected.
  c.onExportCheck = [&seen](Compiler& cc, const pse::RoutineInfo& r) {
    seen.push_back(r);
    // Script names may be written in any case, so they are compared in upper case. The unsigned
    // char cast is needed because toupper is undefined for negative char values.
    std::string up = r.name;
    for (char& ch : up)
      ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // String and AnsiString are different base types here, so a PluginCaption that returns
    // AnsiString counts as a mismatch.
    bool bad = (up == "PLUGINCAPTION" && r.resultType != pse::BaseType::String) ||
               (up == "EXPORTBEFORE" && (r.params.size() != 1 || r.params[0].mode == pse::ParamMode::Var ||
                                         r.params[0].mode == pse::ParamMode::Out));
    // The hook supplies the message itself. The compiler adds none for the refusal, which is why
    // exactly two messages are expected; with no file and zero positions they print as "(0:0)".
    if (bad)
      cc.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0, up + " Function header does not match.");
    return !bad;
  };
  EXPECT_FALSE(
      c.compile("function PluginCaption: AnsiString; begin end;\n"
                "function ExportBefore(var s: string): string; begin end;\n"
                "procedure Other(a: Integer; const b: string); begin end;",
                "e.pas"));
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ(pse::BaseType::AnsiString, seen[0].resultType);
  EXPECT_EQ(pse::ParamMode::Var, seen[1].params[0].mode);
  EXPECT_EQ(pse::BaseType::String, seen[2].params[1].type);
  EXPECT_EQ(pse::ParamMode::Const, seen[2].params[1].mode);
  ASSERT_EQ(2u, c.messages().size());
  EXPECT_EQ("[Error] (0:0): PLUGINCAPTION Function header does not match.",
            c.messages()[0].messageToString());
  EXPECT_EQ("[Error] (0:0): EXPORTBEFORE Function header does not match.", c.messages()[1].messageToString());
  EXPECT_TRUE(c.compiledCode().empty());
}

TEST(HostApi, CompileGoesOnAfterAnErrorAndReportsEach) {
  Compiler c;
  // One fault on each of three lines: a type mismatch, an unknown name and a missing operand. Each
  // is reported where it stands, the last at the ';' found in place of an operand, and none hides
  // the next.
  EXPECT_FALSE(c.compile("var a: Integer;\nbegin\n  a := 'x';\n  b := 1;\n  a := a +;\nend.", "m.pas"));
  std::vector<std::string> msgs;
  for (const auto& m : c.messages())
    msgs.push_back(m.messageToString());
  EXPECT_EQ((std::vector<std::string>{"[Error] m.pas(3:8): Type mismatch",
                                      "[Error] m.pas(4:3): Unknown identifier 'b'",
                                      "[Error] m.pas(5:11): Unexpected ';'"}),
            msgs);
}

TEST(HostApi, CompiledCodeIsSelfContainedAndListable) {
  auto l = loadWithHost(
      "function Sum(n: Integer): Integer; var i: Integer; begin Result := 0; for i := 1 to n do "
      "Result := Result + i; end;\nfunction Show: string; begin Result := IntToStr(Sum(4)); end;");
  ASSERT_TRUE(l->ok) << l->errors;
  // A second machine loads the same bytes.
  Exec ex;
  // The byte code refers to host routines by name, so another machine can run it once it has bound
  // the library itself.
  ex.bindLibrary(pse::systemLibrary());
  ASSERT_TRUE(ex.loadCode(l->compiler.compiledCode()));
  std::string s;
  ASSERT_TRUE(ex.callFunction("Show", s));
  EXPECT_EQ("10", s);
  std::string listing = pse::listCode(l->compiler.compiledCode());
  EXPECT_NE(std::string::npos, listing.find("[PROC 0] function Sum(n: Integer): Integer"));
  EXPECT_NE(std::string::npos, listing.find("ADD_I32"));
  EXPECT_NE(std::string::npos, listing.find("INTTOSTR"));
  EXPECT_NE(std::string::npos, listing.find("H0 function IntToStr(i: Int64): string"));
  // Input that is not byte code gives an empty listing, while loadCode refuses it with an error
  // code; neither throws.
  EXPECT_EQ("", pse::listCode("not code"));
  EXPECT_FALSE(ex.loadCode("not code"));
  EXPECT_EQ(ErrorCode::erInvalidHeader, ex.lastError().code);
}

TEST(HostApi, CleanUpReleasesGlobalsAndForgetsTheProgram) {
  auto l = loadWithHost(
      "var Names: array of string; S: string;\nprocedure Fill; begin SetLength(Names, 2); Names[0] := "
      "'a' + IntToStr(1); S := Names[0] + 'b'; end;");
  ASSERT_TRUE(l->ok) << l->errors;
  // Fills the array and S ('a1' and 'a1b') first, so that cleanUp has strings and an array to
  // release.
  ASSERT_TRUE(l->exec->callProcedure("Fill"));
  l->exec->cleanUp();
  EXPECT_FALSE(l->exec->loaded());
  // After cleanUp the machine behaves as if it had no program: calls and variable lookups return
  // false.
  EXPECT_FALSE(l->exec->callProcedure("Fill"));
  std::string s;
  EXPECT_FALSE(l->exec->getStringVariable("S", s));
}

}  // namespace

namespace {

// Sets no onUses hook, so the scripts here compile without the system library and Sqrt, Sin, Cos
// and Abs must come from the compiler itself. A failed compile gives a text without any
// instruction, which the checks for expected instructions then reject.
std::string listingOf(const std::string& src) {
  Compiler c;
  if (!c.compile(src, "shape.pas"))
    return "compile failed";
  return pse::listCode(c.compiledCode());
}

// The shapes the compiler promises: constants folded with the machine's own arithmetic (never a division by
// zero), results computed straight into the variable, one instruction per loop turn, typed instructions.
TEST(ByteCodeShape, FoldsConstantsTargetsRegistersAndFusesLoops) {
  // Registers follow the order of declaration, so i is r0, n is r1 and d is r2 in the lines
  // expected below.
  std::string l = listingOf(
      "procedure P; var i, n: Integer; d: Double; begin n := 2 * 3 + 1; n := n + 1; for i := 1 to 10 do n := "
      "n - i; "
      "d := d * 0.5; end;");
  EXPECT_NE(std::string::npos, l.find("LOADI r1, 7")) << l;         // 2 * 3 + 1 folded
  EXPECT_NE(std::string::npos, l.find("ADDI_I32 r1, r1, 1")) << l;  // into n itself, no move
  EXPECT_NE(std::string::npos, l.find("SUB_I32 r1, r1, r0")) << l;
  EXPECT_NE(std::string::npos, l.find("FORUPI r0, 10,")) << l;
  EXPECT_NE(std::string::npos, l.find("MULK_F r2, r2, K")) << l;
  // A plain move would mean that some result went through a temporary before reaching its
  // variable.
  EXPECT_EQ(std::string::npos, l.find("MOV ")) << l;

  // Integer overflow wraps in folding as at run time; a constant division by zero is left to run time.
  l = listingOf("procedure P; var n: Integer; begin n := 2147483647 + 1; n := 1 div 0; end;");
  EXPECT_NE(std::string::npos, l.find("LOADI r0, -2147483648")) << l;
  // The division stays an instruction, so the error appears only if the statement is executed.
  EXPECT_NE(std::string::npos, l.find("DIV_I32")) << l;
}

// Integer and Double arithmetic stays in Double where the value is the same as Extended's; where it is not,
// one instruction widens a Double operand, reads an Extended literal and rounds the result to a Double (no
// conversions or constant loads of their own); Integer / Integer is one Double division; Sqrt, Sin, Cos and
// Abs are single instructions; div and mod by a constant need no check.
TEST(ByteCodeShape, DoubleArithmeticAndMathInstructions) {
  struct Case {
    const char* body;
    // Pieces of listing text, not whole names: "_E " rules out every instruction whose name ends
    // in _E, and "MOD_I" rules out the general form but not MODI_I32.
    std::vector<const char*> present, absent;
  };
  // In the first row i - j is computed as an Integer, converted once by I2F, then multiplied by
  // 0.5 and added to x by the single ADDMULK_F; 0.5 is exact in Double, so no Extended step is
  // needed. A negative divisor such as -3 keeps the general DIV_I32, whereas -16 and 255 fit as
  // immediates of ORI and ANDI.
  const Case cases[] = {
      {"x := x + (i - j) * 0.5;", {"I2F", "ADDMULK_F"}, {"_E ", "I2E", "E2F"}},
      {"x := i * 2 + 0.25;", {"I2F", "ADDK_F"}, {"_E ", "E2F"}},
      {"x := x + i * 0.1;",
       {"I2E", "MUL_EKE", "ADD_FEF r3, r3, "},
       {"E2F", "LOADK2"}},  // 0.1 is not a Double
      {"x := x + i * 0.20000000298023223876953125;",
       {"MUL_EKE"},
       {"MULK_F"}},                                                   // exact, but the product is not
      {"x := k * 0.5;", {"I2E", "MUL_EKF r3, "}, {"MULK_F", "E2F"}},  // an Int64 is not exact in a Double
      {"x := x * 0.001;", {"MUL_FKF r3, r3, K"}, {"MULK_F", "F2E", "E2F"}},  // nor beside a Double
      {"x := x * 0.999999 + 0.000001;", {"MULADDK_FF r3, r3, K"}, {"MUL_", "ADD_"}},
      {"x := x * 0.7 - 0.1;", {"MULADDK_FF r3, r3, K"}, {"MUL_", "SUB_"}},
      {"e := x / 0.3 + e;", {"DIV_FKE", "ADD_E r4, "}, {"F2E", "LOADK2", "E2F"}},
      {"x := e * x - 0.1;", {"MUL_EFE", "SUB_EKF r3, "}, {"F2E", "LOADK2", "E2F"}},
      {"x := (x * 0.1) / (x * 0.3);", {"DIV_EEF r3, "}, {"F2E", "E2F"}},
      {"x := i / j;", {"DIV_IF r3, r0, r1"}, {"I2", "_E "}},
      {"e := Abs(e);", {"ABS_E r4, "}, {"LT_E", "NEG_E"}},
      {"x := Sqrt(x) + Abs(Sin(x * 0.5)) + Cos(i);", {"SQRT_F", "SIN_F", "ABS_F", "COS_F"}, {"CALLH", "_E "}},
      {"e := Sqrt(x) + Sin(x);", {"SQRT_F", "SIN_E", "ADD_FEE"}, {"SIN_F", "CALLH"}},
      {"e := Sqrt(e) + Sqrt(i);", {"SQRT_E"}, {"SQRT_F", "CALLH"}},
      {"if Sin(x) > 0 then x := 1;", {"SIN_E"}, {"SIN_F"}},
      {"i := (i + j) mod 1000003 + j div 7 + k mod 10;",
       {"MODI_I32 ", "DIVI_I32 ", "MODI_I64 "},
       {"MOD_I", "DIV_I"}},
      {"i := i mod j + i div -3;", {"MOD_I32", "DIV_I32"}, {"MODI", "DIVI"}},
      {"k := (k + 3 * k) xor (k and 255);",
       {"MULI_I64 r6, r2, 3", "ANDI r7, r2, 255", "XOR r2, "},
       {"LOADI", "MOV "}},
      {"i := (i or -16) + j * 5;", {"ORI r6, r0, -16", "MULI_I32 r7, r1, 5"}, {"LOADI"}},
      {"k := k and 4294967295;", {"AND r2"}, {"ANDI"}},  // beyond an immediate
  };
  for (const Case& c : cases) {
    // The declarations fix the registers that the table relies on: i, j, k, x and e are r0 to r4,
    // and higher numbers are temporaries.
    std::string l =
        listingOf(std::string("procedure P; var i, j: Integer; k: Int64; x: Double; e: Extended; begin ") +
                  c.body + " end;");
    for (const char* p : c.present)
      EXPECT_NE(std::string::npos, l.find(p)) << c.body << "\n" << l;
    for (const char* a : c.absent)
      EXPECT_EQ(std::string::npos, l.find(a)) << c.body << "\n" << l;
  }
}

}  // namespace
