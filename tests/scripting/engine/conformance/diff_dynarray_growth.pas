program DynArrayGrowth;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// Growing and shrinking an array in place: the elements kept keep their values, new ones start empty, and a
// copy taken before (a second reference) keeps what it had.
type TRec = record s: string; n: Integer; end;
var a, b: array of string; r: array of TRec; x: array of Integer; i, total: Integer; t: string;
begin
  for i := 0 to 999 do begin
    SetLength(a, Length(a) + 1);
    a[High(a)] := IntToStr(i);
  end;
  b := a;
  SetLength(a, Length(a) + 1);
  a[0] := 'changed';
  WriteLn(IntToStr(Length(a)) + ' ' + IntToStr(Length(b)) + ' ' + a[0] + ' ' + b[0] + ' ' + a[999] + ' [' + a[1000] + ']');
  SetLength(a, 10);
  SetLength(a, 12);
  WriteLn(a[9] + ' [' + a[10] + '][' + a[11] + '] ' + b[10]);
  for i := 0 to 499 do begin
    SetLength(r, Length(r) + 1);
    r[High(r)].s := 'r' + IntToStr(i);
    r[High(r)].n := i * 2;
  end;
  SetLength(r, 3);
  SetLength(r, 5);
  WriteLn(r[2].s + ' ' + IntToStr(r[2].n) + ' [' + r[3].s + '] ' + IntToStr(r[4].n));
  total := 0;
  for i := 1 to 100000 do begin
    SetLength(x, Length(x) + 1);
    x[High(x)] := i mod 7;
  end;
  for i := 0 to High(x) do total := total + x[i];
  SetLength(x, 0);
  WriteLn(IntToStr(total) + ' ' + IntToStr(Length(x)));
  t := '';
  for i := 0 to 9 do begin SetLength(x, i + 1); x[i] := i; end;
  for i := 0 to High(x) do t := t + IntToStr(x[i]);
  WriteLn(t);
end.
