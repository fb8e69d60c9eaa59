program DynArrayVarParam;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  da: array of Integer;

procedure Bump(var v: Integer);
begin
  v := v + 1;
end;

begin
  SetLength(da, 3);
  da[1] := 41;
  Bump(da[1]);
  WriteLn(IntToStr(da[1]));
end.
