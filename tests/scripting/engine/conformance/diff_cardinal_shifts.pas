program CardinalShifts;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+}{$Q-} uses SysUtils;{$ENDIF}
// Shifts of a Cardinal stay unsigned (a variable shift count as well as a constant one), and the variable
// that receives one computes on as a Cardinal; Int64 shifts near 2^31 and 2^32 keep their 64 bits.
var u, v, w: Cardinal; s, k: Integer; i, j: Int64; n: Integer;
begin
  s := 0;
  u := 4000000000;
  v := u shr s;
  WriteLn(IntToStr(u) + ' ' + IntToStr(v));
  v := u shr (s + 1);
  WriteLn(IntToStr(v) + ' ' + IntToStr(v + 1) + ' ' + IntToStr(v div 3));
  w := Cardinal(u shl s);
  WriteLn(IntToStr(w) + ' ' + IntToStr(w mod 7));
  for k := 0 to 33 do begin
    v := u shr k; w := u shl k;
    Write(IntToStr(v) + ' ' + IntToStr(w) + ';');
  end;
  WriteLn('');
  u := $80000000;
  s := 1;
  WriteLn(IntToStr(u shr s) + ' ' + IntToStr(u shl s) + ' ' + IntToStr(u shr 31) + ' ' + IntToStr(u shl 0));
  i := u shl s;
  WriteLn(IntToStr(i));
  i := 2147483647; j := 4294967295;
  for k := 0 to 3 do
    WriteLn(IntToStr(i shl k) + ' ' + IntToStr(j shl k) + ' ' + IntToStr(j shr k) + ' ' + IntToStr((i + 1) shr k));
  n := -8;
  WriteLn(IntToStr(n shr 1) + ' ' + IntToStr(n shl 1));
  u := 3000000000; s := 2;
  if u shr s > 700000000 then WriteLn('greater') else WriteLn('not greater');
  v := (u shr s) * 5;
  WriteLn(IntToStr(v));
end.
