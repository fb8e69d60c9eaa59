program ErrDecl;
var
  x: TUnknown;
  y, y: Integer;
  big: array[0..9223372036854775807] of Integer;
  wide: array[-1..9223372036854775807] of Byte;
  byType: array[Int64] of Byte;
const
  Stepped: Integer = Inc(y);
  Fortune: Currency = 1e20;
procedure P(a: Integer); forward;
function F: Integer;
begin
  Result := 1;
end;
var
  money: Currency;
begin
  F := 2;
  money := -1e16;
end.
