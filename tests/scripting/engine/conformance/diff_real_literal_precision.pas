program RealLiteralPrecision;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+}{$MINFPCONSTPREC 64} uses SysUtils;{$ENDIF}
// A real literal that a Double does not hold (0.1) keeps Extended precision beside a Double; one it holds
// (2.5, 2.25) computes in Double. The differences to the exact decimal show which one ran, in units of 1E-18.
const C = 2.25;
var d: Double; e: Extended; i: Integer;
procedure Show(const what: string; x, exact: Extended);
begin
  WriteLn(what + ' ' + Format('%.3f', [(x - exact) * 1.0E18]));
end;
begin
  d := 0.1; i := 1001;
  Show('d*0.1', d * 0.1, 0.01);
  Show('d+0.1', d + 0.1, 0.2);
  Show('0.1-d', 0.1 - d, 0);
  Show('d*2.5', d * 2.5, 0.25);
  Show('i*2-C', (i * 2 - C) / (-10.0), -199.975);
  e := d * 0.1; Show('e:=', e, 0.01);
  d := d * 0.1; Show('d:=', d, 0.01);
  WriteLn(Format('%.2f', [(i * 2 - C) / (-10.0)]));
  // Sin and Cos of an Extended as the FPU computes them (its reduction of large arguments shows)
  e := 1.0E15;
  WriteLn(Format('%.12f %.12f', [Sin(e), Cos(e)]));
end.
