program BoolCompareShortCircuit;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  a, b, r: Boolean;
  x: Integer;
  s: string;
begin
  s := '';
  for x := 2 to 5 do
  begin
    a := x > 3; b := x = 2;
    r := True = (a or b);             s := s + BoolToStr(r, True) + ' ';
    r := (x <= 3) = (a or b);         s := s + BoolToStr(r, True) + ' ';
    r := (x <= 3) <> (a and b);       s := s + BoolToStr(r, True) + ' ';
    r := (a or b) xor (x > 4);        s := s + BoolToStr(r, True) + ' ';
    r := (a and b) xor (x < 4);       s := s + BoolToStr(r, True) + ';';
  end;
  WriteLn(s);
end.
