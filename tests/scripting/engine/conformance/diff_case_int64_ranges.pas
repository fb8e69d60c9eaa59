program CaseInt64Ranges;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
var c: Cardinal; i: Integer;
procedure Show(v: Int64);
begin
  case v of
    -9223372036854775807 - 1..-5000000000: WriteLn(IntToStr(v) + ' very low');
    -10..10: WriteLn(IntToStr(v) + ' small');
    4999999999..5000000001, 4999999990: WriteLn(IntToStr(v) + ' big');
    5000000002..9223372036854775807: WriteLn(IntToStr(v) + ' huge');
  else
    WriteLn(IntToStr(v) + ' else');
  end;
end;
begin
  Show(-9223372036854775807 - 1); Show(-5000000001); Show(-4999999999); Show(0); Show(4999999998);
  Show(4999999999); Show(5000000001); Show(5000000002); Show(4999999990); Show(9223372036854775807);
  c := 4000000000;
  for i := 0 to 1 do
  begin
    case c of
      0..2147483647: WriteLn('low half');
      2147483648..4294967295: WriteLn('high half');
    end;
    c := 12;
  end;
end.
