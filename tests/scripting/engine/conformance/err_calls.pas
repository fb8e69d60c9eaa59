program ErrCalls;
var
  i: Integer;
  s: string;
procedure Two(a: Integer; var b: string);
begin
end;
begin
  Two(1);
  Two(1, s, 3);
  Two(1, 'literal');
  i := Two(1, s);
  s := Copy(s);
  Length := 3;
end.
