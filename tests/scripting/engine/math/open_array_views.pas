program open_array_views;
{ A static array given to a script routine's open-array parameter is the caller's array; the library's routines
  read it from there too, called directly or through a procedural variable, as a const parameter (which sees
  the routine's own direct write to the global) and as a value parameter (the routine's copy). Built with Free
  Pascal (fpc open_array_views.pas) this program prints the expected open_array_views.out. }
{$IFDEF FPC}
{$mode objfpc}{$H+}{$R+}
uses SysUtils, Math;
{$ENDIF}
type
  TPick = function(const a: array of Integer): Integer;
  TStrs = array[1..3] of string;
var
  g: array[1..4] of Integer;
  gs: TStrs;
  pick: TPick;
  i: Integer;

function Seen(const a: array of Integer): string;
begin
  g[2] := 90;
  Result := IntToStr(MaxIntValue(a)) + ' ' + IntToStr(MinIntValue(a)) + ' ' + IntToStr(pick(a));
end;

function Copied(a: array of Integer): string;
begin
  a[2] := -7;
  g[4] := 0;
  Result := IntToStr(MinIntValue(a)) + ' ' + IntToStr(pick(a)) + ' ' + IntToStr(g[3]);
end;

// A nested routine reads the outer one's parameter, and hands it on.
function Outer(const a: array of Integer): string;
  function Inner: string;
  begin
    g[1] := -1;
    Result := IntToStr(MinIntValue(a)) + ' ' + Seen(a);
  end;
begin
  Result := Inner;
end;

function Joined(const a: array of string): string;
begin
  gs[3] := 'z';
  Result := Format('%s-%s-%s', [a[0], a[1], a[2]]);
end;

begin
  for i := 1 to 4 do
    g[i] := i * 10;
  pick := @MaxIntValue;
  WriteLn(IntToStr(pick(g)) + ' | ' + Seen(g) + ' | ' + Copied(g));
  WriteLn(Outer(g));
  gs[1] := 'x'; gs[2] := 'y'; gs[3] := '';
  WriteLn(Joined(gs));
end.
