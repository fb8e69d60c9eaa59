program DeleteInsertAnsiStringFields;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// Delete and Insert take AnsiString record fields, array elements and var parameters as they take strings.
type
  TRec = record
    n: Integer;
    s: AnsiString;
  end;
  TArr = array[1..3] of AnsiString;
var
  r: TRec;
  a: TArr;
  d: array of AnsiString;
  rs: array of TRec;
  i: Integer;

procedure ViaVar(var s: AnsiString);
begin
  Delete(s, 1, 2);
  Insert('<', s, 1);
  Insert('>', s, Length(s) + 1);
end;

procedure ViaRec(var x: TRec);
begin
  Delete(x.s, 2, 1);
  Insert('#', x.s, 2);
end;

begin
  r.s := 'abcdef';
  Delete(r.s, 2, 2);
  Insert('XY', r.s, 3);
  WriteLn(r.s);
  a[2] := 'hello';
  Delete(a[2], 1, 1);
  Insert('J', a[2], 1);
  WriteLn(a[2]);
  SetLength(d, 3);
  for i := 0 to 2 do
    d[i] := 'item' + IntToStr(i);
  for i := 0 to 2 do
    Delete(d[i], 1, 2);
  Insert('-', d[1], 2);
  WriteLn(d[0] + ' ' + d[1] + ' ' + d[2]);
  SetLength(rs, 2);
  rs[1].s := 'record';
  Delete(rs[1].s, 4, 10);
  Insert('!', rs[1].s, 100);
  WriteLn(rs[1].s);
  ViaVar(r.s);
  WriteLn(r.s);
  ViaVar(d[2]);
  WriteLn(d[2]);
  ViaRec(rs[1]);
  WriteLn(rs[1].s);
  i := 1;
  Insert(a[2], d[i], 1);
  WriteLn(d[i] + ' ' + a[2]);
end.
