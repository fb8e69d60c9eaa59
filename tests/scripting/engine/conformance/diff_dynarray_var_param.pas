program DynArrayVarParam;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  da: array of Integer;
  dd: array of Double;

procedure Bump(var v: Integer);
begin
  v := v + 1;
end;

procedure Grow(var p: Double);
begin
  p := p + 1.5;
end;

procedure GrowAll(var p: array of Double);
begin
  Grow(p[0]);
  Grow(p[High(p)]);
end;

begin
  SetLength(da, 3);
  da[1] := 41;
  Bump(da[1]);
  WriteLn(IntToStr(da[1]));
  SetLength(dd, 2);
  GrowAll(dd);
  WriteLn(Format('%.1f %.1f', [dd[0], dd[1]]));
end.
