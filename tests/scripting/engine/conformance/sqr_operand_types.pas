program SqrOperandTypes;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  c: Currency;
  s: Single;
  i: Integer;
  d: Double;
begin
  c := 0.5;
  d := Sqr(c) / 4;
  WriteLn(Format('%.4f', [d]));
  c := Sqr(c) + 1;
  WriteLn(Format('%.4f', [c]));
  s := 1.5;
  d := Sqr(s) * 2;
  WriteLn(Format('%.4f', [d]));
  i := -7;
  d := Sqr(i) / 2;
  WriteLn(Format('%.4f', [d]));
end.
