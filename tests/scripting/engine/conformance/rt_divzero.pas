program RtDivZero; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}
var
  a, b: Integer;

function Divide(x, y: Integer): Integer;
begin
  Result := x div y;
end;

begin
  a := 10;
  b := 0;
  WriteLn('before');
  WriteLn(IntToStr(Divide(a, b)));
  WriteLn('after');
end.
