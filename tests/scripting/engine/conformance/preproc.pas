program Preproc; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}
{$DEFINE FEATURE}
{$DEFINE HXVER_1.2.3}
{$I preproc_consts.inc}
begin
{$IFDEF FEATURE}
  WriteLn('feature on');
{$ELSE}
  WriteLn('feature off');
{$ENDIF}
{$IFDEF hxver_1.2.3}
  WriteLn('dotted define');
{$ENDIF}
{$UNDEF FEATURE}
{$IFNDEF FEATURE}
  WriteLn('undefined now');
{$ENDIF}
{$IFDEF OUTER}
  {$IFDEF FEATURE} WriteLn('never'); {$ENDIF}
{$ELSE}
  WriteLn(IncludedText + ' ' + IntToStr(IncludedNumber));
{$ENDIF}
  {$R+} WriteLn('unknown directives pass');
end.
