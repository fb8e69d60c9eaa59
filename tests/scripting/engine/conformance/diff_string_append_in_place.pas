program StringAppendInPlace;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// s := s + x appends to s in place; a concatenation of s inside the right side (an index, parentheses, a
// later operand) still sees the value s had before the assignment.
type
  TBox = record Name: string; N: Integer; end;
var
  g: string;
  box: TBox;
  c: array[0..9] of string;
  i: Integer;

procedure Local;
var s: string;
begin
  s := 'ab';
  s := s + c[Length(s + 'yy')];
  WriteLn(s);
  s := s + c[Length((s + 'yy') + 'z')] + s;
  WriteLn(s);
end;

begin
  c[4] := 'Q'; c[5] := 'R'; c[6] := 'S'; c[8] := 'T';
  Local;
  g := 'ab';
  g := g + c[Length(g + 'yy')];
  WriteLn(g);
  g := (g + '1') + '2' + g;
  WriteLn(g);
  g := '';
  for i := 1 to 2000 do g := g + 'x' + IntToStr(i mod 10);
  WriteLn(IntToStr(Length(g)) + ' ' + Copy(g, 1, 8) + ' ' + Copy(g, Length(g) - 3, 4));
  for i := 1 to 3 do box.Name := box.Name + box.Name + IntToStr(i);
  WriteLn(box.Name);
  g := g + g;
  WriteLn(IntToStr(Length(g)));
end.
