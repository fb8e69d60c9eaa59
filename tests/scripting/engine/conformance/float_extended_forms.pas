program FloatExtendedForms;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+}{$Q-}{$MINFPCONSTPREC 64} uses SysUtils;{$ENDIF}
// Extended arithmetic beside Doubles and real literals that a Double does not hold (0.1, 0.999999), each
// result printed exactly (64-bit mantissa and exponent), so that one rounding more or less shows; and
// Integer / Integer, which divides in Double.
var x, y, d: Double; e, e2: Extended; i, j, k: Integer; n: Int64; c: Currency;

function Bits(v: Extended): string;
var m: Extended; p: Integer; hi: Int64;
begin
  if v = 0 then begin Result := '0'; Exit; end;
  m := Abs(v); p := 0;
  while m < 9223372036854775807.0 / 2 do begin m := m * 2; p := p - 1; end;
  while m >= 9223372036854775807.0 do begin m := m / 2; p := p + 1; end;
  hi := Trunc(m / 4294967296.0);
  Result := IntToStr(hi) + ':' + IntToStr(Trunc(m - hi * 4294967296.0)) + 'p' + IntToStr(p);
  if v < 0 then Result := '-' + Result;
end;

// A Double argument widens exactly.
procedure P(const s: string; v: Extended);
begin
  WriteLn(s + ' ' + Bits(v));
end;

procedure Locals;
var lx, ly, ld: Double; le: Extended; li, lj: Integer;
begin
  lx := 11; lx := lx / 7; ly := 3; ly := ly / 13;
  li := 590239518; lj := 1917834556;
  ld := lx * 0.1; P('l x*k', ld);
  ld := lx / 0.3; P('l x/k', ld);
  le := lx - 0.1; P('l x-k E', le);
  ld := lx * 0.999999 + 0.000001; P('l x*k+k', ld);
  ld := lx * 0.7 - 0.3; P('l x*k-k', ld);
  le := lx * 0.7 + 0.1; P('l x*k+k E', le);
  ld := 0.1 - lx * 0.7; P('l k-x*k', ld);
  ld := 0.3 / lx; P('l k/x', ld);
  ld := li / lj; P('l i/j', ld);
  le := li / lj; P('l i/j E', le);
  ld := ly + lx * 0.1; P('l y+x*k', ld);
  ld := ly / (lx * 0.1); P('l y/(x*k)', ld);
  le := (lx * 0.1) * (ly * 0.3); P('l (x*k)*(y*k) E', le);
  ld := le * 0.7 + ly; P('l e*k+y', ld);
  ld := Abs(Sin(lx * 0.001)) + Sqrt(lx); P('l Abs(Sin)+Sqrt', ld);
end;

begin
  x := 11; x := x / 7; y := 3; y := y / 13;
  i := 1576500379; j := 114232904; k := 1290138980;
  d := x * 0.1; P('x*k', d);
  d := x + 0.1; P('x+k', d);
  d := x - 0.1; P('x-k', d);
  d := x / 0.3; P('x/k', d);
  e := x * 0.1; P('x*k E', e);
  e := x + 0.1; P('x+k E', e);
  e := x / 0.3; P('x/k E', e);
  d := x * 0.999999 + 0.000001; P('x*k+k', d);
  e := x * 0.7 - 0.1; P('x*k-k E', e);
  d := i / j; P('i/j', d);
  d := k / 53662517; P('i/53662517', d);
  d := 590239518 / (j + 1803601652); P('590239518/(j+...)', d);
  e := i / j; P('i/j E', e);
  e := i / j * 0.1; P('i/j*k E', e);
  e := 1 / 3; P('1/3 E', e);
  n := 1152921504606846977; d := n / 3; P('int64/3', d);
  d := y + x * 0.1; P('y+x*k', d);
  d := x * 0.1 - y; P('x*k-y', d);
  d := (x * 0.1) * (y * 0.3); P('(x*k)*(y*k)', d);
  e := (x * 0.1) * (y * 0.3); P('(x*k)*(y*k) E', e);
  e2 := y - e; P('y-e E', e2);
  d := e * 0.7; P('e*k', d);
  e2 := e * 0.7; P('e*k E', e2);
  d := e + y; P('e+y', d);
  e2 := e / y; P('e/y E', e2);
  d := e / 0.7; P('e/k', d);
  c := 12.3456; c := c + x * 0.1; d := c; P('currency+x*k', d);
  e := -0.0; e := Abs(e); P('Abs(-0)', e);
  e := -x * 0.1; e := Abs(e); P('Abs(-x*k)', e);
  try d := x / 0.0; P('x/0', d); except WriteLn('x/0: error'); end;
  try d := i / (j - j); P('i/0', d); except WriteLn('i/0: error'); end;
  try e := 0.0; d := e / 0.0; P('0/0', d); except WriteLn('0/0: error'); end;
  Locals;
end.
