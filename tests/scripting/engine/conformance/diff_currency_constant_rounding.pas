program CurrencyConstantRounding;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  c: Currency;
  d: Double;
begin
  c := 0.03125;
  WriteLn(Format('%.4f', [c]));
  d := 0.03125;
  c := d;
  WriteLn(Format('%.4f', [c]));
  c := -0.00015;
  WriteLn(Format('%.4f', [c]));
end.
