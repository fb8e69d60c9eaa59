program DynArrayOfStaticArray;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TTriple = array[-2..0] of Integer;
var
  d: array of TTriple;
  i: Integer;
begin
  SetLength(d, 2);
  d[1][-2] := 5;
  d[1][0] := 7;
  i := 1;
  WriteLn(IntToStr(d[1][-2]) + ' ' + IntToStr(d[1][0]));
  WriteLn(IntToStr(d[i][-2]) + ' ' + IntToStr(d[i][0]));
  WriteLn(IntToStr(d[1][-2] + d[1][0]));
end.
