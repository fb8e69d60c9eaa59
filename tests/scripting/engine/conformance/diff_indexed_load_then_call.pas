program IndexedLoadThenCall;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  a: array[0..2] of Currency;
  b: array[0..2] of Integer;
  f: array[0..2] of Double;
  e: Extended;
  i, k: Integer;

function Two(x: Integer): Integer;
begin
  Result := x * 2;
end;

begin
  a[1] := 0.5; b[1] := 7; f[1] := 1.5;
  e := 3.0; i := 1; k := 3;
  WriteLn(IntToStr(b[i] * Two(k)));
  WriteLn(IntToStr(b[i] + Two(k + 1)));
  WriteLn(Format('%.3f', [a[i] * Int(e)]));
  WriteLn(Format('%.3f', [f[i] * Sqrt(e + 1)]));
end.
