program IndexedLoadOperand;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  a: array[0..4] of Integer;
  s: array[2..6] of ShortInt;
  i: Integer;

function Id(v: Integer): Integer;
begin
  Result := v;
end;

begin
  for i := 0 to 4 do a[i] := i + 1;
  i := 2;
  WriteLn(IntToStr(a[i] * 10));
  WriteLn(IntToStr(a[i] * 10 + 1));
  WriteLn(IntToStr(a[i] + a[i]));
  WriteLn(IntToStr((a[i] * 10) + a[i + 1]));
  WriteLn(IntToStr(a[1] * 10 + a[2]));
  WriteLn(IntToStr(a[i] mod 2) + ' ' + IntToStr(a[Id(2)] * 2));
  s[3] := 58;
  WriteLn(IntToStr(s[2 + Id(1)] mod 21));
end.
