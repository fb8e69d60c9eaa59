program VariantsMisc;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
type
  TRec = record
    A: Integer;
    B: string;
  end;
const
  Limit: Integer = 3;
  Greeting: string = 'hi';
var
  v, w: Variant;
  s: string;
  i: Integer;
  counter: Integer = 10;
  r: TRec;
  b: Boolean;
  ch: Char;
  ac: AnsiChar;
begin
  v := '42';
  w := ' apples';
  s := v + w;
  WriteLn(s);
  v := 1.5;
  v := v * 2;
  WriteLn(FloatToStr(v));
  i := v;
  WriteLn(IntToStr(i + 1));
  v := 'text';
  if v = 'text' then WriteLn('variant compare');
  b := True;
  v := b;
  if v then WriteLn('variant bool');
  WriteLn(IntToStr(Limit) + Greeting + IntToStr(counter));
  Inc(counter, 5);
  WriteLn(IntToStr(counter));
  r.A := 1;
  r.B := 'x';
  with r do begin A := A + 1; B := B + 'y'; end;
  WriteLn(IntToStr(r.A) + r.B);
  ch := 'a';
  Inc(ch);
  ac := 'z';
  s := ch + ac;
  WriteLn(s + ' ' + IntToStr(Ord(ch)) + ' ' + UpCase(ch));
  WriteLn(Format('%s=%d (%5.1f%%)', ['x', 7, 12.34]));
  WriteLn(IntToStr(SizeOf(Integer)) + IntToStr(SizeOf(Int64)) + IntToStr(SizeOf(Byte)));
  WriteLn(IntToStr(MaxInt) + ' ' + IntToStr(High(Integer)) + ' ' + IntToStr(Low(Int64)));
end.
