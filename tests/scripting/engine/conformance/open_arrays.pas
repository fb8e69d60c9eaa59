program OpenArrays; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}
function Sum(const xs: array of Integer): Integer;
var i: Integer;
begin
  Result := 0;
  for i := 0 to High(xs) do Result := Result + xs[i];
end;
function Count(xs: array of string): string;
begin
  Result := IntToStr(Length(xs)) + xs[High(xs)];
end;
var
  fixed: array[1..4] of Integer;
  names: array[0..1] of string;
  i: Integer;
begin
  for i := 1 to 4 do fixed[i] := i * i;
  names[0] := 'a'; names[1] := 'b' + IntToStr(2);
  WriteLn(IntToStr(Sum(fixed)) + ' ' + Count(names));
  WriteLn(IntToStr(Sum([5, 6, 7])) + ' ' + Count(['x', 'y', 'zz']) + ' ' + IntToStr(Sum([])));
end.
