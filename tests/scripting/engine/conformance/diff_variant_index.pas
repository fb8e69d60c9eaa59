program VariantIndex;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
var v: Variant; arr: array[1..4] of Integer; da: array of string; grid: array of array of Integer; s: string;
begin
  arr[3] := 33; v := 3; WriteLn(IntToStr(arr[v]));
  SetLength(da, 3); da[1] := 'one'; WriteLn(da[v - 2]);
  v := '2'; da[v] := 'two'; WriteLn(da[2]);
  SetLength(grid, 2); SetLength(grid[1], 3); v := 1; grid[v][v + 1] := 12; WriteLn(IntToStr(grid[1][2]));
  s := 'abcd'; v := 4; WriteLn(s[v]); s[v] := 'D'; WriteLn(s);
  v := 1.5; WriteLn(IntToStr(arr[v + 1]));
end.
