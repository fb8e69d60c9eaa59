program ErrTypes;
var
  i: Integer;
  s: string;
  a: AnsiString;
procedure TakesVar(var x: string);
begin
end;
begin
  i := 'text';
  s := 5;
  if i then WriteLn('x');
  TakesVar(a);
  i := 1 +;
end.
