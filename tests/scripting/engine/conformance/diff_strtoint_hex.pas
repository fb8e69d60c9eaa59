program StrToIntHex;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
procedure Show(const s: string);
begin
  try
    WriteLn(s + ' ' + IntToStr(StrToInt(s)) + ' ' + IntToStr(StrToInt64(s)));
  except
    WriteLn(s + ' refused');
  end;
end;
begin
  Show('x1');
  Show('X1f');
  Show('$ff');
  Show('0x10');
  Show('-x2');
  Show('12');
  Show('x');
  Show('1x');
  WriteLn(IntToStr(StrToInt64Def('-$8000000000000000', 0)) + ' ' + IntToStr(StrToInt64Def('-$FFFFFFFFFFFFFFFF', 0)));
  WriteLn(IntToStr(StrToIntDef('x1A', -1)) + ' ' + IntToStr(StrToIntDef('xg', -1)));
end.
