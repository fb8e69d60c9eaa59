// Record arguments of host routines: the fields read by name from the frame, wherever the record's slots lie.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/host/bindhelp.h"

namespace hx {
namespace {

using pse::Exec;
using pse::Slot;

const pse::Library& recordLibrary();

const pse::Type& param(const char* routine, size_t index) {
  return hxb::ParamType(recordLibrary(), routine, index);
}

const pse::Library& recordLibrary() {
  static const pse::Library* lib = [] {
    auto* L = new pse::Library("RECORDARG_TEST");
    L->dependsOn(pse::systemLibrary());
    // An Extended (two slots) and a nested record ahead of the fields read: offsets are not field indexes.
    L->addType("TInner", "record a, b: Int64; end");
    L->addType("TRec",
               "record e: Extended; inner: TInner; Name: string; n: integer; ok: boolean; x: double; end");
    L->addRoutine(
        "function Show(k: integer; const r: TRec; t: string): string", +[](Exec& ex, Slot* f, void*) {
          // The result takes f[0], k f[1], the record the slots from f[2], t the slot after it.
          const pse::Type& type = param("Show", 1);
          const hxb::RecordArg r(ex, type, f + 2);
          hxb::PutU8(f[0], std::to_string(f[1].i) + " " + r.Get<std::string>("NAME") + " " +
                               std::to_string(r.Get<int>("n")) + " " + (r.Get<bool>("ok") ? "T" : "F") + " " +
                               std::to_string(r.Get<double>("x")) + " " + hxb::U8(f[2 + type.slots]));
        });
    L->addRoutine(
        "procedure Wrong(r: TRec; which: integer)", +[](Exec& ex, Slot* f, void*) {
          const pse::Type& type = param("Wrong", 0);
          const hxb::RecordArg r(ex, type, f);
          if (f[type.slots].i == 0)
            (void)r.Get<double>("e");
          else
            (void)r.Get<int>("missing");
        });
    return L;
  }();
  return *lib;
}

// Compiles and runs a main block that sets S; S's value, or the compile or run-time error.
std::string run(const std::string& body) {
  pse::Compiler compiler;
  compiler.onUses = [](pse::Compiler& c, const std::string& unit) {
    if (unit != "SYSTEM")
      return false;
    c.useLibrary(pse::systemLibrary());
    c.useLibrary(recordLibrary());
    return true;
  };
  const std::string src = "var S: string; R: TRec;\nbegin\n" + body + "\nend.";
  if (!compiler.compile(src, "t.pas"))
    return "COMPILE: " + compiler.messages().front().messageToString();
  Exec ex;
  ex.bindLibrary(pse::systemLibrary());
  ex.bindLibrary(recordLibrary());
  if (!ex.loadCode(compiler.compiledCode()))
    return "LOAD: " + ex.lastError().message();
  try {
    ex.runMain();
  } catch (const pse::ScriptException&) {
    return "ERROR: " + ex.lastError().message();
  }
  std::string s;
  ex.getStringVariable("S", s);
  return s;
}

TEST(RecordArg, FieldsAreReadByNameAndTheRecordStaysTheScripts) {
  EXPECT_EQ(run("R.e := 1.5; R.inner.a := 7; R.Name := 'Zürich ' + IntToStr(3); R.n := -4; R.ok := True;\n"
                "R.x := 2.25;\nS := Show(9, R, 'tail');\nS := S + '|' + R.Name + '|' + IntToStr(R.inner.a);"),
            "9 Zürich 3 -4 T 2.250000 tail|Zürich 3|7");
  EXPECT_EQ(run("S := Show(1, R, '');"), "1  0 F 0.000000 ");
}

TEST(RecordArg, AFieldOfAnotherTypeOrNameIsARunTimeError) {
  EXPECT_EQ(run("Wrong(R, 0);"), "ERROR: Exception: Record field e has type Extended");
  EXPECT_EQ(run("Wrong(R, 1);"), "ERROR: Exception: Record TRec has no field missing");
  EXPECT_THROW(hxb::ParamType(recordLibrary(), "Show", 3), std::logic_error);
  EXPECT_THROW(hxb::ParamType(recordLibrary(), "Nothing", 0), std::logic_error);
}

}  // namespace
}  // namespace hx
