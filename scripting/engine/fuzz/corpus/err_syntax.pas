program ErrSyntax;
var
  i: Integer
begin
  i := 1
  WriteLn('a');
  while i < 3 do
    i := i + 1;
  Break;
end.
