program RtRaise;
procedure Fail;
begin
  RaiseException(erCustomError, 'gave up');
end;
begin
  try
    Fail;
  finally
    WriteLn('finally runs');
  end;
end.
