program UsesUnit; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$ENDIF}
uses {$IFDEF FPC}SysUtils, {$ENDIF}MathUnit;
begin
  WriteLn(IntToStr(Triple(14)) + ' ' + UnitName);
end.
