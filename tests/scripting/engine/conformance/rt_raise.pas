program RtRaise; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}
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
