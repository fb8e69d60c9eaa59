program RealRoutineOfLiteral;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+}{$MINFPCONSTPREC 64} uses SysUtils;{$ENDIF}
// Sqr and Abs of a real literal give an Extended, not a literal: beside another literal that a Double holds
// the division runs in Extended, and 2/3 * 3 truncates to 2. Negation keeps the literal, which divides in
// Double (1.9999... truncates to 1). The same routines of a Double variable stay in Double.
var g: Extended; d: Double;
begin
  g := Sqr(1.0) / 1.5;
  WriteLn(IntToStr(Trunc(g * 3.0)));
  g := Abs(-1.0) / 1.5;
  WriteLn(IntToStr(Trunc(g * 3.0)));
  g := -(1.0) / 1.5;
  WriteLn(IntToStr(Trunc(g * 3.0)));
  g := 1.0 / 1.5;
  WriteLn(IntToStr(Trunc(g * 3.0)));
  d := 1.0;
  g := Sqr(d) / 1.5;
  WriteLn(IntToStr(Trunc(g * 3.0)));
  g := Sqr(0.5) / 3;
  WriteLn(IntToStr(Trunc(g * 12.0)));
end.
