program Hints;

procedure Work;
var
  used, spare: Integer;
  text: string;
begin
  used := 1;
  WriteLn(IntToStr(used));
end;

begin
  Work;
end.
