program FloatToStrFDigits;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// The last argument of FloatToStrF: the least exponent digits of the exponent form, the decimals of the fixed
// forms. Only cases where Delphi's documented form and Free Pascal agree.
var
  V: array[0..5] of Double;
  i, p, d: Integer;
  line: string;
begin
  V[0] := 3.14159; V[1] := 0.000123; V[2] := 1234.5; V[3] := -98765.4321; V[4] := 0.5; V[5] := 1e20;
  for i := 0 to 5 do begin
    line := IntToStr(i) + ' exponent:';
    for p := 1 to 4 do
      for d := 1 to 4 do
        line := line + ' ' + FloatToStrF(V[i], ffExponent, p * 4 - 2, d);
    WriteLn(line);
  end;
  for i := 0 to 5 do begin
    line := IntToStr(i) + ' general:';
    for p := 1 to 4 do
      for d := 0 to 1 do
        line := line + ' ' + FloatToStrF(V[i], ffGeneral, p * 4 - 2, d);
    WriteLn(line);
  end;
  for i := 0 to 4 do begin
    line := IntToStr(i) + ' fixed, number:';
    for d := 0 to 3 do
      line := line + ' ' + FloatToStrF(V[i], ffFixed, 15, d) + ' ' + FloatToStrF(V[i], ffNumber, 15, d);
    WriteLn(line);
  end;
end.
