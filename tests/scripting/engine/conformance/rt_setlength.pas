program RtSetLength;
var
  s: string;
  a: array of Integer;
  n: Int64;
begin
  s := 'abc';
  n := -1;
  SetLength(s, n);
  WriteLn('string: ' + IntToStr(Length(s)));
  SetLength(a, 3);
  try
    SetLength(a, n);
  except
    WriteLn('negative array length refused');
  end;
  WriteLn('array: ' + IntToStr(Length(a)));
  n := 4294967297;
  SetLength(a, n);
  WriteLn('not reached');
end.
