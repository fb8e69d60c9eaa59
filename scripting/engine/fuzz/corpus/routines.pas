program Routines;
{$IFNDEF PASCAL_RUN}{$mode delphi}{$H+} uses SysUtils;{$ENDIF}
type
  TIntFunc = function(x: Integer): Integer;
  TProc = procedure(const s: string);

var
  g: Integer;
  f: TIntFunc;
  p: TProc;
  a, b: Integer;
  s: string;

function IsEven(n: Integer): Boolean; forward;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;

procedure Swap(var x, y: Integer);
var t: Integer;
begin
  t := x; x := y; y := t;
end;

procedure MakeGreeting(const name: string; out greeting: string);
begin
  greeting := 'Hi ' + name;
end;

procedure Mutate(s: string; var t: string);
begin
  s := s + '!';
  t := s;
end;

function Double(x: Integer): Integer;
begin
  Double := x * 2;
end;

function Square(x: Integer): Integer;
begin
  Result := x * x;
end;

procedure Shout(const s: string);
begin
  WriteLn(UpperCase(s));
end;

function Apply(fn: TIntFunc; v: Integer): Integer;
begin
  Result := fn(v);
end;

function Fact(n: Integer): Int64;
begin
  if n <= 1 then Result := 1 else Result := n * Fact(n - 1);
end;

procedure CountUp;
begin
  g := g + 1;
end;

function Sum(const xs: array of Integer): Integer;
var i: Integer;
begin
  Result := 0;
  for i := Low(xs) to High(xs) do Result := Result + xs[i];
end;

begin
  if IsEven(10) and IsOdd(7) then WriteLn('mutual recursion');
  a := 1; b := 2;
  Swap(a, b);
  WriteLn(IntToStr(a) + IntToStr(b));
  MakeGreeting('Bob', s);
  WriteLn(s);
  s := 'orig';
  Mutate(s, s);
  WriteLn(s);
  WriteLn(IntToStr(Double(21)));
  f := Square;
  WriteLn(IntToStr(f(9)));
  f := @Double;
  WriteLn(IntToStr(Apply(f, 5)) + ' ' + IntToStr(Apply(Square, 5)));
  p := Shout;
  p('loud');
  if Assigned(p) then WriteLn('assigned');
  p := nil;
  if not Assigned(p) then WriteLn('nil');
  WriteLn(IntToStr(Fact(20)));
  g := 0;
  CountUp; CountUp;
  CountUp();
  WriteLn(IntToStr(g));
  WriteLn(IntToStr(Sum([1, 2, 3, 4])) + ' ' + IntToStr(Sum([])));
end.
