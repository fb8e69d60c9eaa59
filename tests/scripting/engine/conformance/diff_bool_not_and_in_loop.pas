program BoolNotAndInLoop;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
var
  x: Integer;
  s: string;
begin
  s := '';
  for x := -5 to 14 do
    if (not ((x > 3) and (x < 12))) = ((x <= 3) or (x >= 12)) then s := s + 'T' else s := s + 'F';
  WriteLn(s);
  x := 0;
  if (not ((x > 3) and (x < 12))) = ((x <= 3) or (x >= 12)) then WriteLn('T') else WriteLn('F');
end.
