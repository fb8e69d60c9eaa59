program StrToIntBlanks;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// Blanks (spaces, tabs) may stand before a number, never after it or inside it.
var Texts: array[0..9] of string; i: Integer;
begin
  Texts[0] := '12'; Texts[1] := ' 12'; Texts[2] := '  -12'; Texts[3] := '12 '; Texts[4] := ' 12 ';
  Texts[5] := '1 2'; Texts[6] := #9'7'; Texts[7] := '7'#9; Texts[8] := ''; Texts[9] := ' ';
  for i := 0 to 9 do
    WriteLn(IntToStr(i) + ': ' + IntToStr(StrToIntDef(Texts[i], 8)) + ' ' + IntToStr(StrToInt64Def(Texts[i], 9)));
  for i := 0 to 9 do
    try
      WriteLn(IntToStr(StrToInt(Texts[i])));
    except
      on E: EConvertError do WriteLn('EConvertError');
    end;
end.
