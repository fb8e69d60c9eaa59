program RealOverflow;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils;{$ENDIF}
// A real value that does not fit the type it is stored in raises EOverflow; one too small for it becomes zero
// or a denormal, silently. Integers past 2^53 round to even in a Double.
var
  d: Double;
  s: Single;
  x: Extended;
  i: Int64;
  t: string;

procedure Run(k: Integer);
begin
  t := '';
  try
    case k of
      1: begin d := StrToFloat('1e400'); t := FloatToStr(d); end;
      2: begin s := StrToFloat('1e39'); t := FloatToStr(s); end;
      3: begin d := 2e300; s := d; t := FloatToStr(s); end;
      4: begin x := 1e300; d := x * x; t := FloatToStr(d); end;
      5: begin d := StrToFloat('1.7976931348623159e308'); t := FloatToStr(d); end;
      6: begin d := StrToFloat('1.7976931348623157e308'); t := FloatToStr(d); end;
      7: begin x := StrToFloat('1e400'); t := FloatToStr(x); end;
      8: begin x := 1e300; x := x * x; t := FloatToStr(x); end;
      9: begin d := StrToFloat('1e-400'); t := FloatToStr(d); end;
      10: begin d := 1e-300; d := d * d; t := FloatToStr(d); end;
      11: begin d := StrToFloat('4.9e-324'); t := FloatToStr(d); end;
      12: begin d := StrToFloat('1e-310'); d := d * 1e10; t := FloatToStr(d); end;
      13: begin i := 9007199254740993; d := i; t := FloatToStr(d) + ' ' + IntToStr(Trunc(d)); end;
      14: begin i := 9007199254740995; x := i; d := x; t := IntToStr(Trunc(d)) + ' ' + IntToStr(Trunc(x)); end;
      15: begin d := 9007199254740992.0; d := d + 1; t := IntToStr(Trunc(d)); end;
    end;
    WriteLn(IntToStr(k) + ' ' + t);
  except
    on E: EOverflow do WriteLn(IntToStr(k) + ' EOverflow');
    on E: Exception do WriteLn(IntToStr(k) + ' ' + E.ClassName);
  end;
end;

var
  k: Integer;
begin
  for k := 1 to 15 do
    Run(k);
  // The value stored before the failing store is kept.
  d := 1.5;
  try
    d := StrToFloat('-1e999');
    WriteLn('stored ' + FloatToStr(d));
  except
    WriteLn('kept ' + FloatToStr(d));
  end;
end.
