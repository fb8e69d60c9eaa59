program TextPlusVariant;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
var v, w: Variant; s, g: string; c: Char;
function Name: Variant; begin Result := 'Bob'; end;
procedure Local;
var t: string; x: Variant;
begin
  t := 'l'; x := '7';
  t := t + x;
  t := t + '-' + x + '-' + t;
  WriteLn(t);
end;
begin
  v := 'abc'; w := '5';
  s := 'x' + v; WriteLn(s);
  s := 'x' + v + 'y' + w; WriteLn(s);
  s := 'n=' + w; WriteLn(s);
  c := '#'; s := c + v; WriteLn(s);
  g := 'g'; g := g + v; WriteLn(g);
  g := g + '.' + Name + '.' + g; WriteLn(g);
  g := 'G'; g := g + '-' + v + '-' + g; WriteLn(g);
  s := 'a' + 'b' + v + 'c' + 'd'; WriteLn(s);
  w := 3; v := '4'; s := 'sum ' + IntToStr(w + v); WriteLn(s);
  Local;
end.
