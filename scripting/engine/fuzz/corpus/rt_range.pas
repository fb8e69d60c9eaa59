program RtRange;
var
  arr: array[1..3] of Integer;
  i: Integer;
  s: string;
begin
  s := 'abc';
  i := 4;
  WriteLn(s[3]);
  arr[i] := 1;
end.
