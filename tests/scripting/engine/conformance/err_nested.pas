program ErrNested;
type
  TProc = procedure;
var
  p: TProc;

procedure Outer;
  procedure Inner;
  begin
  end;
begin
  p := Inner;
end;

begin
  Outer;
end.
