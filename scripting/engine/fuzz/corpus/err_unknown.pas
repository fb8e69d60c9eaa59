program ErrUnknown;
var
  i: Integer;
begin
  i := 1;
  j := i + 1;
  WriteLn(IntToStr(i));
  Foo(i);
end.
