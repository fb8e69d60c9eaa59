program names_hide_math;
{ A program's own global declarations named like routines of the mathematics library hide them inside the
  program, as a program's declarations hide a unit's in Pascal; the library's other routines stay reachable.
  Built with Free Pascal (fpc names_hide_math.pas) this program prints the expected names_hide_math.out. }
{$IFDEF FPC}
{$mode delphi}{$H+}
uses SysUtils, Math;
{$ENDIF}
const
  Power = 3;
type
  Mean = Integer;
var
  sum: Integer;
  i: Mean;
  Variance: string;

function Floor(x: Integer): Integer;
begin
  Result := x * 10;
end;

procedure Ceil(var s: string);
begin
  s := s + '!';
end;

begin
  sum := 0;
  for i := 1 to 4 do
    sum := sum + i;
  Variance := 'spread';
  Ceil(Variance);
  WriteLn(IntToStr(sum) + ' ' + IntToStr(Power) + ' ' + IntToStr(Floor(2)) + ' ' + Variance);
  WriteLn(FloatToStr(Hypot(3, 4)) + ' ' + FloatToStr(Log10(1000)));
end.
