program DynArraySmallBlocks;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TOne = array[-2..-2] of Int64;
  TBox = record N: Integer; end;
var
  v: array of TOne;
  b: array of TBox;
  i: Integer;
begin
  SetLength(v, 3);
  v[0][-2] := -9;
  v[2][-2] := 22;
  i := 2;
  v[i][-2] := v[i][-2] * 10 + v[0][-2];
  WriteLn(IntToStr(v[2][-2]));
  SetLength(b, 2);
  b[1].N := 5;
  with b[i - 1] do N := N + 1;
  WriteLn(IntToStr(b[1].N + b[i - 1].N));
end.
