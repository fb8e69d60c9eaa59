program CurrencySqrAbs;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  c: Currency;
  d: Double;
begin
  c := -0.5;
  d := Sqr(c);
  WriteLn(Format('%.4f', [d]));
  WriteLn(Format('%.4f', [Sqr(c)]));
  WriteLn(Format('%.4f', [Abs(c)]));
  c := Abs(c) + Sqr(c);
  WriteLn(Format('%.4f', [c]));
end.
