program MathLoop;
procedure Run;
var i: Integer; x, s: Double;
begin
  s := 0;
  for i := 1 to 5000000 do
  begin
    x := i;
    s := s + Sqrt(x) + Abs(Sin(x * 0.001));
  end;
  WriteLn(Format('%.6f', [s]));
end;
begin
  Run;
end.
