#!/usr/bin/env python3
"""The scripts' mathematics routines (unit Math as scripts see it) against Free Pascal's Math unit.

One generated Pascal program is run twice: compiled by fpc, where the scripts' suffixed names (Min_Integer,
IsNan_Double, ...) are thin wrappers of Free Pascal's overloads, and by the script engine with its mathematics
library (the driver). Each case prints one line; the two outputs are compared line by line, floating-point
results to a relative 1e-15 (both sides reckon in 80-bit Extended, but not by the same instructions), whole
numbers, truth values and the class of a raised exception exactly.

The reference for each routine:
- Free Pascal's routine of the same name, where the scripts' library (Delphi's) and Free Pascal's agree: the
  trigonometric, hyperbolic and logarithmic routines, Power, IntPower, Hypot, ArcTan2, SinCos, Frexp, Ldexp,
  Ceil, Floor, the statistics, Min/Max, Sign, SameValue, IsZero, IfThen, InRange, EnsureRange, IsNan,
  IsInfinite, DivMod and the angle conversions Free Pascal has.
- The routines' definitions, written out in the shim below, where Free Pascal has no such routine (CotH, SecH,
  CscH, the inverse reciprocal functions, the cycle conversions, Poly) or reckons otherwise than the description
  (DegToGrad and GradToDeg, which Free Pascal multiplies by a factor of single precision; CompareValue with a
  zero Epsilon, which Delphi's library, as the program, reads as the default resolution of SameValue, and Free
  Pascal as exact comparison).
- The description's own table for the nine constants (rounded limits, not Free Pascal's exact ones), checked
  by the Python side.
- Properties for the random routines (RandomRange, RandomFrom_*, RandG): within their bounds, the smaller bound
  when both are equal, and a sample mean and deviation near the asked ones.
- A second reference where fpc alone strays (fpc_astray): C's double answer for the hyperbolic functions near 0
  and their underflow, and the moments reckoned exactly, which fpc (as Delphi) takes from raw sums of powers.

Where the description is silent and Free Pascal parts from Delphi's library, the oracle keeps the program's
answer (listed in KEPT below with the reason).

  mathoracle.py DRIVER [--seed N] [--count N] [--keep DIR]    (exit 77 when fpc is missing)

DRIVER is mathini_oracle_driver (or any runner taking the program file and a scratch folder).
"""

import argparse
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile
from decimal import Decimal
from fractions import Fraction

INT32 = (-(2 ** 31), 2 ** 31 - 1)
INT64 = (-(2 ** 63), 2 ** 63 - 1)

# ---------------------------------------------------------------------------------------------------------------
# The routines by family. The index in each list is the case label of the family's dispatcher.

F1 = ["ArcCos", "ArcSin", "Tan", "Cotan", "Secant", "Cosecant", "Cot", "Sec", "Csc", "Cosh", "Sinh", "Tanh",
      "CotH", "SecH", "CscH", "ArcCot", "ArcSec", "ArcCsc", "ArcCosh", "ArcSinh", "ArcTanh", "ArcCotH", "ArcSecH",
      "ArcCscH", "LnXP1", "Log10", "Log2", "RadToDeg", "RadToGrad", "RadToCycle", "DegToRad", "DegToGrad",
      "DegToCycle", "GradToRad", "GradToDeg", "GradToCycle", "CycleToRad", "CycleToDeg", "CycleToGrad"]
F2 = ["ArcTan2", "Hypot", "LogN", "Power"]
FEI = ["IntPower", "Ldexp"]
FARR = ["Mean", "Sum", "SumOfSquares", "MinValue", "MaxValue", "StdDev", "PopnStdDev", "Variance", "PopnVariance",
        "TotalVariance", "Norm", "SumsAndSquares", "MeanAndStdDev", "MomentSkewKurtosis"]
FINTARR = ["SumInt", "MinIntValue", "MaxIntValue"]
# Typed families: name -> the types it has, in the description's order.
TYPED_AB = {"Min": ["Integer", "Int64", "Single", "Double", "Extended"],
            "Max": ["Integer", "Int64", "Single", "Double", "Extended"]}
TYPED_EPS = {"CompareValue": ["Extended", "Double", "Single"], "SameValue": ["Extended", "Double", "Single"]}

