program VariantToBoolean;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
// A Variant becomes a Boolean as a number that is not zero (a real too, however small) or, for a text, as a
// number it reads as, else by the names True and False in any case; any other text fails.
var
  v: Variant;
  b: Boolean;

procedure Show(const what: string);
begin
  try
    b := v;
    WriteLn(what + ' ' + BoolToStr(b, True));
  except
    WriteLn(what + ' error');
  end;
end;

begin
  v := '12'; Show('''12''');
  v := '0'; Show('''0''');
  v := '-0.25'; Show('''-0.25''');
  v := '0.0'; Show('''0.0''');
  v := '1e3'; Show('''1e3''');
  v := 'True'; Show('''True''');
  v := 'FALSE'; Show('''FALSE''');
  v := 'true'; Show('''true''');
  v := 'abc'; Show('''abc''');
  v := ''; Show('''''');
  v := -0.25; Show('-0.25');
  v := 0.4; Show('0.4');
  v := 0.0; Show('0.0');
  v := 7; Show('7');
  v := 0; Show('0');
  v := True; Show('True');
  v := False; Show('False');
  if v then WriteLn('if False') else WriteLn('if not False');
  v := '2';
  if v then WriteLn('if ''2''') else WriteLn('if not ''2''');
end.
