program EnumFieldCompare;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TDay = (dMon, dTue, dWed, dThu, dFri);
  TTask = record Name: string; Due: TDay; end;
var
  tasks: array[0..3] of TTask;
  d: TDay;
  i, best: Integer;
begin
  tasks[0].Name := 'a'; tasks[0].Due := dThu;
  tasks[1].Name := 'b'; tasks[1].Due := dTue;
  tasks[2].Name := 'c'; tasks[2].Due := dFri;
  tasks[3].Name := 'd'; tasks[3].Due := dWed;
  d := dFri; best := -1;
  for i := 0 to 3 do
    if tasks[i].Due < d then begin d := tasks[i].Due; best := i; end;
  WriteLn(tasks[best].Name + ' ' + IntToStr(Ord(d)));
end.
