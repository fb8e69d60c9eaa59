program FormatDeclaredWidth;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// Format's %d, %u and %x read an integer at the width of its declared type: an Int64 at 64 bits whatever
// its value, the smaller types at 32.
type
  TRec = record
    big: Int64;
    c: Cardinal;
  end;
var
  i64: Int64;
  c: Cardinal;
  i: Integer;
  w: Word;
  b: Byte;
  sm: SmallInt;
  r: TRec;
  a: array of Int64;
begin
  i64 := -1;
  WriteLn(Format('%x %d %u', [i64, i64, i64]));
  i64 := 255;
  WriteLn(Format('%x %d %u', [i64, i64, i64]));
  i64 := -255;
  WriteLn(Format('%x|%8x|%.4x', [i64, i64, i64]));
  i64 := 3000000000;
  WriteLn(Format('%x %d %u', [i64, i64, i64]));
  c := 3000000000;
  WriteLn(Format('%x %u', [c, c]));
  c := $FFFFFFFF;
  WriteLn(Format('%x %u', [c, c]));
  c := 5;
  WriteLn(Format('%x %d %u', [c, c, c]));
  i := -1;
  WriteLn(Format('%x %d %u', [i, i, i]));
  i := -2147483647 - 1;
  WriteLn(Format('%x %d %u', [i, i, i]));
  w := 65535; b := 200; sm := -2;
  WriteLn(Format('%x %d %u %x %d %x %d %u', [w, w, w, b, b, sm, sm, sm]));
  r.big := -16; r.c := 4000000000;
  WriteLn(Format('%x %d %u', [r.big, r.big, r.c]));
  SetLength(a, 1);
  a[0] := -2;
  WriteLn(Format('%x %d', [a[0], a[0]]));
  WriteLn(Format('%x %d', [i64 - 3000000001, c + 0]));
  WriteLn(Format('%d %x', [Int64(-1), Int64(7)]));
  WriteLn(Format('%u %u', [Cardinal(-1), Cardinal(3000000000)]));
  WriteLn(Format('%x %x', [High(Cardinal), Low(Integer)]));
end.
