program math_facts;
{ The mathematics routines as scripts call them. Built with Free Pascal (fpc math_facts.pas) this program
  prints the expected output math_facts.out: there the suffixed names are thin wrappers of Free Pascal's own
  Math unit, and the few routines its Math unit lacks are written out from their definitions. Where Free
  Pascal differs from the library scripts know (the rounded limits of the float types, CompareValue with a
  zero epsilon, DegToGrad computed in single precision) the test program checks the facts itself. }
{$IFDEF FPC}
{$mode delphi}
uses SysUtils, Math;

type TValueSign = Integer; TValueRelationship = Integer;
function CotH(const X: Extended): Extended; begin Result := 1 / Tanh(X); end;
function SecH(const X: Extended): Extended; begin Result := 1 / Cosh(X); end;
function CscH(const X: Extended): Extended; begin Result := 1 / Sinh(X); end;
function ArcCot(const X: Extended): Extended; begin if X = 0 then Result := Pi / 2 else Result := ArcTan(1 / X); end;
function ArcSec(const X: Extended): Extended; begin Result := ArcCos(1 / X); end;
function ArcCsc(const X: Extended): Extended; begin Result := ArcSin(1 / X); end;
function ArcCotH(const X: Extended): Extended; begin Result := ArcTanh(1 / X); end;
function ArcSecH(const X: Extended): Extended; begin Result := ArcCosh(1 / X); end;
function ArcCscH(const X: Extended): Extended; begin Result := ArcSinh(1 / X); end;
function DegToCycle(const Degrees: Extended): Extended; begin Result := Degrees / 360; end;
function GradToCycle(const Grads: Extended): Extended; begin Result := Grads / 400; end;
function CycleToDeg(const Cycles: Extended): Extended; begin Result := Cycles * 360; end;
function CycleToGrad(const Cycles: Extended): Extended; begin Result := Cycles * 400; end;
function Poly(const X: Extended; const Coefficients: array of Extended): Extended;
var i: Integer;
begin
  Result := 0;
  for i := High(Coefficients) downto 0 do Result := Result * X + Coefficients[i];
end;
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
function CompareValue_Extended(const A, B: Extended; Epsilon: Extended): TValueRelationship; begin Result := CompareValue(A, B, Epsilon); end;
function CompareValue_Double(const A, B: Double; Epsilon: Double): TValueRelationship; begin Result := CompareValue(A, B, Epsilon); end;
function CompareValue_Single(const A, B: Single; Epsilon: Single): TValueRelationship; begin Result := CompareValue(A, B, Epsilon); end;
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
function SumIntOf(const Data: array of Integer): Integer; begin Result := SumInt(Data); end;
function IsNan_Double(const AValue: Double): Boolean; begin Result := IsNan(AValue); end;
function IsNan_Single(const AValue: Single): Boolean; begin Result := IsNan(AValue); end;
function IsNan_Extended(const AValue: Extended): Boolean; begin Result := IsNan(AValue); end;
const NegativeValue = -1; ZeroValue = 0; PositiveValue = 1;
  LessThanValue = -1; EqualsValue = 0; GreaterThanValue = 1;
{$ELSE}
{$ENDIF}

procedure P(const Name: string; X: Extended);
begin
  WriteLn(Name + ' = ' + FloatToStrF(X, ffGeneral, 12, 0));
end;

procedure PI_(const Name: string; X: Int64);
begin
  WriteLn(Name + ' = ' + IntToStr(X));
end;

procedure PB(const Name: string; X: Boolean);
begin
  WriteLn(Name + ' = ' + BoolToStr(X, True));
end;

var
  s, c, m, ssum, sq, m1, m2, m3, m4, skew, kurt: Extended;
  e, i: Integer;
  q, r: Word;
  d: Double;
