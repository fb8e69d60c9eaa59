program Control;
{$IFNDEF PASCAL_RUN}{$mode objfpc}{$H+} uses SysUtils;{$ENDIF}
var
  i, j, n: Integer;
  s: string;

function Classify(x: Integer): string;
begin
  case x of
    0: Result := 'zero';
    1, 2, 3: Result := 'small';
    4..9: Result := 'medium';
    -5..-1: Result := 'negative';
  else
    Result := 'large';
  end;
end;

function Color(const name: string): Integer;
begin
  case name of
    'red': Result := 1;
    'green', 'lime': Result := 2;
  else
    Result := 0;
  end;
end;

function FirstOver(limit: Integer): Integer;
var k: Integer;
begin
  Result := -1;
  for k := 1 to 100 do
    if k * k > limit then
    begin
      Result := k;
      Exit;
    end;
end;

begin
  for i := -6 to 11 do
    Write(Classify(i) + ' ');
  WriteLn('');
  WriteLn(IntToStr(Color('red')) + IntToStr(Color('lime')) + IntToStr(Color('blue')));
  n := 0;
  i := 0;
  while i < 10 do
  begin
    i := i + 1;
    if i mod 2 = 0 then Continue;
    if i > 7 then Break;
    n := n + i;
  end;
  WriteLn('while: ' + IntToStr(n) + ' ' + IntToStr(i));
  n := 0;
  repeat
    n := n + 3;
  until n > 10;
  WriteLn('repeat: ' + IntToStr(n));
  s := '';
  for i := 5 downto 1 do s := s + IntToStr(i);
  WriteLn('downto: ' + s);
  s := '';
  for i := 1 to 3 do
    for j := 1 to 3 do
    begin
      if j = 2 then Continue;
      if i = 3 then Break;
      s := s + IntToStr(i) + IntToStr(j) + ' ';
    end;
  WriteLn('nested: ' + s);
  n := 0;
  for i := 10 to 1 do n := n + 1;
  WriteLn('empty for: ' + IntToStr(n));
  WriteLn('exit: ' + IntToStr(FirstOver(50)));
  if (i > 100) or (n = 0) then WriteLn('or ok');
  if (n = 0) and ((i < 0) or (n = 0)) then WriteLn('and-or ok');
  if not ((n = 1) or (n = 2)) then WriteLn('not-or ok');
  i := 3;
  if i = 1 then WriteLn('one') else if i = 2 then WriteLn('two') else WriteLn('other');
end.
