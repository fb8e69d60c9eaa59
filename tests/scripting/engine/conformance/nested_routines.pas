program NestedRoutines;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$R+} uses SysUtils;{$ENDIF}
var total: Integer;

function Outer(n: Integer; var log: string): Integer;
var acc: Integer; s: string;

  procedure Add(k: Integer);
  begin
    acc := acc + k;
    s := s + IntToStr(k);
    log := log + '+';
  end;

  function Twice(k: Integer): Integer;
    function Inner(m: Integer): Integer;
    begin
      Inner := m + n + acc;
      Add(1);
    end;
  begin
    Twice := Inner(k) * 2;
  end;

  function Fact(k: Integer): Integer;
  begin
    if k <= 1 then Fact := 1 else Fact := k * Fact(k - 1);
  end;

  procedure Bump;
  begin
    n := n + 1;
    Result := Result + 1;
    Outer := Result + 10;
  end;

var i: Integer;
begin
  acc := 0; s := '';
  Result := 0;
  for i := 1 to n do Add(i);
  WriteLn(IntToStr(acc) + ' ' + s);
  WriteLn(IntToStr(Twice(3)) + ' ' + IntToStr(acc));
  WriteLn(IntToStr(Fact(5) + Twice(1)));
  Bump;
  WriteLn(IntToStr(n) + ' ' + IntToStr(Result));
  Result := Result + acc;
end;

var l: string;
begin
  l := '';
  total := Outer(4, l);
  WriteLn(IntToStr(total) + ' ' + l);
end.
