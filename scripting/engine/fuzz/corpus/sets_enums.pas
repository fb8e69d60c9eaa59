program SetsEnums;
{$IFNDEF PASCAL_RUN}{$mode delphi}{$H+} uses SysUtils;{$ENDIF}
type
  TColor = (clRed, clGreen, clBlue, clYellow);
  TColors = set of TColor;
  TDigit = 0..9;
  TCharSet = set of Char;

var
  c: TColor;
  cs, other: TColors;
  d: TDigit;
  chars: TCharSet;
  s: string;
  i: Integer;

function ColorName(c: TColor): string;
begin
  case c of
    clRed: Result := 'red';
    clGreen: Result := 'green';
    clBlue: Result := 'blue';
  else
    Result := 'other';
  end;
end;

begin
  c := clBlue;
  WriteLn(ColorName(c) + ' ' + IntToStr(Ord(c)) + ' ' + ColorName(Succ(c)) + ' ' + ColorName(Pred(c)));
  WriteLn(IntToStr(Ord(Low(TColor))) + ' ' + IntToStr(Ord(High(TColor))));
  s := '';
  for c := clRed to clYellow do s := s + ColorName(c) + ',';
  WriteLn(s);
  cs := [clRed, clBlue];
  if clRed in cs then WriteLn('red in');
  if not (clGreen in cs) then WriteLn('green out');
  Include(cs, clGreen);
  Exclude(cs, clRed);
  s := '';
  for c := clRed to clYellow do
    if c in cs then s := s + ColorName(c) + ' ';
  WriteLn(s);
  other := [clGreen..clYellow];
  if cs <= other then WriteLn('subset');
  if (cs * other) = cs then WriteLn('intersection');
  cs := cs + [clRed] - [clBlue];
  if cs = [clRed, clGreen] then WriteLn('equal sets');
  if cs <> [] then WriteLn('not empty');
  d := 9;
  WriteLn(IntToStr(d) + ' ' + IntToStr(High(TDigit)));
  chars := ['a'..'z', '_'];
  s := '';
  for i := 1 to Length('Hello_World9') do
    if 'Hello_World9'[i] in chars then s := s + 'Hello_World9'[i];
  WriteLn(s);
  i := 5;
  if i in [1, 3, 5, 7] then WriteLn('odd digit');
  if not (i in [10..20]) then WriteLn('not teen');
  c := TColor(1);
  WriteLn(ColorName(c));
end.
