unit MathUnit; {$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
interface
const
  UnitName = 'MathUnit';
function Triple(x: Integer): Integer;
implementation
function Triple(x: Integer): Integer;
begin
  Result := x * 3;
end;
end.
