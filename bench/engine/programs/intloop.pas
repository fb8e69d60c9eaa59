program IntLoop;
procedure Run;
var i, s: Int64;
begin
  s := 0;
  for i := 1 to 50000000 do
    s := (s + i * 3) xor (i and 255);
  WriteLn(IntToStr(s));
end;
begin
  Run;
end.
