#include "scripting/host/psresources.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scripting/engine/compiler.h"
#include "scripting/engine/types.h"
#include "tests/support/formatsettings_fixture.h"

namespace hx {
namespace {

const char* kScript = R"(
type
  TColour = (cRed, cGreen, cBlue);
  TColours = set of TColour;
  TIntArr = array of Integer;
  TRec = record A: Integer; end;
  TProc = function(a: Integer; var b: string; out c: Double): Boolean;
const
  Half = 0.5;
  Greeting = 'hi';
  Breaks = #13#10;
  Mix = [cRed, cBlue];
  Col = cGreen;
  Count = 42;
var
  V: TIntArr;
procedure P; begin end;
function F: Integer; begin Result := 1; end;
function G(a, b: Integer): Boolean; begin Result := a = b; end;
begin end.
)";

TEST(ScriptDeclarationPrinterTest, PrintsEveryKindOfItemInItsGroup) {
  TFormatSettings comma = TFormatSettings::Invariant();
  comma.DecimalSeparator = ',';
  test::ScopedFormatSettings fs(comma);
  pse::Compiler c;
  ASSERT_TRUE(c.compile(kScript, "test")) << (c.messages().empty() ? "" : c.messages()[0].messageToString());
  const std::vector<std::string> lines = TPSUtils::DeclarationLines(c.declarations());
  auto at = [&](const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    EXPECT_NE(it, lines.end()) << "missing: " << line;
    return it - lines.begin();
  };
  // The bounds are the first and the last constant of the type, and Col is one too.
  const auto firstType = at("type TColour: cRed..Col;");
  at("type TColours: TColours;");
  at("const cBlue: TColour(2);");
  at("type TIntArr: array of Integer;");
  at("type TRec: record;");
  at("type TProc: function TProc(a: Integer; var b: string; out c: Double):Boolean;");
  const auto var = at("var V: TIntArr;");
  const auto half = at("const Half: 0,5;");
  at("const Greeting: hi;");
  at("const Breaks: #13;");
  at("const Mix: [cRed,cBlue];");
  at("const Col: TColour(1);");
  at("const Count: 42;");
  const auto proc = at("procedure P;");
  at("function F:Integer;");
  at("function G(a: Integer; b: Integer):Boolean;");
  // Types, then variables, constants and routines; the script's after what the libraries declared.
  EXPECT_LT(firstType, var);
  EXPECT_LT(var, half);
  EXPECT_LT(half, proc);
  EXPECT_EQ(lines.back(), "function G(a: Integer; b: Integer):Boolean;");
}

TEST(ScriptDeclarationPrinterTest, EnumerationWithoutConstantsAndEmptyLists) {
  pse::Type e;
  e.k = pse::TK::Enum;
  e.bt = pse::BaseType::Enum;
  e.name = "TAnon";
  e.hi = 3;
  EXPECT_EQ(TPSUtils::GetPSTypeName({}, &e), "0..3");
  std::string high = "x", low = "y";
  EXPECT_FALSE(TPSUtils::GetEnumBounds({}, &e, high, low));
  EXPECT_EQ(high + low, "");

  pse::ProcSig none;
  EXPECT_EQ(TPSUtils::GetMethodDeclaration("Run", none), "procedure Run");
  pse::Declaration empty;
  empty.kind = pse::Declaration::Kind::Constant;
  empty.type = &e;
  empty.setBits[0] = 0;
  pse::Type set;
  set.k = pse::TK::Set;
  set.bt = pse::BaseType::Set;
  set.elem = &e;
  empty.type = &set;
  EXPECT_EQ(TPSUtils::GetAsString({}, empty), "[]");
}

}  // namespace
}  // namespace hx