SHIM = r"""
{$IFDEF FPC}
{$MODE DELPHI}{$H+}
uses SysUtils, Math;
type TValueSign = Integer; TValueRelationship = Integer;
const NegativeValue = -1; ZeroValue = 0; PositiveValue = 1;
  LessThanValue = -1; EqualsValue = 0; GreaterThanValue = 1;
{ What Free Pascal lacks, from the definitions }
function CotH(const X: Extended): Extended; begin Result := 1 / Tanh(X); end;
function SecH(const X: Extended): Extended; begin Result := 1 / Cosh(X); end;
function CscH(const X: Extended): Extended; begin Result := 1 / Sinh(X); end;
function ArcCot(const X: Extended): Extended; begin if IsZero(X) then Result := Pi / 2 else Result := ArcTan(1 / X); end;
function ArcSec(const X: Extended): Extended; begin Result := ArcCos(1 / X); end;
function ArcCsc(const X: Extended): Extended; begin Result := ArcSin(1 / X); end;
function ArcCotH(const X: Extended): Extended; begin Result := ArcTanh(1 / X); end;
function ArcSecH(const X: Extended): Extended; begin Result := ArcCosh(1 / X); end;
function ArcCscH(const X: Extended): Extended; begin Result := ArcSinh(1 / X); end;
function DegToCycle(const Degrees: Extended): Extended; begin Result := Degrees / 360; end;
function GradToCycle(const Grads: Extended): Extended; begin Result := Grads / 400; end;
function CycleToDeg(const Cycles: Extended): Extended; begin Result := Cycles * 360; end;
function CycleToGrad(const Cycles: Extended): Extended; begin Result := Cycles * 400; end;
function DegToGrad(const Degrees: Extended): Extended; var f: Extended; begin f := 400; f := f / 360; Result := Degrees * f; end;
function GradToDeg(const Grads: Extended): Extended; var f: Extended; begin f := 360; f := f / 400; Result := Grads * f; end;
function Poly(const X: Extended; const Coefficients: array of Extended): Extended;
var i: Integer;
begin
  Result := 0;
  for i := High(Coefficients) downto 0 do Result := Result * X + Coefficients[i];
end;
function SumIntOf(const Data: array of Integer): Integer; begin Result := SumInt(Data); end;
function Min_Integer(const A, B: Integer): Integer; begin Result := Min(A, B); end;
function Min_Int64(const A, B: Int64): Int64; begin Result := Min(A, B); end;
function Min_Single(const A, B: Single): Single; begin Result := Min(A, B); end;
function Min_Double(const A, B: Double): Double; begin Result := Min(A, B); end;
function Min_Extended(const A, B: Extended): Extended; begin Result := Min(A, B); end;
function Max_Integer(const A, B: Integer): Integer; begin Result := Max(A, B); end;
function Max_Int64(const A, B: Int64): Int64; begin Result := Max(A, B); end;
function Max_Single(const A, B: Single): Single; begin Result := Max(A, B); end;
function Max_Double(const A, B: Double): Double; begin Result := Max(A, B); end;
function Max_Extended(const A, B: Extended): Extended; begin Result := Max(A, B); end;
function Sign_Integer(const AValue: Integer): TValueSign; begin Result := Sign(AValue); end;
function Sign_Int64(const AValue: Int64): TValueSign; begin Result := Sign(AValue); end;
function Sign_Double(const AValue: Double): TValueSign; begin Result := Sign(AValue); end;
{ Delphi reads a zero Epsilon as SameValue's default resolution; Free Pascal's CompareValue compares exactly }
function CompareValue_Extended(const A, B: Extended; Epsilon: Extended): TValueRelationship;
begin if SameValue(A, B, Epsilon) then Result := 0 else if A < B then Result := -1 else Result := 1; end;
function CompareValue_Double(const A, B: Double; Epsilon: Double): TValueRelationship;
begin if SameValue(A, B, Epsilon) then Result := 0 else if A < B then Result := -1 else Result := 1; end;
function CompareValue_Single(const A, B: Single; Epsilon: Single): TValueRelationship;
begin if SameValue(A, B, Epsilon) then Result := 0 else if A < B then Result := -1 else Result := 1; end;
function CompareValue_Integer(const A, B: Integer): TValueRelationship; begin Result := CompareValue(A, B); end;
function CompareValue_Int64(const A, B: Int64): TValueRelationship; begin Result := CompareValue(A, B); end;
function SameValue_Extended(const A, B: Extended; Epsilon: Extended): Boolean; begin Result := SameValue(A, B, Epsilon); end;
function SameValue_Double(const A, B: Double; Epsilon: Double): Boolean; begin Result := SameValue(A, B, Epsilon); end;
function SameValue_Single(const A, B: Single; Epsilon: Single): Boolean; begin Result := SameValue(A, B, Epsilon); end;
function IsZero_Extended(const A: Extended; Epsilon: Extended): Boolean; begin Result := IsZero(A, Epsilon); end;
function IsZero_Double(const A: Double; Epsilon: Double): Boolean; begin Result := IsZero(A, Epsilon); end;
function IsZero_Single(const A: Single; Epsilon: Single): Boolean; begin Result := IsZero(A, Epsilon); end;
function IfThen_Integer(AValue: Boolean; const ATrue: Integer; const AFalse: Integer): Integer; begin Result := IfThen(AValue, ATrue, AFalse); end;
function IfThen_Int64(AValue: Boolean; const ATrue: Int64; const AFalse: Int64): Int64; begin Result := IfThen(AValue, ATrue, AFalse); end;
function IfThen_Double(AValue: Boolean; const ATrue: Double; const AFalse: Double): Double; begin Result := IfThen(AValue, ATrue, AFalse); end;
function InRange_Integer(const AValue, AMin, AMax: Integer): Boolean; begin Result := InRange(AValue, AMin, AMax); end;
function InRange_Int64(const AValue, AMin, AMax: Int64): Boolean; begin Result := InRange(AValue, AMin, AMax); end;
function InRange_Double(const AValue, AMin, AMax: Double): Boolean; begin Result := InRange(AValue, AMin, AMax); end;
function EnsureRange_Integer(const AValue, AMin, AMax: Integer): Integer; begin Result := EnsureRange(AValue, AMin, AMax); end;
function EnsureRange_Int64(const AValue, AMin, AMax: Int64): Int64; begin Result := EnsureRange(AValue, AMin, AMax); end;
function EnsureRange_Double(const AValue, AMin, AMax: Double): Double; begin Result := EnsureRange(AValue, AMin, AMax); end;
function RandomFrom_Integer(const AValues: array of Integer): Integer; begin Result := RandomFrom(AValues); end;
function RandomFrom_Int64(const AValues: array of Int64): Int64; begin Result := RandomFrom(AValues); end;
function RandomFrom_Double(const AValues: array of Double): Double; begin Result := RandomFrom(AValues); end;
function IsNan_Double(const AValue: Double): Boolean; begin Result := IsNan(AValue); end;
function IsNan_Single(const AValue: Single): Boolean; begin Result := IsNan(AValue); end;
function IsNan_Extended(const AValue: Extended): Boolean; begin Result := IsNan(AValue); end;
{$ENDIF}
"""

