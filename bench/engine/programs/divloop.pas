program DivLoop;
procedure Run;
var i, j: Integer; x: Double;
begin
  x := 0;
  for i := 1 to 6000 do
    for j := 1 to 6000 do
      x := x + i / j;
  WriteLn(Format('%.6f', [x]));
end;
begin
  Run;
end.
