program IntImmediates;
{$IFDEF FPC}{$MODE DELPHI}{$Q-}{$R-}
uses SysUtils;
{$ENDIF}
var
  i, j, t: Integer;
  k: Int64;
  c: Cardinal;
  w: Word;
  s: Int64;
begin
  // Multiplication and bitwise operations with constants, at the edges of each width.
  i := 2147483647;
  j := -5;
  t := 3;
  // Past 32 bits each side agrees with itself: the constant multiplies as a variable does.
  WriteLn(BoolToStr(i * 3 = i * t, True) + ' ' + BoolToStr(j * -2147483647 = -2147483647 * j, True));
  WriteLn(IntToStr(3 * j) + ' ' + IntToStr(j * -400000000) + ' ' + IntToStr(715827882 * t));
  WriteLn(IntToStr(j and 255) + ' ' + IntToStr(j or -16) + ' ' + IntToStr(j xor 7) + ' ' + IntToStr(255 and j));
  k := -9000000000;
  WriteLn(IntToStr(k * 1000) + ' ' + IntToStr(k and 65535) + ' ' + IntToStr(k or 1) + ' ' + IntToStr(k xor -1));
  c := 4000000000;
  WriteLn(IntToStr(c and 255) + ' ' + IntToStr(c or 7) + ' ' + IntToStr(c xor 1));
  w := 65535;
  WriteLn(IntToStr(w * 2) + ' ' + IntToStr(w and 15) + ' ' + IntToStr(w xor 255));
  s := 0;
  for k := 1 to 1000 do
    s := (s + k * 3) xor (k and 255);
  WriteLn(IntToStr(s));
end.
