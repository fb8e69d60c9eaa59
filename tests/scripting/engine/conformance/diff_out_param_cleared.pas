program OutParamCleared;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// An out parameter of a string, variant, dynamic array, or record or array holding them starts empty: the
// caller's value is released on the way in; other fields and plain types keep theirs.
type
  TRec = record
    name: string;
    n: Integer;
    list: array of Integer;
  end;
  TIntArr = array of Integer;
  TPair = array[0..1] of string;
var
  s: string;
  a: AnsiString;
  d: TIntArr;
  r: TRec;
  n: Integer;
  v: Variant;
  p: TPair;
  q: array of TPair;

procedure OutStr(out x: string);
begin
  WriteLn('in: [' + x + '] ' + IntToStr(Length(x)));
  x := x + 'set';
end;

procedure OutAnsi(out x: AnsiString);
begin
  WriteLn('in: [' + x + ']');
  x := 'ansi';
end;

procedure OutArr(out x: TIntArr);
begin
  WriteLn('in: ' + IntToStr(Length(x)));
  SetLength(x, Length(x) + 1);
  x[High(x)] := 7;
end;

procedure OutRec(out x: TRec);
begin
  WriteLn('in: [' + x.name + '] ' + IntToStr(Length(x.list)) + ' ' + IntToStr(x.n));
  x.name := x.name + 'r';
end;

procedure OutInt(out x: Integer);
begin
  x := x + 1;
end;

procedure OutVariant(out x: Variant);
begin
  WriteLn('in: [' + string(x) + ']');
  x := 1;
end;

procedure OutPair(out x: TPair);
begin
  WriteLn('in: [' + x[0] + x[1] + ']');
  x[1] := 'b';
end;

procedure NoWrite(out x: string);
begin
end;

begin
  s := 'old';
  OutStr(s);
  WriteLn(s);
  a := 'old';
  OutAnsi(a);
  WriteLn(a);
  SetLength(d, 3);
  OutArr(d);
  WriteLn(IntToStr(Length(d)) + ' ' + IntToStr(d[0]));
  r.name := 'keep';
  r.n := 42;
  SetLength(r.list, 2);
  OutRec(r);
  WriteLn(r.name + ' ' + IntToStr(Length(r.list)));
  n := 5;
  OutInt(n);
  WriteLn(IntToStr(n));
  s := 'gone';
  NoWrite(s);
  WriteLn('[' + s + ']');
  v := 'text';
  OutVariant(v);
  p[0] := 'a';
  p[1] := 'z';
  OutPair(p);
  WriteLn(p[0] + p[1]);
  SetLength(q, 2);
  q[1][0] := 'm';
  OutPair(q[1]);
  WriteLn(q[1][0] + q[1][1]);
  r.name := 'field';
  OutStr(r.name);
  WriteLn(r.name);
end.
