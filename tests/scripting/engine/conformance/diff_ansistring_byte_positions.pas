program AnsiStringBytePositions;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$codepage utf8} uses {$IFDEF UNIX}cwstring,{$ENDIF} SysUtils, StrUtils;{$ENDIF}
// An AnsiString counts bytes in every routine that takes a position or a count, a string (UnicodeString)
// counts UTF-16 units; a routine works in the units of the string it is given.
type
  TRec = record
    a: AnsiString;
  end;
var
  a, b: AnsiString;
  u, w: UnicodeString;
  r: TRec;
  arr: array of AnsiString;

function Bytes(const s: AnsiString): string;
var i: Integer;
begin
  Result := IntToStr(Length(s)) + ':';
  for i := 1 to Length(s) do
    Result := Result + ' ' + IntToStr(Ord(s[i]));
end;

begin
  a := 'x€y€z';
  u := 'x€y€z';
  WriteLn('Length ' + IntToStr(Length(a)) + ' ' + IntToStr(Length(u)));
  WriteLn('Pos ' + IntToStr(Pos('y', a)) + ' ' + IntToStr(Pos('y', u)) + ' ' + IntToStr(Pos(AnsiString('€z'), a)));
  WriteLn('PosEx ' + IntToStr(PosEx('€z', a, 3)) + ' ' + IntToStr(PosEx('€z', u, 3)) + ' ' + IntToStr(PosEx('z', a, 9))
    + ' ' + IntToStr(PosEx('z', a, 0)));
  WriteLn('Copy ' + Copy(a, 5, 8) + ' ' + Copy(u, 3, 8) + ' ' + Copy(a, 0, 4) + ' ' + Copy(a, 2, 3) + '|'
    + Copy(a, 10, 2) + '|' + Copy(a, 2, 0) + '|');
  WriteLn('Copy length ' + IntToStr(Length(Copy(a, 2, 3))) + ' ' + IntToStr(Length(Copy(u, 2, 3))));
  b := 'Ωmega';
  Delete(b, 3, 1);
  WriteLn('Delete ' + b + ' ' + IntToStr(Length(b)));
  b := 'Ωmega';
  Delete(b, 1, 2);
  Delete(b, 0, 1);
  Delete(b, 4, 10);
  WriteLn('Delete ' + b);
  b := 'Ωmega';
  Insert('-', b, 3);
  Insert('<', b, 0);
  Insert('>', b, 100);
  WriteLn('Insert ' + b + ' ' + IntToStr(Length(b)));
  w := 'Ωmega';
  Delete(w, 2, 1);
  Insert('€', w, 2);
  WriteLn('Unicode ' + w + ' ' + IntToStr(Length(w)));
  b := 'Ωmega';
  WriteLn('Index ' + IntToStr(Ord(b[1])) + ' ' + IntToStr(Ord(b[2])) + ' ' + b[3]);
  b[3] := 'M';
  WriteLn('Store ' + b);
  SetLength(b, 2);
  WriteLn('SetLength ' + b + ' ' + IntToStr(Length(b)));
  // A Unicode text inserted into an AnsiString goes in as bytes at a byte position; an AnsiString looked
  // for in a Unicode string is found at a character position.
  b := 'Ωmega';
  w := '€';
  Insert(w, b, 3);
  WriteLn('Mixed ' + b + ' ' + IntToStr(Length(b)));
  w := 'y';
  WriteLn('Mixed ' + IntToStr(Pos(w, a)) + ' ' + IntToStr(Pos(AnsiString('y'), u)));
  u := Copy(a, 2, 3);
  WriteLn('To Unicode ' + u + ' ' + IntToStr(Length(u)));
  r.a := 'ÄÖÜ';
  Delete(r.a, 3, 2);
  Insert('o', r.a, 3);
  WriteLn('Field ' + r.a + ' ' + IntToStr(Pos(AnsiString('Ü'), r.a)));
  SetLength(arr, 2);
  arr[1] := 'ñandú';
  Delete(arr[1], 1, 2);
  Insert('n', arr[1], 1);
  WriteLn('Element ' + arr[1] + ' ' + Bytes(Copy(arr[1], 4, 3)));
  WriteLn('Bytes ' + Bytes(StringOfChar('a', 3)));
end.
