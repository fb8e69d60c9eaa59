program DynArrayDroppedUnderReference;
// A routine frees, shrinks or replaces a dynamic array while the caller holds an address inside it (a var
// argument, an open-array view, a `with` record, an assignment's target, an index). Pascal leaves the outcome
// undefined; here the dropped block stays alive until the statement ends, writes to it are lost, and the
// program goes on.
type
  TTriple = array[0..2] of string;
  TRec = record
    name: string;
    tags: array[0..1] of string;
  end;
var
  d: array of TTriple;
  r: array of TRec;
  dd: array of array of string;
  di: array of Integer;

procedure Clear(var s: string);
begin
  SetLength(d, 0);
  s := s + 'late';
end;

procedure Shrink(var s: string);
begin
  SetLength(r, 1);
  s := 'late';
  WriteLn('shrink reads ' + s);
end;

procedure Replace(var a: array of string);
var
  other: array of TTriple;
begin
  SetLength(other, 1);
  d := other;
  a[1] := a[0] + 'late';
  WriteLn('view reads ' + a[1] + ' ' + IntToStr(Length(a)));
end;

procedure ConstView(const a: array of string);
begin
  d := nil;
  WriteLn('const view reads ' + a[0]);
end;

procedure Inner(var s: string);
begin
  dd := nil;
  s := 'late';
end;

function Drop: Integer;
begin
  r := nil;
  SetLength(d, 0);
  dd := nil;
  di := nil;
  Result := 1;
end;

function DropS: string;
begin
  Drop;
  Result := 'late';
end;

procedure Grow(var s: string);
var
  i: Integer;
begin
  for i := 1 to 100 do
    SetLength(r, Length(r) + 1);
  s := s + '+grown';
end;

procedure Twice(var s: string; var t: string);
begin
  r := nil;
  s := 'a';
  t := 'b';
end;

procedure Boom(var s: string);
begin
  r := nil;
  s := 'late';
  raise Exception.Create('boom');
end;

// A routine nested in the caller drops the caller's local array; a callee raises after dropping the array.
procedure Locals;
var
  l: array of TRec;

  procedure Inner(var s: string);
  begin
    l := nil;
    s := s + 'late';
  end;

begin
  SetLength(l, 2);
  l[1].name := 'l' + IntToStr(1);
  Inner(l[1].name);
  WriteLn('local ' + IntToStr(Length(l)));
  SetLength(r, 2);
  r[1].name := 'b' + IntToStr(2);
  try
    Boom(r[1].name);
  except
    on E: Exception do
      WriteLn('caught ' + E.Message + ' ' + IntToStr(Length(r)));
  end;
  SetLength(r, 3);
  r[2].name := 'after';
  WriteLn('after raise ' + IntToStr(Length(r)) + ' ' + r[2].name);
end;

var
  caught: Boolean;
begin
  Locals;
  SetLength(d, 2);
  d[1][0] := 'x' + IntToStr(1);
  Clear(d[1][0]);
  WriteLn('cleared ' + IntToStr(Length(d)));

  SetLength(r, 3);
  r[2].name := 'n' + IntToStr(2);
  Shrink(r[2].name);
  Shrink(r[0].tags[1]);
  WriteLn('shrunk ' + IntToStr(Length(r)) + ' ' + r[0].tags[1]);

  SetLength(d, 2);
  d[1][0] := 'v' + IntToStr(1);
  Replace(d[1]);
  WriteLn('replaced ' + IntToStr(Length(d)) + ' ' + d[0][1]);
  SetLength(d, 2);
  d[1][0] := 'c' + IntToStr(1);
  ConstView(d[1]);

  SetLength(dd, 2);
  SetLength(dd[1], 2);
  dd[1][1] := 'e' + IntToStr(1);
  Inner(dd[1][1]);
  WriteLn('inner ' + IntToStr(Length(dd)));

  SetLength(r, 2);
  with r[1] do
  begin
    name := 'w' + IntToStr(1);
    Drop;
    name := name + 'late';
    tags[0] := name;
    WriteLn('with reads ' + name);
  end;
  WriteLn('with ' + IntToStr(Length(r)));

  SetLength(r, 2);
  r[1].name := DropS;
  SetLength(r, 2);
  r[1].tags[Drop] := 'late';
  SetLength(d, 2);
  d[1][0] := 'i' + IntToStr(1);
  WriteLn('index reads ' + d[1][Drop - 1]);
  SetLength(d, 2);
  Clear(d[1][Drop]);
  WriteLn('arguments ' + IntToStr(Length(r)) + ' ' + IntToStr(Length(d)));

  SetLength(r, 1);
  r[0].name := 'g';
  Grow(r[0].name);
  WriteLn('grown ' + IntToStr(Length(r)) + ' ' + r[0].name);

  SetLength(r, 2);
  Twice(r[0].name, r[1].tags[0]);

  SetLength(di, 3);
  caught := False;
  try
    di[2] := Drop;
  except
    caught := True;
  end;
  WriteLn('element store ' + BoolToStr(caught, True) + ' ' + IntToStr(Length(di)));
  SetLength(di, 3);
  caught := False;
  try
    Inc(di[2], Drop);
  except
    caught := True;
  end;
  WriteLn('element step ' + BoolToStr(caught, True));
  WriteLn('done');
end.
