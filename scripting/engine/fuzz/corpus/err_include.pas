program ErrInclude;
const
  A = 1;
{$I err_include.inc}
begin
  WriteLn(IntToStr(A));
end.
