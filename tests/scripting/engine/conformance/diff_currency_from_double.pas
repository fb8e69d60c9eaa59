program CurrencyFromDouble;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+}{$MINFPCONSTPREC 64} uses SysUtils;{$ENDIF}
// A Double or Single becomes a Currency scaled in its own precision, halves to even; literals folded with
// 0.1 among them stay Extended beside a Double.
var d: Double; s: Single; c: Currency; e: Extended;
procedure Show(x: Currency);
begin
  WriteLn(Format('%.4f', [Double(x)]));
end;
begin
  d := 0.04385; c := d; Show(c);
  d := 0.04375; c := d; Show(c);
  d := 0.00005; c := d; Show(c);
  d := -0.04385; c := d; Show(c);
  s := 0.04385; c := s; Show(c);
  d := 0.1;
  c := (2.5 * 0.1 + d) / 8; Show(c);
  e := (2.5 * 0.1 + d) / 8;
  WriteLn(Format('%.3f', [(e - 0.04375) * 1.0E18]));
  Show(d / 8 + 3);
end.
