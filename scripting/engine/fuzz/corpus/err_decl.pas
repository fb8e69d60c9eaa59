program ErrDecl;
var
  x: TUnknown;
  y, y: Integer;
procedure P(a: Integer); forward;
function F: Integer;
begin
  Result := 1;
end;
begin
  F := 2;
end.