begin
  // the facts
  P('RadToDeg(Pi)', RadToDeg(Pi));
  P('DegToRad(180) - Pi', DegToRad(180) - Pi);
  P('DegToCycle(360)', DegToCycle(360));
  P('GradToCycle(400)', GradToCycle(400));
  P('CycleToDeg(1)', CycleToDeg(1));
  P('CycleToGrad(1)', CycleToGrad(1));
  P('CycleToRad(1)', CycleToRad(1));
  P('RadToCycle(Pi)', RadToCycle(Pi));
  P('RadToGrad(Pi)', RadToGrad(Pi));
  P('GradToRad(200)', GradToRad(200));
  // trigonometry and its reciprocals, at one argument each
  P('ArcCos(0.5)', ArcCos(0.5));
  P('ArcSin(0.5)', ArcSin(0.5));
  P('Tan(0.7)', Tan(0.7));
  P('Cotan(0.7)', Cotan(0.7));
  P('Cot(0.7)', Cot(0.7));
  P('Secant(0.7)', Secant(0.7));
  P('Sec(0.7)', Sec(0.7));
  P('Cosecant(0.7)', Cosecant(0.7));
  P('Csc(0.7)', Csc(0.7));
  P('Cosh(0.7)', Cosh(0.7));
  P('Sinh(0.7)', Sinh(0.7));
  P('Tanh(0.7)', Tanh(0.7));
  P('CotH(0.7)', CotH(0.7));
  P('SecH(0.7)', SecH(0.7));
  P('CscH(0.7)', CscH(0.7));
  P('ArcCot(2)', ArcCot(2));
  P('ArcCot(0)', ArcCot(0));
  P('ArcSec(2)', ArcSec(2));
  P('ArcCsc(2)', ArcCsc(2));
  P('ArcCosh(2)', ArcCosh(2));
  P('ArcSinh(2)', ArcSinh(2));
  P('ArcTanh(0.5)', ArcTanh(0.5));
  P('ArcCotH(2)', ArcCotH(2));
  P('ArcSecH(0.5)', ArcSecH(0.5));
  P('ArcCscH(2)', ArcCscH(2));
  P('LnXP1(1e-10)', LnXP1(1e-10));
  P('Log10(1000)', Log10(1000));
  P('Log2(1024)', Log2(1024));
  P('LogN(3, 81)', LogN(3, 81));
  P('ArcTan2(1, -1)', ArcTan2(1, -1));
  SinCos(0.5, s, c);
  P('SinCos(0.5).Sin', s);
  P('SinCos(0.5).Cos', c);
  P('Hypot(3, 4)', Hypot(3, 4));
  P('IntPower(2, 10)', IntPower(2, 10));
  P('IntPower(2, -2)', IntPower(2, -2));
  P('Power(2, 0.5)', Power(2, 0.5));
  Frexp(12, m, e);
  P('Frexp(12).Mantissa', m);
  PI_('Frexp(12).Exponent', e);
  P('Ldexp(0.75, 4)', Ldexp(0.75, 4));
  PI_('Ceil(1.2)', Ceil(1.2));
  PI_('Ceil(-1.2)', Ceil(-1.2));
  PI_('Floor(1.8)', Floor(1.8));
  PI_('Floor(-1.2)', Floor(-1.2));
  // lowest power first: 1 + 2x + 3x^2 at x = 2
  P('Poly(2, [1, 2, 3])', Poly(2, [1.0, 2.0, 3.0]));
  // statistics over 2, 4, 4, 4, 5, 5, 7, 9
  P('Mean', Mean([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('Sum', Sum([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('SumOfSquares', SumOfSquares([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('MinValue', MinValue([2.0, 4.0, -4.0, 4.0]));
  P('MaxValue', MaxValue([2.0, 4.0, -4.0, 4.5]));
  P('Variance', Variance([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('StdDev', StdDev([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('PopnVariance', PopnVariance([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('PopnStdDev', PopnStdDev([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('TotalVariance', TotalVariance([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0]));
  P('Norm([3, 4])', Norm([3.0, 4.0]));
  SumsAndSquares([1.0, 2.0, 3.0], ssum, sq);
  P('SumsAndSquares.Sum', ssum);
  P('SumsAndSquares.SumOfSquares', sq);
  MeanAndStdDev([2.0, 4.0, 4.0, 4.0, 5.0, 5.0, 7.0, 9.0], m, s);
  P('MeanAndStdDev.Mean', m);
  P('MeanAndStdDev.StdDev', s);
  MomentSkewKurtosis([1.0, 2.0, 3.0, 4.0, 10.0], m1, m2, m3, m4, skew, kurt);
  P('MomentSkewKurtosis.M1', m1);
  P('MomentSkewKurtosis.M2', m2);
  P('MomentSkewKurtosis.M3', m3);
  P('MomentSkewKurtosis.M4', m4);
  P('MomentSkewKurtosis.Skew', skew);
  P('MomentSkewKurtosis.Kurtosis', kurt);
  PI_('SumInt', {$IFDEF FPC}SumIntOf{$ELSE}SumInt{$ENDIF}([1, -2, 30]));
  PI_('MinIntValue', MinIntValue([5, -7, 3]));
  PI_('MaxIntValue', MaxIntValue([5, -7, 3]));
  // the suffixed overloads
  PI_('Min_Integer(3, -4)', Min_Integer(3, -4));
  PI_('Min_Int64', Min_Int64(10000000000, 9999999999));
  P('Min_Single', Min_Single(1.5, 2.5));
  P('Min_Double', Min_Double(-1.5, 2.5));
  P('Min_Extended', Min_Extended(1e300, 1e-300));
  PI_('Max_Integer(3, -4)', Max_Integer(3, -4));
  PI_('Max_Int64', Max_Int64(10000000000, 9999999999));
  P('Max_Single', Max_Single(1.5, 2.5));
  P('Max_Double', Max_Double(-1.5, 2.5));
  P('Max_Extended', Max_Extended(1e300, 1e-300));
  PI_('Sign_Integer(-5)', Sign_Integer(-5));
  PB('Sign_Integer(-5) = NegativeValue', Sign_Integer(-5) = NegativeValue);
  PI_('Sign_Int64(0)', Sign_Int64(0));
  PI_('Sign_Double(0.1)', Sign_Double(0.1));
  PI_('CompareValue_Extended(1, 1.05, 0.1)', CompareValue_Extended(1, 1.05, 0.1));
  PI_('CompareValue_Extended(1, 1.05, 0.01)', CompareValue_Extended(1, 1.05, 0.01));
  PI_('CompareValue_Double(2, 1, 0)', CompareValue_Double(2, 1, 0));
  PI_('CompareValue_Integer(1, 2)', CompareValue_Integer(1, 2));
  PI_('CompareValue_Int64(2, 2)', CompareValue_Int64(2, 2));
  PB('SameValue_Extended(1, 1 + 1e-17, 0)', SameValue_Extended(1, 1 + 1e-17, 0));
  PB('SameValue_Extended(1, 1 + 1e-10, 0)', SameValue_Extended(1, 1 + 1e-10, 0));
  PB('SameValue_Double(1, 1 + 1e-13, 0)', SameValue_Double(1, 1 + 1e-13, 0));
  PB('SameValue_Double(1, 1.5, 0.5)', SameValue_Double(1, 1.5, 0.5));
  PB('SameValue_Single(1, 1.00001, 0)', SameValue_Single(1, 1.00001, 0));
  PB('SameValue_Single(1, 1.1, 0)', SameValue_Single(1, 1.1, 0));
  PB('IsZero_Extended(1e-17, 0)', IsZero_Extended(1e-17, 0));
  PB('IsZero_Extended(1e-10, 0)', IsZero_Extended(1e-10, 0));
  PB('IsZero_Double(1e-13, 0)', IsZero_Double(1e-13, 0));
  PB('IsZero_Double(0.3, 0.5)', IsZero_Double(0.3, 0.5));
  PB('IsZero_Single(1e-5, 0)', IsZero_Single(1e-5, 0));
  PB('IsZero_Single(0.01, 0)', IsZero_Single(0.01, 0));
  PI_('IfThen_Integer(false, 1, 2)', IfThen_Integer(false, 1, 2));
  PI_('IfThen_Int64(true, 1, 2)', IfThen_Int64(true, 1, 2));
  P('IfThen_Double(false, 1.5, 2.5)', IfThen_Double(false, 1.5, 2.5));
  PB('InRange_Integer(5, 5, 5)', InRange_Integer(5, 5, 5));
  PB('InRange_Integer(6, 5, 5)', InRange_Integer(6, 5, 5));
  PB('InRange_Int64(-1, 0, 10)', InRange_Int64(-1, 0, 10));
  PB('InRange_Double(0.5, 0, 1)', InRange_Double(0.5, 0, 1));
  PI_('EnsureRange_Integer(12, 0, 10)', EnsureRange_Integer(12, 0, 10));
  PI_('EnsureRange_Int64(-3, 0, 10)', EnsureRange_Int64(-3, 0, 10));
  P('EnsureRange_Double(0.5, 0, 1)', EnsureRange_Double(0.5, 0, 1));
  d := NaN;
  PB('IsNan_Double(NaN)', IsNan_Double(d));
  PB('IsNan_Single(1)', IsNan_Single(1));
  PB('IsNan_Extended(NaN)', IsNan_Extended(NaN));
  PB('IsInfinite(Infinity)', IsInfinite(Infinity));
  PB('IsInfinite(NegInfinity)', IsInfinite(NegInfinity));
  PB('IsInfinite(MaxDouble)', IsInfinite(MaxDouble));
  DivMod(1000, 7, q, r);
  PI_('DivMod(1000, 7).Result', q);
  PI_('DivMod(1000, 7).Remainder', r);
  DivMod(65535 * 3 + 2, 3, q, r);
  PI_('DivMod(196607, 3).Result', q);
  PI_('DivMod(196607, 3).Remainder', r);
  // random routines within their bounds
  PI_('RandomRange(7, 7)', RandomRange(7, 7));
  e := 0;
  for i := 1 to 200 do
    if not InRange_Integer(RandomRange(10, 3), 3, 9) then e := e + 1;
  PI_('RandomRange(10, 3) outside [3, 9]', e);
  e := 0;
  for i := 1 to 200 do
    if not InRange_Integer(RandomFrom_Integer([4, 8, 15]), 4, 15) then e := e + 1;
  PI_('RandomFrom_Integer outside', e);
  PB('RandomFrom_Int64 single', RandomFrom_Int64([42]) = 42);
  PB('RandomFrom_Double single', RandomFrom_Double([0.5]) = 0.5);
  PB('RandG(3, 0)', RandG(3, 0) = 3);
  PI_('CompareValue_Single(1, 1.5, 0.5)', CompareValue_Single(1, 1.5, 0.5));
  // the constants
  PB('Infinity > MaxExtended', Infinity > MaxExtended);
  PB('NegInfinity < -MaxExtended', NegInfinity < -MaxExtended);
end.