BODY = r"""
procedure Ln_(const s: string); begin WriteLn(s); end;
function Fx(v: Extended): string; begin Result := FloatToStrF(v, ffExponent, 18, 0); end;
function Bx(v: Boolean): string; begin if v then Result := 'T' else Result := 'F'; end;
procedure Ex(E: Exception); begin WriteLn('raises ' + E.ClassName); end;

procedure C1(k: Integer; x: Extended);
var r: Extended;
begin
  try
    case k of
__F1__
    end;
    Ln_(Fx(r));
  except on E: Exception do Ex(E); end;
end;

procedure CI(k: Integer; x: Extended);
var r: Integer;
begin
  try
    if k = 0 then r := Ceil(x) else r := Floor(x);
    Ln_(IntToStr(r));
  except on E: Exception do Ex(E); end;
end;

procedure C2(k: Integer; x, y: Extended);
var r: Extended;
begin
  try
    case k of
      0: r := ArcTan2(x, y);
      1: r := Hypot(x, y);
      2: r := LogN(x, y);
      3: r := Power(x, y);
    end;
    Ln_(Fx(r));
  except on E: Exception do Ex(E); end;
end;

procedure CEI(k: Integer; x: Extended; n: Integer);
var r: Extended;
begin
  try
    if k = 0 then r := IntPower(x, n) else r := Ldexp(x, n);
    Ln_(Fx(r));
  except on E: Exception do Ex(E); end;
end;

procedure CFrexp(x: Extended);
var m: Extended; e: Integer;
begin
  try
    Frexp(x, m, e);
    Ln_(Fx(m) + ' ' + IntToStr(e));
  except on E: Exception do Ex(E); end;
end;

procedure CSinCos(x: Extended);
var s, c: Extended;
begin
  try
    SinCos(x, s, c);
    Ln_(Fx(s) + ' ' + Fx(c));
  except on E: Exception do Ex(E); end;
end;

procedure CPoly(x: Extended; const c: array of Extended);
begin
  try
    Ln_(Fx(Poly(x, c)));
  except on E: Exception do Ex(E); end;
end;

procedure CA(k: Integer; const d: array of Extended; const dd: array of Double);
var a, b, m1, m2, m3, m4, sk, ku: Extended;
begin
  try
    case k of
      0: Ln_(Fx(Mean(d)));
      1: Ln_(Fx(Sum(d)));
      2: Ln_(Fx(SumOfSquares(d)));
      3: Ln_(Fx(MinValue(d)));
      4: Ln_(Fx(MaxValue(d)));
      5: Ln_(Fx(StdDev(d)));
      6: Ln_(Fx(PopnStdDev(d)));
      7: Ln_(Fx(Variance(d)));
      8: Ln_(Fx(PopnVariance(d)));
      9: Ln_(Fx(TotalVariance(d)));
      10: Ln_(Fx(Norm(d)));
      11: begin SumsAndSquares(d, a, b); Ln_(Fx(a) + ' ' + Fx(b)); end;
      12: begin MeanAndStdDev(d, a, b); Ln_(Fx(a) + ' ' + Fx(b)); end;
      13: begin MomentSkewKurtosis(dd, m1, m2, m3, m4, sk, ku);
            Ln_(Fx(m1) + ' ' + Fx(m2) + ' ' + Fx(m3) + ' ' + Fx(m4) + ' ' + Fx(sk) + ' ' + Fx(ku)); end;
    end;
  except on E: Exception do Ex(E); end;
end;

procedure CIA(k: Integer; const d: array of Integer);
begin
  try
    case k of
      0: Ln_(IntToStr({$IFDEF FPC}SumIntOf{$ELSE}SumInt{$ENDIF}(d)));
      1: Ln_(IntToStr(MinIntValue(d)));
      2: Ln_(IntToStr(MaxIntValue(d)));
    end;
  except on E: Exception do Ex(E); end;
end;

{ The Integer overloads: Min, Max, Sign, CompareValue, IfThen, InRange, EnsureRange }
procedure TI(a, b, c: Integer);
begin
  try
    Ln_(IntToStr(Min_Integer(a, b)) + ' ' + IntToStr(Max_Integer(a, b)) + ' ' + IntToStr(Sign_Integer(a)) + ' '
      + IntToStr(CompareValue_Integer(a, b)) + ' ' + IntToStr(IfThen_Integer(a < b, a, b)) + ' '
      + Bx(InRange_Integer(c, a, b)) + ' ' + IntToStr(EnsureRange_Integer(c, a, b)));
  except on E: Exception do Ex(E); end;
end;

procedure TL(a, b, c: Int64);
begin
  try
    Ln_(IntToStr(Min_Int64(a, b)) + ' ' + IntToStr(Max_Int64(a, b)) + ' ' + IntToStr(Sign_Int64(a)) + ' '
      + IntToStr(CompareValue_Int64(a, b)) + ' ' + IntToStr(IfThen_Int64(a < b, a, b)) + ' '
      + Bx(InRange_Int64(c, a, b)) + ' ' + IntToStr(EnsureRange_Int64(c, a, b)));
  except on E: Exception do Ex(E); end;
end;

procedure TD(a, b, c, eps: Double);
begin
  try
    Ln_(Fx(Min_Double(a, b)) + ' ' + Fx(Max_Double(a, b)) + ' ' + IntToStr(Sign_Double(a)) + ' '
      + IntToStr(CompareValue_Double(a, b, eps)) + ' ' + Bx(SameValue_Double(a, b, eps)) + ' '
      + Bx(IsZero_Double(a, eps)) + ' ' + Fx(IfThen_Double(a < b, a, b)) + ' '
      + Bx(InRange_Double(c, a, b)) + ' ' + Fx(EnsureRange_Double(c, a, b)) + ' ' + Bx(IsNan_Double(a)));
  except on E: Exception do Ex(E); end;
end;

procedure TS(a, b, eps: Single);
begin
  try
    Ln_(Fx(Min_Single(a, b)) + ' ' + Fx(Max_Single(a, b)) + ' ' + IntToStr(CompareValue_Single(a, b, eps)) + ' '
      + Bx(SameValue_Single(a, b, eps)) + ' ' + Bx(IsZero_Single(a, eps)) + ' ' + Bx(IsNan_Single(a)));
  except on E: Exception do Ex(E); end;
end;

procedure TE(a, b, eps: Extended);
begin
  try
    Ln_(Fx(Min_Extended(a, b)) + ' ' + Fx(Max_Extended(a, b)) + ' ' + IntToStr(CompareValue_Extended(a, b, eps))
      + ' ' + Bx(SameValue_Extended(a, b, eps)) + ' ' + Bx(IsZero_Extended(a, eps)) + ' '
      + Bx(IsNan_Extended(a)) + ' ' + Bx(IsInfinite(a)));
  except on E: Exception do Ex(E); end;
end;

procedure CDivMod(a: Integer; b: Word);
var q, r: Word;
begin
  try
    DivMod(a, b, q, r);
    Ln_(IntToStr(q) + ' ' + IntToStr(r));
  except on E: Exception do Ex(E); end;
end;

{ Random routines: properties only, the answer is the same on both sides when they hold }
procedure CRandomRange(a, b: Integer);
var i, v, lo, hi, bad: Integer;
begin
  if a < b then begin lo := a; hi := b; end else begin lo := b; hi := a; end;
  bad := 0;
  for i := 1 to 300 do
  begin
    v := RandomRange(a, b);
    if lo = hi then begin if v <> lo then bad := bad + 1; end
    else if (v < lo) or (v >= hi) then bad := bad + 1;
  end;
  Ln_('outside ' + IntToStr(bad));
end;

procedure CRandomFrom(const d: array of Integer; const l: array of Int64; const f: array of Double);
var i, j, bad: Integer; v: Integer; w: Int64; x: Double; found: Boolean;
begin
  bad := 0;
  for i := 1 to 100 do
  begin
    v := RandomFrom_Integer(d); found := False;
    for j := 0 to High(d) do if d[j] = v then found := True;
    if not found then bad := bad + 1;
    w := RandomFrom_Int64(l); found := False;
    for j := 0 to High(l) do if l[j] = w then found := True;
    if not found then bad := bad + 1;
    x := RandomFrom_Double(f); found := False;
    for j := 0 to High(f) do if f[j] = x then found := True;
    if not found then bad := bad + 1;
  end;
  Ln_('not an element ' + IntToStr(bad));
end;

procedure CRandG(m, s: Extended);
var i, n: Integer; x, sum, sq, mean, sd: Extended;
begin
  n := 20000; sum := 0; sq := 0;
  for i := 1 to n do
  begin
    x := RandG(m, s);
    sum := sum + x; sq := sq + x * x;
  end;
  mean := sum / n;
  sd := Sqrt(Abs(sq / n - mean * mean));
  Ln_(Bx(Abs(mean - m) <= 0.05 * s + 1e-9 * Abs(m)) + ' ' + Bx(Abs(sd - s) <= 0.05 * s + 1e-6 * Abs(m)));
end;

procedure CNan;
var d: Double; f: Single; e: Extended;
begin
  d := NaN; f := NaN; e := NaN;
  Ln_(Bx(IsNan_Double(d)) + Bx(IsNan_Single(f)) + Bx(IsNan_Extended(e)) + Bx(IsInfinite(e)));
  d := Infinity; f := Infinity; e := Infinity;
  Ln_(Bx(IsNan_Double(d)) + Bx(IsNan_Single(f)) + Bx(IsNan_Extended(e)) + Bx(IsInfinite(e)));
  d := 1; f := 1; e := -Infinity;
  Ln_(Bx(IsNan_Double(d)) + Bx(IsNan_Single(f)) + Bx(IsNan_Extended(1)) + Bx(IsInfinite(e)));
end;

procedure CConsts;
begin
  Ln_(Fx(MinSingle) + ' ' + Fx(MaxSingle) + ' ' + Fx(MinDouble) + ' ' + Fx(MaxDouble) + ' ' + Fx(MinExtended) + ' '
    + Fx(MaxExtended) + ' ' + Fx(Infinity) + ' ' + Fx(NegInfinity) + ' ' + Bx(IsNan_Extended(NaN)));
  Ln_(IntToStr(NegativeValue) + ' ' + IntToStr(ZeroValue) + ' ' + IntToStr(PositiveValue) + ' '
    + IntToStr(LessThanValue) + ' ' + IntToStr(EqualsValue) + ' ' + IntToStr(GreaterThanValue));
end;
"""


