program StaticToOpenArray;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  a: array[2..4] of Integer;
  k: Integer;

procedure Scale(var x: array of Integer; f: Integer);
var k: Integer;
begin
  for k := Low(x) to High(x) do x[k] := x[k] * f;
end;

function Sum(const x: array of Integer): Integer;
var k: Integer;
begin
  Result := 0;
  for k := Low(x) to High(x) do Result := Result + x[k];
end;

begin
  for k := 2 to 4 do a[k] := k;
  Scale(a, 3);
  WriteLn(IntToStr(a[2]) + ' ' + IntToStr(a[4]) + ' ' + IntToStr(Sum(a)));
end.
