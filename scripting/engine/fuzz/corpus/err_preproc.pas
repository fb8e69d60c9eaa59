program ErrPreproc;
begin
{$IFDEF X}
  WriteLn('x');
end.
