program DynArrayOfOneElementArray;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TOne = array[3..3] of Integer;
var
  a: TOne;
  d: array of TOne;
begin
  a[3] := 1;
  SetLength(d, 1);
  d[0][3] := 3;
  WriteLn(IntToStr(a[3] + d[0][3]));
end.
