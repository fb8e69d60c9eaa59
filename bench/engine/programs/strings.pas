program Strings;
procedure Run;
var i: Integer; s: string;
begin
  s := '';
  for i := 1 to 3000000 do
    s := s + IntToStr(i mod 10) + ',';
  WriteLn(IntToStr(Length(s)));
end;
begin
  Run;
end.
