program Loops;
// Nested for, while and repeat loops with Integer counters and a little arithmetic on them.
procedure Run;
var i, j, k, n, s: Integer;
begin
  s := 0;
  n := 0;
  for i := 1 to 8000 do
  begin
    j := i;
    while j > 0 do
    begin
      k := 0;
      repeat
        s := (s + j * k + i) and $FFFFFF;
        k := k + 3;
      until k >= 30;
      j := j - 7;
    end;
    n := n + j;
  end;
  WriteLn(IntToStr(s) + ' ' + IntToStr(n));
end;
begin
  Run;
end.
