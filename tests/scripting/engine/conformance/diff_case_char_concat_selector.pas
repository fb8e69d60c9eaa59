program CaseCharConcatSelector;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
begin
  case 'x' + '' of
    '', 'b c': WriteLn('empty or b c');
    'x': WriteLn('x');
  else
    WriteLn('other');
  end;
end.
