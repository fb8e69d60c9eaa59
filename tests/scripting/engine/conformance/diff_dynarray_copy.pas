program DynArrayCopy;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TInts = array of Integer;
  TRec = record N: Integer; S: string; end;
  TRecs = array of TRec;

function Show(const a: TInts): string;
var i: Integer;
begin
  Result := IntToStr(Length(a)) + ':';
  for i := 0 to High(a) do Result := Result + ' ' + IntToStr(a[i]);
end;

var
  a, b: TInts;
  r, q: TRecs;
  i: Integer;
begin
  SetLength(a, 5);
  for i := 0 to 4 do a[i] := i + 1;
  b := Copy(a);
  b[0] := 99;
  WriteLn(Show(a) + ' | ' + Show(b));
  WriteLn(Show(Copy(a, 1, 2)));
  WriteLn(Show(Copy(a, 3, 10)));
  WriteLn(Show(Copy(a, -2, 3)));
  WriteLn(Show(Copy(a, 5, 1)));
  WriteLn(Show(Copy(a, 7, 1)));
  WriteLn(Show(Copy(a, 2, 0)));
  WriteLn(Show(Copy(a, 2, -1)));
  WriteLn(Show(Copy(a, 2)));
  b := Copy(a, 1, 3);
  a[1] := -1;
  WriteLn(Show(a) + ' | ' + Show(b));
  SetLength(r, 2);
  r[0].N := 1; r[0].S := 'one';
  r[1].N := 2; r[1].S := 'two';
  q := Copy(r);
  q[0].S := q[0].S + '!';
  q[1].N := 20;
  WriteLn(r[0].S + ' ' + IntToStr(r[1].N) + ' | ' + q[0].S + ' ' + IntToStr(q[1].N));
  q := Copy(r, 1, 1);
  WriteLn(IntToStr(Length(q)) + ' ' + q[0].S);
  SetLength(a, 0);
  WriteLn(Show(Copy(a)) + ' ' + Show(Copy(a, 0, 2)));
end.
