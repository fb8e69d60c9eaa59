program OperandEdges;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TR = record S: string; N: Integer; end;
var
  e: array[0..2] of Extended;
  c: array[0..2] of Currency;
  w: array of Int64;
  g: array of Single;
  ss: array[1..3] of string;
  rs: array[0..1] of TR;
  ds: array of string;
  dd: array of Double;
  i, j: Integer;
  p, q: Boolean;

procedure Swap(var x, y: Integer);
var t: Integer;
begin
  t := x; x := y; y := t;
end;

procedure Half(var d: Double; out n: Integer);
begin
  d := d / 2;
  n := Trunc(d);
end;

procedure Shout(var x: array of string);
var k: Integer;
begin
  for k := 0 to High(x) do x[k] := UpperCase(x[k]) + '!';
end;

procedure Renum(var x: array of TR);
var k: Integer;
begin
  for k := 0 to High(x) do x[k].N := x[k].N * 10 + k;
end;

function Both(a, b: Boolean): string;
begin
  Result := BoolToStr(a, True) + '/' + BoolToStr(b, True);
end;

var
  da: array of Integer;
begin
  i := 1;
  e[1] := 1.25; e[2] := 2;
  WriteLn(FloatToStr(e[i] * 2 + e[i + 1] * e[i]));
  c[1] := 2.5;
  WriteLn(FloatToStr(c[i] * 3 + c[i]));
  SetLength(w, 3); w[1] := 5000000000; w[2] := 3;
  WriteLn(IntToStr(w[i] * w[i + 1] - w[i]));
  SetLength(g, 2); g[1] := 0.25;
  WriteLn(FloatToStr(g[i] * i + g[i]));
  ss[1] := 'ab'; ss[2] := 'cd'; ss[3] := 'ef';
  WriteLn(ss[i] + ss[i + 1] + ss[i]);
  rs[0].S := 'x'; rs[0].N := 1; rs[1].S := 'y'; rs[1].N := 2;
  WriteLn(rs[i].S + IntToStr(rs[i].N * 10 + rs[i - 1].N));
  SetLength(da, 3); da[0] := 1; da[1] := 2; da[2] := 3;
  Swap(da[0], da[2]);
  Inc(da[i], 5);
  WriteLn(IntToStr(da[0]) + ' ' + IntToStr(da[1]) + ' ' + IntToStr(da[2]));
  SetLength(dd, 2); dd[1] := 7;
  Half(dd[i], da[i]);
  WriteLn(FloatToStr(dd[1]) + ' ' + IntToStr(da[1]));
  Shout(ss);
  WriteLn(ss[1] + ss[2] + ss[3]);
  Renum(rs);
  WriteLn(rs[0].S + IntToStr(rs[0].N) + rs[1].S + IntToStr(rs[1].N));
  SetLength(ds, 2); ds[0] := 'p'; ds[1] := 'q';
  Shout(ds);
  WriteLn(ds[0] + ds[1]);
  for j := 0 to 3 do
  begin
    p := j > 1; q := Odd(j);
    WriteLn(Both(p or q, (j < 2) = (p and q)) + ' ' + BoolToStr((p or q) = (q and p), True) + ' ' +
      BoolToStr(not (p or q) xor (j = 2), True));
  end;
  i := 0;
  while (i < 3) = (p or (i = 0)) do Inc(i);
  WriteLn(IntToStr(i));
end.
