program RecordsArrays;
{$IFNDEF PASCAL_RUN}{$mode delphi}{$H+} uses SysUtils;{$ENDIF}
type
  TPoint = record
    X, Y: Integer;
  end;
  TPerson = record
    Name: string;
    Age: Integer;
    Pos: TPoint;
    Tags: array of string;
  end;
  TGrid = array[1..3, 1..3] of Integer;
  TNames = array of string;

var
  p, q: TPoint;
  a, b: TPerson;
  grid: TGrid;
  i, j: Integer;
  dyn, dyn2: array of Integer;
  names: TNames;
  fixed: array[0..4] of string;
  people: array of TPerson;
  s: string;

function MakePoint(x, y: Integer): TPoint;
begin
  Result.X := x;
  Result.Y := y;
end;

procedure Move(var pt: TPoint; dx: Integer);
begin
  pt.X := pt.X + dx;
  pt.Y := pt.Y + dx;
end;

function Describe(const pr: TPerson): string;
begin
  Result := pr.Name + '(' + IntToStr(pr.Age) + ')@' + IntToStr(pr.Pos.X) + ',' + IntToStr(pr.Pos.Y);
end;

function Total(const g: TGrid): Integer;
var r, c: Integer;
begin
  Result := 0;
  for r := 1 to 3 do
    for c := 1 to 3 do Result := Result + g[r, c];
end;

begin
  p.X := 1; p.Y := 2;
  q := p;
  q.X := 10;
  WriteLn(IntToStr(p.X) + ' ' + IntToStr(q.X));
  p := MakePoint(3, 4);
  Move(p, 5);
  WriteLn(IntToStr(p.X) + ',' + IntToStr(p.Y));
  a.Name := 'Ann';
  a.Age := 30;
  a.Pos := p;
  b := a;
  b.Name := 'Bob';
  WriteLn(Describe(a) + ' ' + Describe(b));
  with a do
  begin
    Age := Age + 1;
    Pos.X := 0;
  end;
  WriteLn(Describe(a));
  for i := 1 to 3 do
    for j := 1 to 3 do grid[i, j] := i * j;
  WriteLn(IntToStr(Total(grid)) + ' ' + IntToStr(grid[2][3]));
  SetLength(dyn, 5);
  for i := 0 to High(dyn) do dyn[i] := i * i;
  dyn2 := dyn;
  dyn2[0] := 99;
  WriteLn(IntToStr(dyn[0]) + ' ' + IntToStr(Length(dyn)));
  SetLength(dyn, 7);
  WriteLn(IntToStr(dyn[4]) + ' ' + IntToStr(dyn[6]) + ' ' + IntToStr(Length(dyn)));
  names := ['one', 'two', 'three'];
  s := '';
  for i := Low(names) to High(names) do s := s + names[i] + ';';
  WriteLn(s);
  for i := 0 to 4 do fixed[i] := IntToStr(i * 10);
  WriteLn(fixed[0] + fixed[4] + ' ' + IntToStr(Length(fixed)) + ' ' + IntToStr(High(fixed)));
  SetLength(people, 2);
  people[0].Name := 'Zed';
  people[1] := a;
  people[1].Age := 99;
  SetLength(people[0].Tags, 2);
  people[0].Tags[1] := 'tag';
  WriteLn(people[0].Name + ' ' + Describe(people[1]) + ' ' + Describe(a) + ' ' + people[0].Tags[1]);
  dyn := nil;
  WriteLn(IntToStr(Length(dyn)));
end.
