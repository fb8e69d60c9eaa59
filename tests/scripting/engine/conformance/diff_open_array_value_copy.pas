program OpenArrayValueCopy;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// An open array passed by value is the routine's own copy: assigning its elements never reaches the caller's
// array, whether a dynamic or a static array was passed; a var open array does reach it.
type
  TD = array of Double;
  TI = array of Integer;
var
  d: TD;
  s: array[1..3] of Integer;
  i: TI;
  k: Integer;
function Zero(p: array of Double): Double;
begin
  p[High(p)] := 0.0;
  Result := p[High(p)] + p[0];
end;
procedure Inner(p: array of Integer);
begin
  p[0] := p[0] * 100;
  WriteLn('inner ' + IntToStr(p[0]));
end;
procedure Outer(p: array of Integer);
begin
  p[0] := p[0] + 1;
  Inner(p);
  WriteLn('outer ' + IntToStr(p[0]));
end;
procedure Bump(var p: array of Integer);
var
  j: Integer;
begin
  for j := 0 to High(p) do p[j] := p[j] + 10;
end;
begin
  SetLength(d, 3);
  d[0] := 1.5; d[1] := 2.5; d[2] := -12.0;
  WriteLn(FloatToStr(Zero(d)) + ' ' + FloatToStr(d[2]));
  SetLength(i, 2);
  i[0] := 3; i[1] := 4;
  Outer(i);
  WriteLn('caller ' + IntToStr(i[0]));
  for k := 1 to 3 do s[k] := k;
  Outer(s);
  WriteLn('static ' + IntToStr(s[1]));
  Bump(i);
  Bump(s);
  WriteLn(IntToStr(i[0]) + ' ' + IntToStr(i[1]) + ' ' + IntToStr(s[1]) + ' ' + IntToStr(s[3]));
end.
