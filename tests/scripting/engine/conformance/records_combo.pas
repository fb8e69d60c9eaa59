program RecordsCombo;
{$IFNDEF PASCAL_RUN}{$mode delphi}{$H+} uses SysUtils;{$ENDIF}
type
  TItem = record
    Name: string;
    Vals: array[1..3] of Integer;
    Tags: array of string;
  end;
  TItems = array of TItem;
var
  items: TItems;
  copyItems: TItems;
  one: TItem;
  i, j: Integer;
  s: string;

function Sum(const it: TItem): Integer;
var k: Integer;
begin
  Result := 0;
  for k := 1 to 3 do Result := Result + it.Vals[k];
end;

function Upper(it: TItem): TItem;
begin
  it.Name := UpperCase(it.Name);
  Result := it;
end;

function Join(const a: array of string; const sep: string): string;
var k: Integer;
begin
  Result := '';
  for k := 0 to High(a) do
  begin
    if k > 0 then Result := Result + sep;
    Result := Result + a[k];
  end;
end;

begin
  SetLength(items, 4);
  for i := 0 to 3 do
  begin
    items[i].Name := 'item' + IntToStr(i);
    for j := 1 to 3 do items[i].Vals[j] := i * 10 + j;
    SetLength(items[i].Tags, i);
    for j := 0 to i - 1 do items[i].Tags[j] := Chr(Ord('a') + j);
  end;
  one := items[2];
  one.Name := 'changed';
  one.Vals[1] := 0;
  WriteLn(items[2].Name + ' ' + IntToStr(items[2].Vals[1]) + ' ' + one.Name + ' ' + IntToStr(Sum(one)));
  one := Upper(items[3]);
  WriteLn(one.Name + ' ' + items[3].Name + ' ' + Join(one.Tags, '-'));
  with items[1] do
  begin
    Name := Name + '!';
    Vals[2] := Vals[2] * 100;
  end;
  WriteLn(items[1].Name + ' ' + IntToStr(items[1].Vals[2]));
  s := '';
  for i := 0 to High(items) do s := s + items[i].Name + ':' + IntToStr(Sum(items[i])) + '/' + IntToStr(Length(items[i].Tags)) + ' ';
  WriteLn(s);
  s := 'abcdef';
  for i := 1 to Length(s) div 2 do
  begin
    one.Name := s[i];
    s[i] := s[Length(s) - i + 1];
    s[Length(s) - i + 1] := one.Name[1];
  end;
  WriteLn(s);
end.
