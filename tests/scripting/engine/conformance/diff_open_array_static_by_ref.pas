program OpenArrayStaticByRef;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TInts = array[1..4] of Integer;
  TStrs = array[0..2] of string;
var
  gi: TInts;
  gs: TStrs;
  gd: array of Integer;

function Dump(const a: array of Integer): string;
var
  i: Integer;
begin
  Result := IntToStr(High(a)) + '/' + IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do
    Result := Result + ' ' + IntToStr(a[i]);
end;

function DumpS(const a: array of string): string;
var
  i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := Low(a) to High(a) do
    Result := Result + ' ' + a[i];
end;

// A write through the parameter and a direct write to the global it names, in either order.
procedure VarInts(var a: array of Integer);
begin
  a[0] := a[0] + 10;
  gi[2] := 200;
  a[High(a)] := a[1] * 3;
  gi[1] := gi[1] + 1;
end;

// The direct write is seen through a const parameter, which is no copy.
procedure ConstInts(const a: array of Integer);
begin
  gi[3] := 333;
  WriteLn('const sees ' + IntToStr(a[2]) + ' ' + Dump(a));
end;

// A value parameter is the callee's own copy: neither way reaches the other.
procedure ValueInts(a: array of Integer);
begin
  gi[1] := 111;
  a[1] := -5;
  WriteLn('value sees ' + IntToStr(a[0]) + ' ' + IntToStr(a[1]) + ' global ' + IntToStr(gi[2]));
end;

procedure Inner(var a: array of Integer; k: Integer);
begin
  a[k] := a[k] + 1000;
  gi[4] := gi[4] + 7;
end;

// Passed on: a var parameter to another var and const parameter, and to a value one.
procedure Outer(var a: array of Integer);
begin
  Inner(a, 3);
  WriteLn('outer ' + Dump(a));
  ValueInts(a);
  WriteLn('after value ' + Dump(a));
end;

procedure VarStrs(var a: array of string);
begin
  a[0] := a[0] + '!';
  gs[1] := 'direct';
  a[2] := a[1] + '+' + a[0];
  gs[0] := gs[0] + '?';
end;

procedure ConstStrs(const a: array of string);
begin
  gs[2] := 'changed';
  WriteLn('const strs ' + DumpS(a));
end;

procedure ValueStrs(a: array of string);
begin
  a[0] := 'mine';
  gs[1] := 'theirs';
  WriteLn('value strs ' + DumpS(a) + ' | ' + DumpS(gs));
end;

procedure Locals;
var
  li: array[5..7] of Integer;
  ls: array[1..2] of string;

  procedure Touch(var a: array of Integer);
  begin
    a[1] := 50;
    li[6] := li[6] + 1;
    li[5] := a[1] + a[0];
  end;

  procedure TouchS(var a: array of string);
  begin
    ls[1] := 'x';
    a[0] := a[0] + 'y';
    a[1] := ls[1] + a[0];
  end;

begin
  li[5] := 1; li[6] := 2; li[7] := 3;
  Touch(li);
  WriteLn('local ' + Dump(li));
  ls[1] := 'a'; ls[2] := 'b';
  TouchS(ls);
  WriteLn('local strs ' + DumpS(ls));
  ConstStrs(ls);
  ValueStrs(ls);
  WriteLn('local strs kept ' + DumpS(ls));
end;

procedure DynTouch(var a: array of Integer);
begin
  a[0] := 9;
  gd[1] := gd[0] + 1;
end;

var
  i: Integer;
  caught: Boolean;
begin
  for i := 1 to 4 do
    gi[i] := i;
  VarInts(gi);
  WriteLn('var ' + Dump(gi));
  ConstInts(gi);
  ValueInts(gi);
  WriteLn('after value ' + Dump(gi));
  Outer(gi);
  WriteLn('nested ' + Dump(gi));

  gs[0] := 'p'; gs[1] := 'q'; gs[2] := 'r';
  VarStrs(gs);
  WriteLn('var strs ' + DumpS(gs));
  ConstStrs(gs);
  ValueStrs(gs);
  WriteLn('strs kept ' + DumpS(gs));

  Locals;

  SetLength(gd, 2);
  gd[0] := 4; gd[1] := 5;
  DynTouch(gd);
  WriteLn('dyn ' + Dump(gd));

  caught := False;
  try
    Inner(gi, 4);
  except
    caught := True;
  end;
  WriteLn('range ' + BoolToStr(caught, True) + ' ' + Dump(gi));
end.
