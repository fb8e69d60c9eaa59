program Floats;
{$IFNDEF PASCAL_RUN}{$mode delphi}{$H+} uses SysUtils, Math;{$ENDIF}
var
  d, e: Double;
  s: Single;
  x: Extended;
  c: Currency;
  i: Integer;
  r: Real;
begin
  d := 1.5;
  e := d * 2 + 0.25;
  WriteLn(FloatToStr(e));
  WriteLn(FloatToStr(1 / 3));
  WriteLn(FloatToStr(10 / 4));
  i := 7;
  d := i / 2;
  WriteLn(FloatToStr(d));
  WriteLn(IntToStr(Round(2.5)) + ' ' + IntToStr(Round(3.5)) + ' ' + IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(2.6)));
  WriteLn(IntToStr(Trunc(2.9)) + ' ' + IntToStr(Trunc(-2.9)));
  WriteLn(FloatToStr(Int(3.7)) + ' ' + FloatToStr(Frac(3.75)));
  WriteLn(Format('%.2f %.1f %.0f %.3f', [2.345, 0.25, 2.5, 1.0005]));
  WriteLn(Format('%8.3f|%-6d|%s|%x', [3.14159, 42, 'str', 255]));
  WriteLn(FormatFloat('0.00', 3.14159) + ' ' + FormatFloat('#,##0.0', 1234567.89));
  WriteLn(FloatToStr(Sqrt(16)) + ' ' + FloatToStr(Abs(-2.5)) + ' ' + FloatToStr(Sqr(1.5)));
  WriteLn(Format('%.4f %.4f %.4f', [Sin(Pi / 2), Cos(0.0), ArcTan(1) * 4]));
  WriteLn(FloatToStr(Power(2, 10)) + ' ' + Format('%.3f', [Exp(1)]) + ' ' + Format('%.3f', [Ln(10)]));
  s := 0.1;
  d := s;
  if d <> 0.1 then WriteLn('single precision');
  x := 1;
  x := x / 3;
  WriteLn(Format('%.18f', [x]));
  c := 1.23456;
  WriteLn(FloatToStr(c));
  c := c * 3;
  WriteLn(FloatToStr(c));
  r := 2;
  if r > 1.5 then WriteLn('real compare');
  if (d > 0) and (e >= 3.25) then WriteLn('double compare');
  WriteLn(FloatToStr(-0.5) + ' ' + FloatToStr(1e20) + ' ' + FloatToStr(1.5e-7));
  WriteLn(FloatToStr(StrToFloat('2.75') * 2));
  d := 0;
  for i := 1 to 10 do d := d + 0.1;
  WriteLn(Format('%.10f', [d]));
  WriteLn(FloatToStrF(1234.5678, ffFixed, 15, 2));
end.
