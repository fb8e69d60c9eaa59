program VariantIntegerOps;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
var v, w, x: Variant; s: string; i: Integer; a: Int64; b: Boolean;
procedure Show(const tag: string; const r: Variant);
var t: string;
begin
  t := r;
  WriteLn(tag + ' ' + t);
end;
begin
  v := -7; w := 2;
  Show('div', v div w); Show('mod', v mod w); Show('div-', v div -w); Show('mod-', 7 mod -w);
  Show('and', v and w); Show('or', v or 24); Show('xor', v xor w); Show('not', not v);
  v := -16; Show('shr', v shr 2); Show('shl', v shl 2);
  v := 1; Show('shl31', v shl 31);
  a := 5000000000; v := a; Show('div64', v div 7); Show('mod64', v mod 7); Show('shr64', v shr 3);
  v := '17'; Show('textdiv', v div 5); Show('textmod', v mod 5); i := 3; Show('intvar', i * 2 + (v div i));
  v := True; w := False;
  Show('band', v and w); Show('bor', v or w); Show('bxor', v xor True); Show('bnot', not w);
  b := v and True;
  if b then WriteLn('still true');
  x := 12; x := x div 5 mod 2; Show('chain', x);
  try
    v := 5; w := 0; x := v div w; Show('never', x);
  except
    on E: Exception do WriteLn('div by zero raises');
  end;
  try
    v := 5; w := 0; x := v mod w; Show('never', x);
  except
    on E: Exception do WriteLn('mod by zero raises');
  end;
end.
