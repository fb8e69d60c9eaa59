program Hints; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}

procedure Work;
var
  used, spare: Integer;
  text: string;
begin
  used := 1;
  WriteLn(IntToStr(used));
end;

begin
  Work;
end.