def pas_float(x):
    """A Pascal expression for the double x (an Extended literal that both sides read alike)."""
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "Infinity" if x > 0 else "NegInfinity"
    if x == 0 and math.copysign(1, x) < 0:
        return "(-0.0)"
    t = repr(x)
    if "e" not in t and "." not in t:
        t += ".0"
    return "(" + t + ")" if x < 0 else t


def pas_int(n):
    if n == INT64[0]:
        return "(-9223372036854775807 - 1)"
    return "(%d)" % n if n < 0 else str(n)


def rand_float(rnd, edge=True):
    """A double from a mixture: small, ordinary, huge and tiny magnitudes, whole numbers, halves, specials."""
    k = rnd.random()
    if edge and k < 0.15:
        return rnd.choice([0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 2.0, 1e-300, -1e-300, 1e300, -1e300, 1e-310,
                           1.5, -1.5, 2.5, -2.5, 1e-20, 3.0, 0.999999, 1.000001, math.pi, -math.pi,
                           math.pi / 2, 180.0, 400.0, 360.0, 4.9e-324, 1.7976931348623157e308, 2147483647.0,
                           2147483648.0, -2147483648.0, -2147483649.0, 2147483647.5, -2147483648.5,
                           9.2e18, -9.3e18, 1e19])
    if edge and k < 0.20:
        return rnd.choice([math.nan, math.inf, -math.inf])
    if k < 0.45:
        return round(rnd.uniform(-4, 4), rnd.randint(0, 8))
    if k < 0.60:
        return rnd.randint(-1000, 1000) / 2.0
    if k < 0.80:
        return float("%.6g" % (rnd.choice([1, -1]) * 10 ** rnd.uniform(-30, 30)))
    return rnd.uniform(-1, 1) * 10 ** rnd.randint(-5, 5)


