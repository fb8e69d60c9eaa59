program Sieve;
procedure Run;
var flags: array of Boolean; i, j, n, count, pass: Integer;
begin
  n := 2000000;
  for pass := 1 to 2 do
  begin
    SetLength(flags, 0);
    SetLength(flags, n + 1);
    for i := 2 to n do flags[i] := True;
    i := 2;
    while i * i <= n do
    begin
      if flags[i] then
      begin
        j := i * i;
        while j <= n do
        begin
          flags[j] := False;
          j := j + i;
        end;
      end;
      i := i + 1;
    end;
    count := 0;
    for i := 2 to n do
      if flags[i] then count := count + 1;
  end;
  WriteLn(IntToStr(count));
end;
begin
  Run;
end.
