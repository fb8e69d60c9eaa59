program VariantConditionsAndBounds;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
var v, w: Variant; n, i: Integer; s: string; b: Boolean;
begin
  v := 3; n := 0; for i := 1 to v do n := n + i; WriteLn(IntToStr(n));
  w := '2'; s := ''; for i := v downto w do s := s + IntToStr(i); WriteLn(s);
  v := 2.5; s := ''; for i := 0 to v do s := s + IntToStr(i); WriteLn(s);
  v := True; n := 0; while v do begin Inc(n); if n = 3 then v := False; end; WriteLn(IntToStr(n));
  v := 0; n := 0; repeat Inc(n); v := n >= 4; until v; WriteLn(IntToStr(n));
  v := 'true'; if v then WriteLn('text true');
  v := 1; if v then WriteLn('one is true');
  v := True; b := True;
  if b and v then WriteLn('and');
  if (n > 100) or v then WriteLn('or');
  v := False;
  if b and not v then WriteLn('and not');
  b := b and v; WriteLn(BoolToStr(b, True));
  n := 5;
  if not v and (n > 1) then WriteLn('not first');
  if (n > 1) and not v then WriteLn('not second');
  if v xor (n > 10) then WriteLn('xor') else WriteLn('no xor');
  v := 6; if not v = -7 then WriteLn('bitwise not');
end.
