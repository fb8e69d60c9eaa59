program DynArrayElementVarAlias;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TTriple = array[0..2] of string;
  TRec = record
    name: string;
    n: Integer;
    tags: array[0..1] of string;
  end;
var
  d: array of TTriple;
  r: array of TRec;
  dd: array of array of string;
  log: string;

function Note(const s: string): Integer;
begin
  log := log + s + ';';
  Result := 0;
end;

// The parameter names d[1][0]: a write through the array variable is seen through the parameter, and the
// other way round.
procedure BothWays(var s: string);
begin
  s := s + '+p';
  d[1][0] := d[1][0] + '+d';
  s := s + '+p2';
  WriteLn('inside ' + s + ' ' + d[1][0]);
end;

procedure Inner(var s: string; var k: Integer);
begin
  r[0].name := 'direct';
  s := s + '/inner';
  k := k + r[0].n;
  r[0].n := r[0].n + 100;
end;

// Passed on to another routine, a field and a field of a static array in a record element.
procedure Outer(var s: string; var t: string);
begin
  Inner(s, r[0].n);
  t := s + '|' + t;
  r[0].tags[1] := r[0].tags[1] + '!';
end;

// An open array viewing a static array inside an element: writes either way are one array.
procedure View(var a: array of string);
begin
  a[0] := a[0] + '+v';
  d[0][1] := 'set';
  a[2] := a[1] + '/' + IntToStr(Length(a));
end;

procedure ConstView(const a: array of string);
begin
  d[1][2] := 'changed';
  WriteLn('const ' + a[0] + ' ' + a[2]);
end;

// A var argument followed by an argument that calls a routine.
procedure Pair(var s: string; k: Integer);
begin
  s := s + IntToStr(k);
end;

procedure Elem(var s: string);
begin
  dd[1][0] := 'direct';
  s := s + '+p';
end;

procedure WithBlock;
begin
  with r[1] do
  begin
    name := 'w';
    Note(name);
    r[1].n := 9;
    n := n + 1;
    tags[0] := name + IntToStr(n);
  end;
end;

begin
  SetLength(d, 2);
  d[1][0] := 'a';
  BothWays(d[1][0]);
  WriteLn('after ' + d[1][0]);

  SetLength(r, 2);
  r[0].name := 'x';
  r[0].n := 5;
  r[0].tags[1] := 't';
  Outer(r[0].name, r[0].tags[1]);
  WriteLn(r[0].name + ' ' + IntToStr(r[0].n) + ' ' + r[0].tags[1]);

  d[0][0] := 'v';
  d[0][1] := 'w';
  View(d[0]);
  WriteLn(d[0][0] + ' ' + d[0][1] + ' ' + d[0][2]);
  d[1][0] := 'c0';
  d[1][2] := 'c2';
  ConstView(d[1]);

  log := '';
  Pair(d[0][0], Note('n') + 3);
  WriteLn(d[0][0] + ' ' + log);

  SetLength(dd, 2);
  SetLength(dd[1], 2);
  dd[1][0] := 'e';
  Elem(dd[1][0]);
  WriteLn(dd[1][0]);

  WithBlock;
  WriteLn(r[1].name + ' ' + IntToStr(r[1].n) + ' ' + r[1].tags[0] + ' ' + log);
end.
