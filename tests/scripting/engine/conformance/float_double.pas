program FloatDouble;
{$IFDEF FPC}{$MODE DELPHI}
uses SysUtils;
{$ENDIF}
var
  x, y, x0, d: Double;
  e: Extended;
  i, j, a: Integer;
  k: Int64;
  b: Byte;
begin
  // An Integer and a literal that a Double holds exactly: x + (i - j) * 0.5 is rounded once, in Double
  // (in Extended and then in Double it would round down to x0).
  x0 := 4835703278458516698824704.0;
  i := 1074003968;
  j := 0;
  x := x0;
  y := x + (i - j) * 0.5;
  WriteLn(IntToStr(Trunc(y - x0)));
  y := x0 + i * 0.5 - x0;
  WriteLn(IntToStr(Trunc(y)));
  // A literal that is not a Double keeps Extended's digits until the store.
  a := 3;
  x := 0;
  x := x + a * 0.1;
  y := 0.3;
  WriteLn(BoolToStr(x = y, True));
  // Sqrt of a Double is rounded once to a Double; Sin keeps Extended's digits unless a Double is wanted.
  d := 2.0;
  y := Sqrt(d);
  e := Sqrt(d);
  WriteLn(BoolToStr(e = y, True));
  y := Sin(d);
  e := Sin(d);
  WriteLn(BoolToStr(e = y, True));
  WriteLn(BoolToStr(Abs(e - y) < 1e-15, True));
  x := -d;
  y := Abs(x) + Sqrt(Abs(x) * 8) + Abs(Cos(x * 0.5));
  WriteLn(Format('%.12f', [y]));
  i := 16;
  y := Sqrt(i) + Abs(-2.5);
  WriteLn(Format('%.3f', [y]));
  // div and mod by constants, also of the lowest values
  a := -7;
  WriteLn(IntToStr(a div 3) + ' ' + IntToStr(a mod 3) + ' ' + IntToStr(a div 1) + ' ' + IntToStr(a mod 1));
  a := -2147483647 - 1;
  WriteLn(IntToStr(a div 7) + ' ' + IntToStr(a mod 7) + ' ' + IntToStr(a div 2147483647));
  k := -9223372036854775807 - 1;
  WriteLn(IntToStr(k div 10) + ' ' + IntToStr(k mod 10) + ' ' + IntToStr((k + 5) mod 1000003));
  b := 250;
  WriteLn(IntToStr(b div 7) + ' ' + IntToStr(b mod 7));
end.
