// The shape of the code the compiler emits, read from the listing, for constructs whose operands once shared
// a register or whose short-circuit jumps skipped the other operand. Every compile here runs with the
// compiler's own check of its temporaries switched on.

#include "scripting/engine/compiler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "scripting/engine/bytecode.h"
#include "scripting/engine/library.h"
#include "tests/scripting/engine/libscript.h"

namespace {

struct Ins {
  int pc = 0;
  std::string op;
  std::vector<std::string> args;  // as listed: "r3", "G0", "@36", "10", ...
};

struct Listing {
  std::vector<Ins> code;  // the main program's
  std::string slotOf(const std::string& global) const {
    auto at = text.find(" " + global + ":");
    if (at == std::string::npos)
      return "?";
    auto start = text.rfind(" G", at - 1);
    return text.substr(start + 1, at - start - 1);
  }
  std::string text;
};

Listing listing(const std::string& body) {
  const std::string src =
      "program P;\n"
      "type TPt = record X, Y: Integer; end;\n"
      "var a: array[0..4] of Integer; pts: array[0..2] of TPt; qty: array of Integer; recs: array of TPt;\n"
      "  price: array of Double; s3: array[1..3] of Integer; i, x, y, r: Integer;\n"
      "  p, q, b: Boolean; d: Double;\n"
      "procedure Bump(var v: Integer); begin v := v + 1; end;\n"
      "procedure Scale(var v: array of Integer); begin v[0] := 0; end;\n"
      "begin\n" +
      body + "\nend.\n";
  pse::Compiler c;
  c.checkTemps = true;
  c.onUses = [](pse::Compiler& cc, const std::string& unit) {
    if (unit != "SYSTEM")
      return false;
    cc.useLibrary(pse::systemLibrary());
    return true;
  };
  Listing out;
  if (!c.compile(src, "p.pas")) {
    std::string msgs;
    for (const auto& m : c.messages())
      msgs += m.messageToString() + "\n";
    ADD_FAILURE() << body << "\n" << msgs;
    return out;
  }
  out.text = pse::listCode(c.compiledCode());
  std::istringstream in(out.text);
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    if (line.rfind("[PROC", 0) == 0)
      inMain = line.find("!MAIN") != std::string::npos;
    if (!inMain || line.size() < 3 || line[0] != ' ')
      continue;
    std::istringstream l(line);
    std::string pcText;
    Ins ins;
    l >> pcText >> ins.op;
    if (!pcText.empty() && pcText[0] == '*')
      pcText.erase(0, 1);
    ins.pc = std::atoi(pcText.c_str());
    std::string arg;
    while (l >> arg) {
      if (arg.back() == ',')
        arg.pop_back();
      ins.args.push_back(arg);
    }
    out.code.push_back(ins);
  }
  return out;
}

bool isArith(const std::string& op) {
  for (const char* prefix : {"ADD_", "SUB_", "MUL_", "DIV_", "MOD_"})
    if (op.rfind(prefix, 0) == 0)
      return true;
  return false;
}

TEST(EmittedCode, OperandsOfAnIndexedLoadKeepTheirOwnRegisters) {
  // Each binary operation reads two different registers: the loaded element is not overwritten by the other
  // operand before the operation reads it.
  const char* cases[] = {
      "r := a[i] * i;",  // a constant operand is an immediate: no second register to compare
      "r := a[i] + a[i];",       "r := (a[i] * 10) + a[i + 1];", "r := pts[i].X * 10 + pts[i].Y;",
      "d := qty[i] * price[i];",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    int ops = 0;
    for (const auto& ins : listing(body).code) {
      if (!isArith(ins.op) || ins.args.size() != 3)
        continue;
      ++ops;
      EXPECT_NE(ins.args[1], ins.args[2]) << ins.op << " at " << ins.pc;
    }
    EXPECT_GT(ops, 0);
  }
}

TEST(EmittedCode, ShortCircuitedLeftOperandIsDecidedBeforeTheRightOperand) {
  // The right operand reads y; no jump of the left operand may reach past
  // the start of the right operand's code, which would leave the right operand uncomputed on that path.
  const char* cases[] = {
      "b := (not ((x > 3) and (x < 12))) = ((y <= 3) or (y >= 12));",
      "b := (p or q) = (y <= 3);",
      "b := (p and q) <> (y < 3);",
      "b := (p and (x > 1)) xor (y < 3);",
      "b := (x <= 3) = ((y > 0) or p);",
  };
  for (const char* body : cases) {
    SCOPED_TRACE(body);
    Listing l = listing(body);
    std::string y = l.slotOf("y");
    int rightStart = -1;
    for (const auto& ins : l.code)
      for (const auto& a : ins.args)
        if (a == y && rightStart < 0)
          rightStart = ins.pc;
    ASSERT_GE(rightStart, 0);
    for (const auto& ins : l.code) {
      if (ins.pc >= rightStart)
        break;
      for (const auto& a : ins.args)
        if (a[0] == '@') {
          EXPECT_LE(std::atoi(a.c_str() + 1), rightStart) << ins.op << " at " << ins.pc;
        }
    }
  }
}

