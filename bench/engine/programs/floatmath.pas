program FloatMath;
// Double arithmetic with decimal constants that no Double holds exactly (0.99, 0.01, 0.3, 0.7), which Pascal
// computes in Extended and rounds at each store.
procedure Run;
var i: Integer; x, y, z: Double;
begin
  x := 0.1; y := 0.2; z := 0;
  for i := 1 to 10000000 do
  begin
    x := x * 0.99 + 0.01;
    y := y * 0.7 + x * 0.3;
    z := z + x * y - 0.001;
  end;
  WriteLn(Format('%.4f', [z]));
end;
begin
  Run;
end.
