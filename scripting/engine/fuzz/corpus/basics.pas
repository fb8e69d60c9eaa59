program Basics;
{$IFNDEF PASCAL_RUN}{$mode delphi}{$H+} uses SysUtils;{$ENDIF}
const
  Answer = 42;
  Big = $7FFFFFFF;
  Name = 'Pascal';
  Twice = Answer * 2;
var
  i, j: Integer;
  b: Byte;
  w: Word;
  si: ShortInt;
  c: Cardinal;
  i64: Int64;
  ok: Boolean;
begin
  WriteLn(IntToStr(Answer) + ' ' + IntToStr(Twice) + ' ' + Name);
  i := Big;
  i := i + 1;
  WriteLn('wrap: ' + IntToStr(i));
  b := 250;
  b := b + 10;
  WriteLn('byte: ' + IntToStr(b));
  w := 0;
  w := w - 1;
  WriteLn('word: ' + IntToStr(w));
  si := 127;
  Inc(si);
  WriteLn('shortint: ' + IntToStr(si));
  c := 0;
  Dec(c);
  WriteLn('cardinal: ' + IntToStr(c));
  i64 := 9223372036854775807;
  Inc(i64);
  WriteLn('int64: ' + IntToStr(i64));
  WriteLn('div/mod: ' + IntToStr(17 div 5) + ' ' + IntToStr(17 mod 5) + ' ' + IntToStr(-17 div 5) + ' ' + IntToStr(-17 mod 5));
  i := 7; j := -3;
  WriteLn('vars div/mod: ' + IntToStr(i div j) + ' ' + IntToStr(i mod j));
  WriteLn('shifts: ' + IntToStr(1 shl 10) + ' ' + IntToStr(1024 shr 3) + ' ' + IntToStr(-1 shr 28));
  i := -1;
  WriteLn('shr var: ' + IntToStr(i shr 28));
  WriteLn('bits: ' + IntToStr(12 and 10) + ' ' + IntToStr(12 or 3) + ' ' + IntToStr(12 xor 10) + ' ' + IntToStr(not 0));
  ok := (i < 0) and not (j > 0);
  if ok then WriteLn('bool ok');
  ok := (3 > 2) xor (2 > 1);
  if not ok then WriteLn('xor ok');
  WriteLn('hex: ' + IntToHex(255, 4) + ' ' + IntToStr($FF));
  WriteLn('chars: ' + #65#66 + 'C' + Chr(68) + IntToStr(Ord('E')));
  i := 0;
  for j := 1 to 100 do
    if j mod 3 = 0 then i := i + j;
  WriteLn('sum3: ' + IntToStr(i));
  i := 5;
  i := i * i - i div 2;
  WriteLn('expr: ' + IntToStr(i));
  WriteLn('neg: ' + IntToStr(-i) + ' ' + IntToStr(Abs(-i)) + ' ' + IntToStr(Sqr(i)));
  if Odd(i) then WriteLn('odd') else WriteLn('even');
end.