TEST(EmittedCode, VarArgumentsOfArrayElementsAndStaticArrays) {
  // A dynamic-array element is passed by its (bounds-checked) address, which holds the array's block until
  // the call is over: the callee may drop the array. The hold is let go after the call.
  std::string held;
  int call = -1, released = -1;
  for (const auto& ins : listing("SetLength(qty, 3); Bump(qty[i]);").code) {
    if (ins.op == "DIDXP")
      held = ins.args.back();
    if (ins.op == "CALL") {
      EXPECT_FALSE(held.empty());
      call = ins.pc;
    }
    if (ins.op == "CLR" && !held.empty() && ins.args[0] == held)
      released = ins.pc;
  }
  EXPECT_GT(released, call);
  // An element read with no call while its address is in use holds nothing.
  for (const auto& ins : listing("SetLength(recs, 3); x := recs[i].X + recs[i].Y; recs[i].Y := x;").code)
    EXPECT_NE(ins.op, "DIDXP");
  // A static array for an open-array var parameter: the callee gets a view of the caller's elements, so no
  // copy is made before the call and none written back after it (which would undo the callee's direct
  // writes).
  int view = -1, copies = 0;
  call = -1;
  for (const auto& ins : listing("Scale(s3);").code) {
    if (ins.op == "SA2OA")
      view = ins.pc;
    if (ins.op == "CALL")
      call = ins.pc;
    if (ins.op == "SA2DA" || ins.op == "COPYB")
      ++copies;
  }
  EXPECT_GE(view, 0);
  EXPECT_GT(call, view);
  EXPECT_EQ(copies, 0);
}

// A constant folded by the compiler has the value the machine computes for a variable holding it, at the
// edges of the types too (folding once overflowed the compiler's own arithmetic there).
TEST(ConstantFolding, SqrAndAbsOfIntegerConstantsWrapAsTheMachineDoes) {
  struct Case {
    const char* folded;
    const char* variable;  // the same on a variable v set first
    const char* type;
    const char* value;
  };
  const Case cases[] = {
      {"Sqr(4294967295)", "Sqr(v)", "Int64", "4294967295"},
      {"Sqr(-9223372036854775807)", "Sqr(v)", "Int64", "-9223372036854775807"},
      {"Sqr(65536)", "Sqr(v)", "Integer", "65536"},
      {"Sqr(-46341)", "Sqr(v)", "Integer", "-46341"},
      {"Abs(-9223372036854775807 - 1)", "Abs(v)", "Int64", "-9223372036854775807 - 1"},
      {"Abs(-2147483648)", "Abs(v)", "Integer", "-2147483648"},
      {"Abs(-5)", "Abs(v)", "Integer", "-5"},
  };
  for (const Case& c : cases) {
    pse::test::LibScript s(std::string("var v: ") + c.type + "; begin v := " + c.value +
                               "; WriteLn(IntToStr(" + c.folded + ") + ' ' + IntToStr(" + c.variable +
                               ")); end.",
                           {});
    ASSERT_TRUE(s.loaded) << c.folded << ": " << s.errors;
    EXPECT_EQ(s.run(), "") << c.folded;
    const std::string out = s.out.substr(0, s.out.find('\n'));
    const std::size_t blank = out.find(' ');
    EXPECT_EQ(out.substr(0, blank), out.substr(blank + 1)) << c.folded;
  }
  pse::test::LibScript s("begin WriteLn(IntToStr(Sqr(4294967295))); end.", {});
  ASSERT_TRUE(s.loaded) << s.errors;
  s.run();
  EXPECT_EQ(s.out, "-8589934591\n");
}

// Format reads a Cardinal as the unsigned type it is declared as, as Delphi's array of const does: %d of one
// at or above 2^31 prints it unsigned (Free Pascal prints it signed, so no conformance program can hold
// this).
TEST(ArrayOfConst, FormatPrintsALargeCardinalUnsignedWithPercentD) {
  pse::test::LibScript s(
      "type TRec = record c: Cardinal; end;\n"
      "var c: Cardinal; r: TRec; i: Integer;\n"
      "begin c := 3000000000; r.c := $FFFFFFFF; i := -1;\n"
      "WriteLn(Format('%d %d %d %d %x', [c, r.c, Cardinal(i), i, c])); end.",
      {});
  ASSERT_TRUE(s.loaded) << s.errors;
  EXPECT_EQ(s.run(), "");
  EXPECT_EQ(s.out, "3000000000 4294967295 4294967295 -1 B2D05E00\n");
}

}  // namespace
