// The classes as scripts use them, where the conformance programs cannot reach: files in a temporary folder,
// lists handed in by the host, records from Point/Rect, and objects kept in a list after the script freed
// them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "scripting/engine/classes/classes.h"
#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "tests/support/tempenv.h"

namespace {

using pse::Compiler;
using pse::Exec;

// Output of WriteLn, collected per machine.
void writeLn(Exec& ex, pse::Slot* f, void*) {
  *static_cast<std::string*>(ex.data) += pse::utf16ToUtf8(pse::str16(f[0])) + "\n";
}

// Built on first use and never deleted, so the library outlives each compiler and machine it is
// given to.
const pse::Library& consoleLibrary() {
  static const pse::Library* lib = [] {
    auto* l = new pse::Library("TESTCONSOLE");
    l->addRoutine("procedure WriteLn(s: string)", writeLn);
    l->freeze();
    return l;
  }();
  return *lib;
}

// Compiles a script and loads it into a machine of its own. A failed compile or load leaves loaded
// false and the reason in errors, so tests assert loaded before they run anything.
struct ScriptRun {
  Compiler compiler;
  std::unique_ptr<Exec> exec = std::make_unique<Exec>();
  std::string out, errors;
  bool loaded = false;

  explicit ScriptRun(const std::string& src) {
    compiler.onUses = [](Compiler& c, const std::string& unit) {
      // The scripts here name no unit, so their classes and WriteLn come in through this one unit;
      // any other name is refused.
      if (unit != "SYSTEM")
        return false;
      c.useLibrary(pse::systemLibrary());
      c.useLibrary(pse::classesLibrary());
      c.useLibrary(consoleLibrary());
      return true;
    };
    if (!compiler.compile(src, "test.pas")) {
      for (const auto& m : compiler.messages())
        errors += m.messageToString() + "\n";
      return;
    }
    // The machine keeps the address of out for writeLn, so a ScriptRun must stay where it was
    // built.
    exec->data = &out;
    // The machine needs the same three libraries the compiler was given, before the code that
    // calls them is loaded.
    exec->bindLibrary(pse::systemLibrary());
    exec->bindLibrary(pse::classesLibrary());
    exec->bindLibrary(consoleLibrary());
    loaded = exec->loadCode(compiler.compiledCode());
    if (!loaded)
      errors = exec->lastError().message();
  }
  // Runs the main block; the run-time error's message when there is one.
  std::string runMain() {
    try {
      exec->runMain();
    } catch (const pse::ScriptException&) {
      // The text comes from the machine, not from the exception; an empty result means the main
      // block ended without an error.
      return exec->lastError().message();
    }
    return {};
  }
};

// A script string literal for a path.
std::string lit(const std::string& s) {
  // The path goes in unescaped, so it must hold no single quote.
  return "'" + s + "'";
}

TEST(ClassesScript, FilesRoundTripThroughListsAndStreams) {
  hx::test::TempEnv env;
  std::string dir = env.root().string();
  // A backslash in a script's path is a separator.
  std::string listFile = dir + "\\list.txt", streamFile = dir + "/stream.bin";
  // Each raw piece before a path ends in the script's open bracket, because the next bracket and
  // quote close the C++ literal; the piece after the path starts with the script's closing
  // bracket.
  ScriptRun r(R"(
var L, L2: TStringList; F: TFileStream; M: TMemoryStream; b: AnsiString;
begin
  L := TStringList.Create;
  L.Add('Zürich'); L.Add('line two');
  L.SaveToFile()" +
              lit(listFile) + R"();
  L2 := TStringList.Create;
  L2.LoadFromFile()" +
              lit(listFile) + R"();
  WriteLn(IntToStr(L2.Count) + ' ' + L2[0]);
  F := TFileStream.Create()" +
              lit(streamFile) + R"(, fmCreate or fmShareExclusive);
  F.WriteBuffer('abc', 3);
  if F.FileName = )" +
              lit(streamFile) + R"( then WriteLn('True');
  F.Free;
  M := TMemoryStream.Create;
  M.LoadFromFile()" +
              lit(streamFile) + R"();
  M.ReadBuffer(b, M.Size);
  WriteLn(b);
  try
    F := TFileStream.Create()" +
              lit(dir + "/missing.bin") + R"(, fmOpenRead);
  except
    on E: EFOpenError do WriteLn('open error');
  end;
  M.Free; L.Free; L2.Free;
end.)");
  ASSERT_TRUE(r.loaded) << r.errors;
  EXPECT_EQ("", r.runMain());
  EXPECT_EQ("2 Zürich\nTrue\nabc\nopen error\n", r.out);
  // Finding list.txt directly under the root shows that the backslash was not taken into the name.
  // The last line ends in CR LF too.
  EXPECT_EQ("Zürich\r\nline two\r\n", hx::test::ReadFileBytes(env.root() / "list.txt"));
}

