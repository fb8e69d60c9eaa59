program UsesUnit;
uses MathUnit;
begin
  WriteLn(IntToStr(Triple(14)) + ' ' + UnitName);
end.
