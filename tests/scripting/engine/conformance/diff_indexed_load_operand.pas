program IndexedLoadOperand;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  a: array[0..4] of Integer;
  i: Integer;
begin
  for i := 0 to 4 do a[i] := i + 1;
  i := 2;
  WriteLn(IntToStr(a[i] * 10));
  WriteLn(IntToStr(a[i] * 10 + 1));
  WriteLn(IntToStr(a[i] + a[i]));
  WriteLn(IntToStr((a[i] * 10) + a[i + 1]));
  WriteLn(IntToStr(a[1] * 10 + a[2]));
end.
