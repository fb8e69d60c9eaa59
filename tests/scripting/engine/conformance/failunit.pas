unit FailUnit; {$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
interface
function Half(x: Integer): Integer;
implementation
function Half(x: Integer): Integer;
begin
  Result := 10 div x;
end;
end.
