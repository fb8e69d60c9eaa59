program ShortStringTruncation;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// A string[n] keeps the first n characters of what is stored into it: assignments, fields, elements, results,
// value and var parameters, Insert, initial values.
type
  TShort = string[5];
  TRec = record
    code: string[3];
    n: Integer;
  end;
const
  Prefix: string[2] = 'GCX';
var
  init: TShort = 'initialised';
  s: string[4];
  t: TShort;
  big: string[10];
  r: TRec;
  arr: array[1..2] of TShort;
  d: array of TShort;
  rs: array of TRec;
  long: string;

function Name(const x: string): TShort;
begin
  Result := x + '-suffix';
end;

procedure Fill(var x: TShort);
begin
  x := 'abcdefgh';
end;

procedure Grow(var x: TShort);
begin
  Insert('123456', x, 1);
end;

procedure LocalInsert;
var
  u: string[2];
begin
  u := 'z';
  Insert('abc', u, 2);
  WriteLn(u);
end;

procedure Keep(x: TShort);
begin
  WriteLn(x + ' ' + IntToStr(Length(x)));
end;

begin
  WriteLn(Prefix + ' ' + init);
  s := 'abcdefg';
  WriteLn(s + ' ' + IntToStr(Length(s)));
  s := 'ab';
  s := s + 'cdef';
  WriteLn(s);
  long := 'Hello world';
  t := long;
  WriteLn(t);
  big := long;
  s := big;
  t := s;
  WriteLn(big + '|' + s + '|' + t);
  r.code := 'GC12345';
  r.n := 1;
  WriteLn(r.code + ' ' + IntToStr(r.n));
  arr[2] := long;
  SetLength(d, 1);
  d[0] := long + long;
  WriteLn(arr[2] + ' ' + d[0]);
  WriteLn(Name('xy'));
  Fill(t);
  WriteLn(t);
  Keep(long);
  Keep(s);
  t := 'abc';
  Insert('XYZ', t, 2);
  WriteLn(t);
  Insert('12345', s, 1);
  WriteLn(s);
  Delete(s, 1, 2);
  WriteLn(s);
  t := 'ab';
  Grow(t);
  WriteLn(t);
  SetLength(rs, 2);
  rs[1].code := 'q';
  Insert('wxyz', rs[1].code, 1);
  WriteLn(rs[1].code);
  LocalInsert;
  s := 'x';
  s := s + s + s + s + s + s;
  WriteLn(s);
  long := s;
  WriteLn(long + ' ' + IntToStr(Length(long)));
end.