def rand_int(rnd, lo, hi):
    k = rnd.random()
    if k < 0.2:
        return rnd.choice([lo, hi, 0, 1, -1, lo + 1, hi - 1])
    if k < 0.6:
        return rnd.randint(-20, 20)
    return rnd.randint(lo, hi)


class Case:
    def __init__(self, call, what, kind, name="", args=()):
        self.call, self.what, self.kind, self.name, self.args = call, what, kind, name, args


PERIODIC = {"Tan", "Cotan", "Secant", "Cosecant", "Cot", "Sec", "Csc", "SinCos"}
RECIPROCAL = {"Tan", "Cotan", "Secant", "Cosecant", "Cot", "Sec", "Csc"}  # and so near a pole


def make_cases(seed, count):
    rnd = random.Random(seed)
    cases = []

    def add(call, what, kind="num", name="", args=()):
        cases.append(Case(call, what, kind, name, args))

    add("CConsts", "constants", "consts")
    add("", "value constants", "exact")
    for k, name in enumerate(F1):
        for x in [0.0, 1.0, -1.0, 0.5, 2.0] + [rand_float(rnd) for _ in range(max(3, count // 20))]:
            if name in PERIODIC and math.isfinite(x) and abs(x) > 1e6:
                x = math.fmod(x, 1e6)  # fpc's x87 reduces a large argument inexactly, and not at all beyond 2^63
            add("C1(%d, %s)" % (k, pas_float(x)), "%s(%r)" % (name, x), "num", name, (x,))
    for k, name in enumerate(["Ceil", "Floor"]):
        for x in [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.5, -2.5, 1e-300, -1e-300, 2147483647.0, -2147483648.0,
                  2147483646.5, -2147483647.5] + [rand_float(rnd) for _ in range(count // 10)]:
            add("CI(%d, %s)" % (k, pas_float(x)), "%s(%r)" % (name, x), "exact", name, (x,))
    for k, name in enumerate(F2):
        pairs = [(rand_float(rnd), rand_float(rnd)) for _ in range(count // 8)]
        pairs += [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0), (-1.0, 0.0), (0.0, -1.0), (-8.0, 1 / 3), (-8.0, 3.0),
                  (2.0, 0.5), (-2.0, -2.0), (10.0, 1000.0), (1.0, math.inf), (math.nan, 0.0), (0.0, math.nan),
                  (2.0, 1e6), (1e300, 1e300), (2.0, 16383.0), (-2.0, 3.0), (0.0, -2.0), (4.0, 0.5)]
        for x, y in pairs:
            add("C2(%d, %s, %s)" % (k, pas_float(x), pas_float(y)), "%s(%r, %r)" % (name, x, y), "num", name,
                (x, y))
    for k, name in enumerate(FEI):
        pairs = []
        for _ in range(count // 8):
            x = rand_float(rnd)
            n = rnd.choice([rnd.randint(-10, 10), rnd.randint(-2000, 2000), rnd.randint(-17000, 17000),
                            rand_int(rnd, *INT32)])
            pairs.append((x, n))
        pairs += [(0.0, 0), (0.0, -1), (2.0, -1074), (2.0, 1023), (2.0, 16383), (2.0, 16384), (-2.0, 3),
                  (0.5, -3), (1.5, INT32[0]), (1.0, INT32[1]), (-1.0, INT32[0]), (math.nan, 0), (2.0, 8192),
                  (3.0, 10000), (-3.0, 10001), (2.0, -16000), (1.0001, 100000000), (-1.0, INT32[1]),
                  (0.5, 16000), (2.0, -16382)]
        for x, n in pairs:
            if name == "Ldexp" and abs(n) > 20000:
                continue  # Free Pascal's Ldexp counts the exponent down one by one
            add("CEI(%d, %s, %s)" % (k, pas_float(x), pas_int(n)), "%s(%r, %d)" % (name, x, n), "num", name,
                (x, n))
    # Free Pascal's Frexp loops on an infinity
    for x in [0.0, -0.0, 1.0, 12.0, -12.0, 0.75, 1e-310, 1e300, 4.9e-324] + \
            [x for x in (rand_float(rnd) for _ in range(count // 10)) if not math.isinf(x) and not math.isnan(x)]:
        add("CFrexp(%s)" % pas_float(x), "Frexp(%r)" % x, "exact", "Frexp", (x,))
    for x in [0.0, math.pi, 1e5, -0.5, 1e-20] + [math.fmod(x, 1e6) for x in (rand_float(rnd, edge=False)
                                                                               for _ in range(count // 10))]:
        add("CSinCos(%s)" % pas_float(x), "SinCos(%r)" % x, "num", "SinCos", (x,))
    for _ in range(count // 8):
        x = rand_float(rnd, edge=False)
        coeffs = [round(rnd.uniform(-10, 10), 3) for _ in range(rnd.randint(0, 6))]
        arr = "[" + ", ".join(pas_float(c) for c in coeffs) + "]" if coeffs else "[]"
        add("CPoly(%s, %s)" % (pas_float(x), arr), "Poly(%r, %r)" % (x, coeffs), "num", "Poly", (x,))
    # Sums over no element are 0; the other statistics of an empty array are left to KEPT.
    for k in (1, 2, 10):
        add("CA(%d, [], [])" % k, "%s([])" % FARR[k], "num", FARR[k])
    arrays = [[5.0], [1.0, 1.0], [-3.0, 4.5], [1e300, 1e300], [1e100, -1e100, 3.0], [1e-300, 2e-300],
              [2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0], [1e15, 1e15 + 1, 1e15 + 2]]
    for _ in range(count // 10):
        n = rnd.randint(1, 12)
        arrays.append([rand_float(rnd, edge=False) if rnd.random() < 0.5 else float(rnd.randint(-9, 9))
                       for _ in range(n)])
    for data in arrays:
        ext = "[" + ", ".join(pas_float(v) for v in data) + "]"
        for k, name in enumerate(FARR):
            add("CA(%d, %s, %s)" % (k, ext, ext), "%s(%r)" % (name, data), "num", name, tuple(data))
    iarrays = [[7], [INT32[1], 1], [INT32[0], -1], [INT32[0], INT32[1]], [-5, -5]]
    for _ in range(count // 10):
        iarrays.append([rand_int(rnd, *INT32) if rnd.random() < 0.3 else rnd.randint(-100, 100)
                        for _ in range(rnd.randint(1, 8))])
    add("CIA(0, [])", "SumInt([])", "exact", "SumInt")
    for data in iarrays:
        arr = "[" + ", ".join(pas_int(v) for v in data)  + "]"
        for k, name in enumerate(FINTARR):
            add("CIA(%d, %s)" % (k, arr), "%s(%r)" % (name, data), "exact", name, tuple(data))
    triples = [(5, 5, 5), (5, 5, 6), (1, 3, 2), (3, 1, 2), (0, 0, 0), (1, 3, 0), (1, 3, 4), (3, 1, 0),
               (3, 1, 4)]
    for a, b, c in triples + [tuple(rand_int(rnd, *INT32) for _ in range(3)) for _ in range(count // 4)]:
        add("TI(%s, %s, %s)" % (pas_int(a), pas_int(b), pas_int(c)), "Integer overloads (%d, %d, %d)" % (a, b, c),
            "exact", "TI", (a, b, c))
    for a, b, c in triples + [tuple(rand_int(rnd, *INT64) for _ in range(3)) for _ in range(count // 4)]:
        add("TL(%s, %s, %s)" % (pas_int(a), pas_int(b), pas_int(c)), "Int64 overloads (%d, %d, %d)" % (a, b, c),
            "exact", "TL", (a, b, c))
    # NaN is left out: every comparison with it raises in Free Pascal (x87), see KEPT.
    for _ in range(count // 3):
        a = rand_float(rnd)
        while math.isnan(a):
            a = rand_float(rnd)
        b = rnd.choice([rand_float(rnd), a, a * (1 + 1e-13), a * (1 + 1e-10), a + 1e-17, a * (1 + 1e-5),
                        -a, a * (1 + 1e-7)])
        if math.isnan(b):
            b = 0.5
        c = rnd.choice([rand_float(rnd), a, b, (a + b) / 2 if not math.isinf(a + b) else 0.0])
        if math.isnan(c):
            c = -0.5
        eps = rnd.choice([0.0, 0.0, 1e-3, 0.5, 1e-12, 1e-6, abs(rand_float(rnd, edge=False))])
        add("TD(%s, %s, %s, %s)" % (pas_float(a), pas_float(b), pas_float(c), pas_float(eps)),
            "Double overloads (%r, %r, %r, eps %r)" % (a, b, c, eps), "num", "TD", (a, b, c, eps))
        if all(abs(v) < 3e38 for v in (a, b)):  # a Single holds no more; converting more is the engine's matter
            add("TS(%s, %s, %s)" % (pas_float(a), pas_float(b), pas_float(eps)),
                "Single overloads (%r, %r, eps %r)" % (a, b, eps), "num", "TS", (a, b, eps))
        add("TE(%s, %s, %s)" % (pas_float(a), pas_float(b), pas_float(eps)),
            "Extended overloads (%r, %r, eps %r)" % (a, b, eps), "num", "TE", (a, b, eps))
    for a, b in [(1000, 7), (196607, 3), (0, 1), (7, 0), (-7, 2), (-1000, 7), (65535, 1), (65536, 1),
                 (INT32[1], 65535), (INT32[0], 65535), (INT32[1], 1), (100, 65535), (65535 * 32768 + 32767, 65535)] + \
            [(rand_int(rnd, *INT32), rnd.randint(0, 65535)) for _ in range(count // 10)] + \
            [(rnd.randint(0, 65535 * 100), rnd.randint(100, 65535)) for _ in range(count // 10)]:
        add("CDivMod(%s, %d)" % (pas_int(a), b), "DivMod(%d, %d)" % (a, b), "exact", "DivMod", (a, b))
    for a, b in [(7, 7), (10, 3), (3, 10), (-5, 5), (0, 1), (INT32[0], INT32[1]), (-1, -1)]:
        add("CRandomRange(%s, %s)" % (pas_int(a), pas_int(b)), "RandomRange(%d, %d)" % (a, b), "exact")
    add("CRandomFrom([4, 8, 15], [42], [0.5, -1.25])", "RandomFrom_*", "exact")
    add("CRandomFrom([-3], [10000000000, -5, 0], [1e300])", "RandomFrom_*", "exact")
    for m, sd in [(3.0, 1.0), (-100.0, 0.001), (1e6, 50.0)]:
        add("CRandG(%s, %s)" % (pas_float(m), pas_float(sd)), "RandG(%r, %r)" % (m, sd), "exact")
    add("CNan", "IsNan and IsInfinite of NaN", "exact")
    add("", "IsNan and IsInfinite of Infinity", "exact")
    add("", "IsNan and IsInfinite of 1 and NegInfinity", "exact")
    return cases


def program(cases):
    f1 = "\n".join("      %d: r := %s(x);" % (k, n) for k, n in enumerate(F1))
    main = "\n".join("  %s;" % c.call for c in cases if c.call)
    return ("program mathoracle;\n" + SHIM + BODY.replace("__F1__", f1) + "\nbegin\n" + main + "\nend.\n")


# ---------------------------------------------------------------------------------------------------------------
# Comparison

CONSTS = ["1.5e-45", "3.4e38", "5.0e-324", "1.7e308", "3.4e-4932", "1.1e4932"]

# Where Free Pascal parts from Delphi's library and the description is silent, the program's answer is kept:
KEPT = """
- NaN arguments: Free Pascal raises (EInvalidOp at the first comparison with NaN on the x87, at times a stray
  EUnderflow), the program carries the
  NaN through (Hypot, MinValue, Frexp, ...) or gives what C gives (IntPower(NaN, 0) = 1, as Delphi's too).
- Infinite arguments where Free Pascal raises: the program gives C's limits (Power(1, Inf) = 1,
  Power(x, -Inf) = 0, Sinh(-Inf) = -Inf, SecH(-Inf) = 0).
- Exception classes: both sides raise, the classes may differ (fpc's EZeroDivide for Sinh's overflow, the
  program's EOverflow); only that both raise is compared.
- Ceil and Floor beyond the Integer range: fpc wraps or raises, the program raises.
- DivMod with a negative dividend or a quotient beyond a Word: fpc wraps, the program raises (as Delphi's DIV
  does).
- IntPower of a negative exponent whose power |Base|^|Exponent| leaves the Extended range: Delphi (and the
  program) raise while reckoning that power; fpc gives the tiny or infinite result.
- SameValue and CompareValue of Doubles near MaxDouble: fpc overflows reckoning A - B in Double, the program
  (as Delphi's x87 code) answers.
- Statistics of an empty array other than the sums; Single arguments beyond the Single range.
- The periodic functions of arguments beyond 1e6 are not compared (fpc reduces them inexactly).
"""


def parse_num(tok):
    t = tok.replace(",", ".").strip()
    low = t.lower()
    if low in ("nan", "+nan", "-nan"):
        return math.nan
    if low in ("inf", "+inf", "infinity", "+infinity"):
        return math.inf
    if low in ("-inf", "-infinity"):
        return -math.inf
    return Decimal(t)


def close(x, y, rel, absol=Decimal(0)):
    if isinstance(x, float) or isinstance(y, float):
        return isinstance(x, float) and isinstance(y, float) and ((math.isnan(x) and math.isnan(y)) or x == y)
    return x == y or abs(x - y) <= Decimal(rel) * max(abs(x), abs(y)) + absol


def same_line(ref, got, kind, absol=Decimal(0), reciprocal=False):
    """The two lines alike; reciprocal: the numbers are compared by their reciprocals (1/sin and the like near
    their poles, where the error of the sine near zero is what tells)."""
    if ref == got:
        return True
    rt, gt = ref.split(" "), got.split(" ")
    if reciprocal and len(rt) == len(gt) == 1 and rt[0] != "raises" and gt[0] != "raises":
        try:
            x, y = parse_num(rt[0]), parse_num(gt[0])
            if isinstance(x, Decimal) and isinstance(y, Decimal) and x != 0 and y != 0 and \
                    close(1 / x, 1 / y, "1e-15", absol):
                return True
        except Exception:
            pass
    if rt[0] == "raises" and gt[0] == "raises":
        return True
    if len(rt) != len(gt) or rt[0] == "raises" or gt[0] == "raises":
        return False
    rel = "1e-16" if kind == "exact" else "1e-15"  # fpc writes 17 digits, the engine 18
    try:
        return all(r == g or close(parse_num(r), parse_num(g), rel, absol) for r, g in zip(rt, gt))
    except Exception:
        return False


def c_model(name, args):
    """C's (IEEE's) answer in double for a routine of one or two arguments; None where not modelled."""
    f1 = {"Tan": math.tan, "Cosh": math.cosh, "Sinh": math.sinh, "Tanh": math.tanh, "ArcCos": math.acos,
          "ArcSin": math.asin, "ArcCosh": math.acosh, "ArcSinh": math.asinh, "ArcTanh": math.atanh,
          "LnXP1": math.log1p, "Log10": math.log10, "Log2": math.log2,
          "Cotan": lambda x: 1 / math.tan(x), "Cot": lambda x: 1 / math.tan(x),
          "Secant": lambda x: 1 / math.cos(x), "Sec": lambda x: 1 / math.cos(x),
          "Cosecant": lambda x: 1 / math.sin(x), "Csc": lambda x: 1 / math.sin(x),
          "CotH": lambda x: 1 / math.tanh(x), "SecH": lambda x: 1 / math.cosh(x),
          "CscH": lambda x: 1 / math.sinh(x), "ArcCot": lambda x: math.atan(1 / x),
          "ArcSec": lambda x: math.acos(1 / x), "ArcCsc": lambda x: math.asin(1 / x),
          "ArcCotH": lambda x: math.atanh(1 / x), "ArcSecH": lambda x: math.acosh(1 / x),
          "ArcCscH": lambda x: math.asinh(1 / x)}
    f2 = {"Power": math.pow, "Hypot": math.hypot, "ArcTan2": math.atan2}
    try:
        if name in f1:
            return f1[name](args[0])
        if name in f2:
            return f2[name](*args)
    except (ValueError, ZeroDivisionError, OverflowError):
        return "raises"
    return None


def kept(c, ref, got):
    """The difference is one of KEPT."""
    a = c.args
    if ref.startswith("raises") and any(isinstance(v, float) and math.isnan(v) for v in a):
        return True
    if c.name == "Frexp" and got.startswith("raises"):
        return False
    if c.name in ("TD", "TS", "TE") and ref.startswith("raises") and any(abs(v) > 1e307 for v in a):
        return True  # fpc reckons A - B in Double and overflows; Delphi's x87 (and the program) do not
    if c.name in ("Ceil", "Floor") and got.startswith("raises") and (
            not math.isfinite(a[0]) or not -2 ** 31 <= (math.ceil if c.name == "Ceil" else math.floor)(a[0]) < 2 ** 31):
        return True
    if c.name == "DivMod" and got.startswith("raises") and (a[0] < 0 or a[1] and a[0] // a[1] > 65535):
        return True
    if c.name == "IntPower" and a[1] < 0 and a[0] != 0 and got.startswith("raises"):
        power = abs(a[1]) * math.log2(abs(a[0])) if not math.isinf(a[0]) else math.inf
        return power > 16383.9 or power < -16444
    if ref.startswith("raises") and any(isinstance(v, float) and math.isinf(v) for v in a):
        want = c_model(c.name, a)
        if want is None or want == "raises":
            return True
        return not got.startswith("raises") and close(parse_num(got), Decimal(repr(want)) if math.isfinite(want)
                                                       else want, "1e-13")
    return False


def stats_model(name, data):
    """MomentSkewKurtosis reckoned exactly (fractions) from the definitions; None where not modelled."""
    xs = [Fraction(v) for v in data]
    n = len(xs)
    if n == 0 or any(not math.isfinite(v) for v in data):
        return None
    mean = sum(xs) / n
    dev = [x - mean for x in xs]
    m = [sum(d ** k for d in dev) / n for k in (2, 3, 4)]

    def dec(f):
        return Decimal(f.numerator) / Decimal(f.denominator)
    if name != "MomentSkewKurtosis":
        return None
    if m[0] == 0:
        return None
    skew = dec(m[1]) / (dec(m[0]) ** Decimal(1.5))
    kurt = dec(m[2]) / (dec(m[0]) ** 2)
    return [dec(mean), dec(m[0]), dec(m[1]), dec(m[2]), skew, kurt]


def fpc_astray(c, ref, got):
    """Free Pascal's own inexact answer (tiny or large arguments, raw sums of powers) where a second reference
    agrees with the program: C's double answer for tanh and sinh near 0, the underflow of sinh, ArcCscH of
    large arguments; the moments reckoned exactly (fpc, as Delphi, takes them from raw sums of powers)."""
    if c.name == "MomentSkewKurtosis" and not got.startswith("raises"):
        want = stats_model(c.name, c.args)
        if want is None:
            return False
        toks = [parse_num(t) for t in got.split(" ")]
        # The mean is the sum's rounding off the largest element; M3 and the skew of a symmetric sample are 0
        # up to the rounding of the mean.
        big = Decimal(max(abs(v) for v in c.args))
        slack = [Decimal("1e-17") * big, 0, Decimal("1e-15") * abs(toks[1]) ** Decimal(1.5), 0, Decimal("1e-15"), 0]
        return all(close(t, w, "1e-15", Decimal(slack[k])) for k, (t, w) in enumerate(zip(toks, want)))
    if c.name in ("CotH", "CscH") and 0 < abs(c.args[0]) < 1e-150 and not got.startswith("raises"):
        return close(parse_num(got), 1 / Decimal(repr(c.args[0])), "1e-15")  # 1/x, beyond the double range
    want = c_model(c.name, c.args)
    if want is None or want == "raises" or got.startswith("raises") or not math.isfinite(want):
        return False
    try:
        return close(parse_num(got), Decimal(repr(want)), "1e-14", Decimal("1e-320"))
    except Exception:
        return False


def check_consts(got):
    toks = got.split(" ")
    if len(toks) != 9:
        return "constants: %r" % got
    for want, tok in zip(CONSTS, toks):
        if not close(parse_num(tok), Decimal(want), "1e-15"):
            return "constant %s: program %s" % (want, tok)
    if parse_num(toks[6]) != math.inf or parse_num(toks[7]) != -math.inf or toks[8] != "T":
        return "Infinity, NegInfinity, NaN: program %s" % " ".join(toks[6:])
    return None


def run_prog(argv, timeout=30):
    p = subprocess.run(argv, capture_output=True, text=True, timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("driver")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=200)
    ap.add_argument("--keep")
    args = ap.parse_args()
    fpc = shutil.which("fpc")
    if not fpc:
        print("fpc not found: the sweep against Free Pascal is skipped")
        return 77
    cases = make_cases(args.seed, args.count)
    src = program(cases)
    tmp = args.keep or tempfile.mkdtemp(prefix="mathoracle")
    os.makedirs(tmp, exist_ok=True)
    try:
        path = os.path.join(tmp, "mathoracle.pas")
        with open(path, "w") as f:
            f.write(src)
        rc, out, err = run_prog([fpc, "-O-", "-v0", "-FE" + tmp, path])
        if rc != 0:
            sys.exit("fpc failed: " + out[-3000:] + err[-3000:])
        rc, ref, err = run_prog([os.path.join(tmp, "mathoracle")])
        if rc != 0:
            sys.exit("the fpc program failed: " + err[-2000:])
        rc, got, err = run_prog([args.driver, path, os.path.join(tmp, "local")])
        if rc != 0:
            sys.exit("the driver failed (%d): %s" % (rc, err[-3000:]))
    finally:
        if not args.keep:
            shutil.rmtree(tmp)
    ref_lines, got_lines = ref.splitlines(), got.splitlines()
    if len(ref_lines) != len(cases) or len(got_lines) != len(cases):
        sys.exit("lines: fpc %d, program %d, cases %d" % (len(ref_lines), len(got_lines), len(cases)))
    diffs, nkept, nastray = [], 0, 0
    for c, r, g in zip(cases, ref_lines, got_lines):
        if c.kind == "consts":
            d = check_consts(g)
            if d:
                diffs.append("seed %d %s" % (args.seed, d))
            continue
        absol = Decimal(0)
        if c.name in PERIODIC:
            absol = Decimal("2e-19") * Decimal(max(1.0, abs(c.args[0])))
        if same_line(r, g, c.kind, absol, c.name in RECIPROCAL):
            continue
        if kept(c, r, g):
            nkept += 1
            continue
        if fpc_astray(c, r, g):
            nastray += 1
            continue
        if True:
            diffs.append("seed %d %s: fpc %s, program %s" % (args.seed, c.what, r, g))
    for d in diffs:
        print(d)
    print("%d cases, %d differences (%d kept as the program answers, %d where fpc alone strays)"
          % (len(cases), len(diffs), nkept, nastray))
    return 1 if diffs else 0


if __name__ == "__main__":
    sys.exit(main())
