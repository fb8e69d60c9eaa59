program BoolOrIntoItself;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// A Boolean assigned an and/or whose last operand is the variable itself: the jumps of the operands before it
// still decide the value.
var
  g, w: Boolean;
  k: Integer;

function Local(x: Integer): Char;
var v: Boolean;
begin
  v := False;
  v := True or v;
  v := (v = Odd(x)) or v;
  v := (x > 3) and v;
  if v then Result := 'T' else Result := 'F';
end;

begin
  for k := 0 to 5 do
  begin
    g := Odd(k div 2);
    w := k > 2;
    g := (g = Odd(k or 8)) or g;
    Write(Local(k));
    if g then Write('T') else Write('F');
    g := w and g;
    if g then WriteLn('T') else WriteLn('F');
  end;
end.
