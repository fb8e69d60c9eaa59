program DateTime; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}
var
  d: TDateTime;
  y, m, dd, h, n, s, ms: Word;
begin
  d := EncodeDate(2024, 2, 29);
  WriteLn(FormatDateTime('yyyy-mm-dd dddd', d));
  DecodeDate(d + 1, y, m, dd);
  WriteLn(IntToStr(y) + '/' + IntToStr(m) + '/' + IntToStr(dd));
  d := d + EncodeTime(13, 45, 30, 250);
  WriteLn(FormatDateTime('hh:nn:ss.zzz', d));
  DecodeTime(d, h, n, s, ms);
  WriteLn(IntToStr(h) + ':' + IntToStr(n) + ':' + IntToStr(s) + '.' + IntToStr(ms));
  WriteLn(IntToStr(DayOfWeek(EncodeDate(2024, 1, 1))) + ' ' + IntToStr(Trunc(EncodeDate(1900, 1, 1))));
  if IsLeapYear(2000) and not IsLeapYear(1900) then WriteLn('leap years');
  WriteLn(FormatDateTime('d mmm yy', IncDay(EncodeDate(2023, 12, 31), 1)));
  WriteLn(IntToStr(DateTimeToUnix(EncodeDateTime(2001, 9, 9, 1, 46, 40, 0))) + ' ' + FormatDateTime('yyyy-mm-dd hh:nn', UnixToDateTime(86400)));
  if Now > EncodeDate(2020, 1, 1) then WriteLn('now is after 2020');
end.
