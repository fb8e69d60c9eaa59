program FloatLoop;
procedure Run;
var i: Integer; x, y: Double;
begin
  x := 0; y := 1;
  for i := 1 to 30000000 do
  begin
    x := x + y * 0.5;
    y := y * 0.999999 + 0.000001;
  end;
  WriteLn(Format('%.6f', [x]));
end;
begin
  Run;
end.
