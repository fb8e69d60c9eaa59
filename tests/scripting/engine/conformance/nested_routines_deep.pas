program NestedRoutinesDeep;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TPt = record X, Y: Integer; Name: string; end;

procedure Swap(var a, b: Integer);
var t: Integer;
begin
  t := a; a := b; b := t;
end;

procedure Walk(var p: TPt; const tag: string);
var
  arr: array[1..3] of Integer;
  dyn: array of string;
  depth: Integer;

  procedure Level1(k: Integer);
  var mine: Integer;

    procedure Level2;
    var j: Integer;

      procedure Level3;
      begin
        p.X := p.X + mine;
        arr[k] := arr[k] * 10;
        dyn[k - 1] := dyn[k - 1] + tag;
        Inc(depth);
      end;

    begin
      for j := 1 to 2 do Level3;
      Swap(p.X, arr[k]);
    end;

  begin
    mine := k * 100;
    Level2;
    if k < 3 then Level1(k + 1);
  end;

  procedure Sibling;
  begin
    with p do
      Name := Name + '/' + IntToStr(X);
    Level1(3);
  end;

  function Describe: string;
  var i: Integer;
  begin
    Result := p.Name + ':';
    for i := Low(arr) to High(arr) do Result := Result + ' ' + IntToStr(arr[i]);
    for i := 0 to High(dyn) do Result := Result + ' ' + dyn[i];
    Result := Result + ' d' + IntToStr(depth);
  end;

var i: Integer;
begin
  for i := 1 to 3 do arr[i] := i;
  SetLength(dyn, 3);
  depth := 0;
  Level1(1);
  WriteLn(Describe);
  Sibling;
  WriteLn(Describe + ' ' + IntToStr(p.X) + ',' + IntToStr(p.Y));
end;

function Collatz(n: Integer): Integer;
var steps: Integer;
  procedure Step(m: Integer);
  begin
    if m = 1 then Exit;
    Inc(steps);
    if Odd(m) then Step(3 * m + 1) else Step(m div 2);
  end;
begin
  steps := 0;
  Step(n);
  Result := steps;
end;

function Guarded(x: Integer): string;
var s: string;
  procedure Check(v: Integer);
  begin
    s := s + '[' + IntToStr(v) + ']';
    if v > 2 then raise Exception.Create('too big: ' + IntToStr(v));
  end;
var i: Integer;
begin
  s := '';
  try
    for i := 1 to x do Check(i);
  except
    on E: Exception do s := s + ' ' + E.Message;
  end;
  Result := s;
end;

var pt: TPt;
begin
  pt.X := 1; pt.Y := 2; pt.Name := 'pt';
  Walk(pt, '!');
  WriteLn(IntToStr(Collatz(27)) + ' ' + IntToStr(Collatz(1)));
  WriteLn(Guarded(2));
  WriteLn(Guarded(5));
end.
