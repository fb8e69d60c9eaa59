program FormatLiteralDigits;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// Digits in the literal text of a format are text, however many there are; a "*" takes its width or
// precision from an argument while the other Integer arguments keep any value.
begin
  WriteLn(Format('GC1234567 has %d logs', [3]));
  WriteLn(Format('12345678901234567890 %s', ['x']));
  WriteLn(Format('%d in 2026121512345', [2000000000]));
  WriteLn(Format('%*d|%d|%d', [6, 42, 2000000000, -2000000000]));
  WriteLn(Format('%-*d|%.*f|%d', [5, 7, 2, 3.14159, 1234567890]));
  WriteLn(Format('%s * %d = %d', ['*', 1000001, 1000001]));
  WriteLn(Format('%8.3f|%12s|%-12s|', [2.5, 'GC1234567', 'GC7654321']));
  WriteLn(Format('%0:s-%1:d-%0:s %d', ['a', 10000000]));
end.