TEST(ClassesScript, PointAndRectFillTheirRecords) {
  ScriptRun r(R"(
var P: TPoint; R: TRect;
begin
  P := Point(3, -4);
  R := Rect(1, 2, 30, 40);
  WriteLn(IntToStr(P.X) + ',' + IntToStr(P.Y) + ' ' + IntToStr(R.Left) + ',' + IntToStr(R.Top) + ',' +
    IntToStr(R.Right) + ',' + IntToStr(R.Bottom));
end.)");
  ASSERT_TRUE(r.loaded) << r.errors;
  EXPECT_EQ("", r.runMain());
  // All six numbers differ, so a swapped field would show.
  EXPECT_EQ("3,-4 1,2,30,40\n", r.out);
}

TEST(ClassesScript, HostListHandedInAndEventFiredByHostCode) {
  ScriptRun r(R"(
var Lines: TStringList; Seen: Integer;
procedure Changed(Sender: TObject);
begin
  Seen := Seen + TStringList(Sender).Count;
end;
procedure Hook;
begin
  Lines.OnChange := @Changed;
  Lines.Add('from script');
end;
)");
  ASSERT_TRUE(r.loaded) << r.errors;
  pse::TStringList host;
  host.Add(u"from host");
  // The variable refers to the host's own list, not to a copy: lines added on either side count
  // for both.
  ASSERT_TRUE(r.exec->SetVarToInstance("Lines", &host));
  ASSERT_TRUE(r.exec->callProcedure("Hook"));
  std::int64_t seen = 0;
  ASSERT_TRUE(r.exec->getIntegerVariable("Seen", seen));
  // Hook sets the handler before it adds, so the handler runs once, with two lines in the list: 0
  // + 2.
  EXPECT_EQ(2, seen);
  host.Add(u"again");  // the host's own change reaches the script's handler
  ASSERT_TRUE(r.exec->getIntegerVariable("Seen", seen));
  // The third line fires it again: 2 + 3.
  EXPECT_EQ(5, seen);
  r.exec.reset();  // the machine is gone: the handler must not be called any more
  host.Add(u"after");
  // The lines are one from the host, one from the script, then "again" and "after".
  EXPECT_EQ(4, host.GetCount());
}

TEST(ClassesScript, AnObjectFreedWhileInAListReadsAsFreed) {
  ScriptRun r(R"(
var L, Inner: TStringList;
begin
  L := TStringList.Create;
  Inner := TStringList.Create;
  L.AddObject('inner', Inner);
  Inner.Free;
  try
    WriteLn(IntToStr(TStringList(L.Objects[0]).Count));
  except
    WriteLn('freed');
  end;
  L.Free;
end.)");
  // L still holds the freed Inner, so reading its Count must raise an error the script can catch.
  ASSERT_TRUE(r.loaded) << r.errors;
  EXPECT_EQ("", r.runMain());
  EXPECT_EQ("freed\n", r.out);
}

// Lists that hold objects, themselves among them, left for the machine's clean-up (run under ASan).
TEST(ClassesScript, ListsHoldingObjectsAreCleanedUpWithTheMachine) {
  // The script frees nothing: L and M refer to each other, L to itself, and the last component is
  // reachable only through its owner C, which frees it, so the machine must not free it again.
  ScriptRun r(R"(
var L, M: TStringList; C: TComponent;
begin
  L := TStringList.Create;
  M := TStringList.Create;
  C := TComponent.Create(nil);
  L.AddObject('m', M);
  M.AddObject('l', L);
  L.AddObject('self', L);
  M.AddObject('c', C);
  TComponent.Create(C);
end.)");
  ASSERT_TRUE(r.loaded) << r.errors;
  EXPECT_EQ("", r.runMain());
  r.exec.reset();
}

TEST(ClassesScript, UncaughtBoundsErrorIsARunTimeError) {
  ScriptRun r(R"(
var L: TStringList;
begin
  L := TStringList.Create;
  L.Add('a');
  L.Delete(5);
end.)");
  ASSERT_TRUE(r.loaded) << r.errors;
  // The list has one line, so 5 is out of range; with no try block the error ends the main block.
  EXPECT_NE(std::string::npos, r.runMain().find("List index out of bounds (5)"));
}

}  // namespace
