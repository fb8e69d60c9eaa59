program SetRangeThenElement;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
type
  TColor = (cRed, cGreen, cBlue, cCyan, cGray);
  TBytes = set of Byte;
var bs: TBytes; cs: set of TColor; i, j, k: Integer; c: TColor; s: string;
begin
  i := 5; j := 3;
  bs := [j..i, i * 2];
  bs := bs + [i..j, 250, i * 3 + 1];
  s := '';
  for k := 0 to 255 do
    if k in bs then s := s + IntToStr(k) + ' ';
  WriteLn(s);
  c := cGreen;
  cs := [c..Succ(c), Pred(cGray)];
  s := '';
  for c := cRed to cGray do
    if c in cs then s := s + IntToStr(Ord(c)) + ' ';
  WriteLn(s);
end.
