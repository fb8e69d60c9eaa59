program MixedLoop;
procedure Run;
var i, j, acc: Integer; x: Double;
begin
  acc := 0; x := 0;
  for i := 1 to 6000 do
    for j := 1 to 6000 do
    begin
      acc := (acc + i * j) mod 1000003;
      x := x + (i - j) * 0.5;
    end;
  WriteLn(IntToStr(acc) + ' ' + Format('%.1f', [x]));
end;
begin
  Run;
end.
