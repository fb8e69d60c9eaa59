program DateParseEncode;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// TryEncodeDate and TryEncodeTime answer false for parts that make no date or time and leave the result;
// StrToDate, StrToTime and StrToDateTime read what DateToStr, TimeToStr and DateTimeToStr write, and a text
// that is no date raises EConvertError.
var
  d, t: TDateTime;
begin
  d := 1;
  WriteLn(BoolToStr(TryEncodeDate(2024, 2, 29, d), True) + ' ' + FormatDateTime('yyyy-mm-dd', d));
  WriteLn(BoolToStr(TryEncodeDate(2023, 2, 29, d), True) + ' ' + FormatDateTime('yyyy-mm-dd', d));
  WriteLn(BoolToStr(TryEncodeDate(2024, 13, 1, d), True) + ' ' + BoolToStr(TryEncodeDate(0, 1, 1, d), True));
  t := 0;
  WriteLn(BoolToStr(TryEncodeTime(23, 59, 59, 999, t), True) + ' ' + FormatDateTime('hh:nn:ss.zzz', t));
  WriteLn(BoolToStr(TryEncodeTime(24, 0, 0, 0, t), True) + ' ' + FormatDateTime('hh:nn:ss.zzz', t));
  d := EncodeDate(2021, 11, 5);
  WriteLn(FormatDateTime('yyyy-mm-dd', StrToDate(DateToStr(d))));
  t := EncodeTime(7, 8, 9, 0);
  WriteLn(FormatDateTime('hh:nn:ss', StrToTime(TimeToStr(t))));
  WriteLn(FormatDateTime('yyyy-mm-dd hh:nn:ss', StrToDateTime(DateTimeToStr(d + t))));
  try
    d := StrToDate('no date');
    WriteLn('parsed');
  except
    on E: EConvertError do WriteLn('EConvertError');
  end;
end.
