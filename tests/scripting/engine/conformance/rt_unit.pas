program RtUnit;
uses FailUnit;
begin
  WriteLn(IntToStr(Half(0)));
end.
