program Append;
{$IFDEF FPC}{$MODE OBJFPC}{$H+} uses SysUtils;{$ENDIF}
// 200 000 appends one element at a time to an array of Integer, then to an array of string.
var a: array of Integer; s: array of string; i: Integer; total: Int64;
begin
  for i := 1 to 200000 do begin
    SetLength(a, Length(a) + 1);
    a[High(a)] := i;
  end;
  for i := 1 to 200000 do begin
    SetLength(s, Length(s) + 1);
    s[High(s)] := 'x';
  end;
  total := 0;
  for i := 0 to High(a) do total := total + a[i] + Length(s[i]);
  WriteLn(IntToStr(total));
end.
