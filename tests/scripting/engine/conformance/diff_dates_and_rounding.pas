program DatesAndRounding;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
// FormatDateTime reads a long run of n, s or z whole; a morning/afternoon mark puts the hours after it on the
// 12-hour clock too; bad date parts raise EConvertError; SameText folds ASCII letters only; Trunc and Round
// take the whole Int64 range; DecodeDate before the year 1 gives zeros; Exp overflows as an error.
var
  d: TDateTime;
  x: Double;
  e: Extended;
  a: Int64;
  y, m, dd: Word;
  v: Variant;
begin
  d := EncodeDate(2024, 9, 7) + EncodeTime(18, 5, 6, 7);
  WriteLn(FormatDateTime('nnn|sss|zzzz|zzz|z|hhh:nn', d));
  WriteLn(FormatDateTime('am/pm h|a/p hh|h am/pm|hh:nn ampm', d));
  WriteLn(FormatDateTime('am/pm h', EncodeTime(0, 5, 0, 0)) + ' ' + FormatDateTime('a/p h', EncodeTime(12, 0, 0, 0)));
  try
    d := EncodeDate(2023, 2, 29);
  except
    on E: EConvertError do WriteLn('EncodeDate: EConvertError');
    on E: Exception do WriteLn('EncodeDate: other');
  end;
  try
    d := EncodeTime(25, 0, 0, 0);
  except
    on E: EConvertError do WriteLn('EncodeTime: EConvertError');
    on E: Exception do WriteLn('EncodeTime: other');
  end;
  WriteLn(BoolToStr(SameText('ÄB', 'äb'), True) + ' ' + BoolToStr(SameText('aB', 'Ab'), True));
  x := -9.21e18; a := Trunc(x); WriteLn(IntToStr(a));
  x := 9.22e18; a := Round(x); WriteLn(IntToStr(a));
  e := -9223372036854775808.0; a := Trunc(e); WriteLn(IntToStr(a));
  e := 9223372036854775806.4; a := Round(e); WriteLn(IntToStr(a));
  v := 9.21e18; a := v; WriteLn(IntToStr(a));
  DecodeDate(-700000, y, m, dd);
  WriteLn(IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(dd));
  DecodeDate(-693593, y, m, dd);
  WriteLn(IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(dd));
  DecodeDate(-693594.0, y, m, dd);
  WriteLn(IntToStr(y) + '-' + IntToStr(m) + '-' + IntToStr(dd));
  // Runs of t and c are read whole; c writes the time only when there is one to the second.
  d := EncodeDate(2020, 3, 4) + EncodeTime(13, 5, 6, 0);
  WriteLn(BoolToStr(FormatDateTime('ttt', d) = FormatDateTime('tt', d), True) + ' ' +
    BoolToStr(FormatDateTime('cc', d) = FormatDateTime('c', d), True));
  d := EncodeDate(2020, 3, 4) + EncodeTime(0, 0, 0, 500);
  WriteLn(BoolToStr(FormatDateTime('c', d) = FormatDateTime('ddddd', d), True));
  // A variant's text that StrToFloat refuses is no number.
  v := 5;
  try
    v := v + '0x10';
    WriteLn('a number');
  except
    on E: Exception do WriteLn('not a number');
  end;
  // Exp beyond Extended's range overflows.
  e := 12000;
  try
    e := Exp(e);
    WriteLn(FloatToStr(e));
  except
    on E: EMathError do WriteLn(E.ClassName);
  end;
end.
