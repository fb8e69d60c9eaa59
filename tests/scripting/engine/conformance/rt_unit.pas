program RtUnit; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$ENDIF}
uses {$IFDEF FPC}SysUtils, {$ENDIF}FailUnit;
begin
  WriteLn(IntToStr(Half(0)));
end.
