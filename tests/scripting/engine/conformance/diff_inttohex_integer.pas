program IntToHexInteger;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// IntToHex of an Integer (or a smaller signed type) shows its 32 bits, of an Int64 its 64, as Delphi's two
// overloads do: a negative checksum prints as "FFFFFF01", not with sixteen digits.
var
  i: Integer;
  sm: SmallInt;
  sh: ShortInt;
  l: Int64;
  c: Cardinal;
  b: Byte;
  w: Word;
begin
  i := -1; sm := -2; sh := -3; l := -1; c := 4000000000; b := 200; w := 65000;
  WriteLn(IntToHex(i, 8) + ' ' + IntToHex(sm, 4) + ' ' + IntToHex(sh, 2) + ' ' + IntToHex(l, 8));
  WriteLn(IntToHex(c, 8) + ' ' + IntToHex(b, 2) + ' ' + IntToHex(w, 1));
  i := 255;
  WriteLn(IntToHex(i, 1) + ' ' + IntToHex(-255, 2) + ' ' + IntToHex(0, 0));
  l := $7FFFFFFFFFFF;
  WriteLn(IntToHex(l, 4));
end.
