program VariantTextNumber;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
// A text beside a number in a variant expression is read as a number; two texts are joined by + and
// compared as texts; a text beside a Boolean is added as a number and compared as a text. A number becomes the
// text FloatToStr gives.
var
  v, w, r: Variant;
  s: string;

procedure Show(const label_: string; const x: Variant);
var t: string;
begin
  t := x;
  WriteLn(label_ + ' ' + t);
end;

begin
  v := 5; w := '7'; Show('5+''7''', v + w);
  v := '5'; w := 7; Show('''5''+7', v + w);
  v := '5'; w := '7'; Show('''5''+''7''', v + w);
  v := 5; w := '7.5'; Show('5+''7.5''', v + w);
  v := '10'; w := 3; Show('''10''-3', v - w);
  v := '3'; w := '4'; Show('''3''*''4''', v * w);
  v := 2.5; w := '2'; Show('2.5*''2''', v * w);
  v := '8'; w := '2'; Show('''8''-''2''', v - w);
  v := '8'; w := '2'; Show('''8''/''2''', v / w);
  v := True; w := '1'; Show('True+''1''', v + w);
  v := 7; w := '7'; WriteLn('7=''7'' ' + BoolToStr(v = w, True));
  v := 10; w := '9'; WriteLn('10>''9'' ' + BoolToStr(v > w, True));
  v := '10'; w := '9'; WriteLn('''10''>''9'' ' + BoolToStr(v > w, True));
  v := '10'; w := 9; WriteLn('''10''>9 ' + BoolToStr(v > w, True));
  v := 2.5; w := '2.50'; WriteLn('2.5=''2.50'' ' + BoolToStr(v = w, True));
  v := 3; w := '12'; WriteLn('3<''12'' ' + BoolToStr(v < w, True));
  v := True; w := 'True'; WriteLn('True=''True'' ' + BoolToStr(v = w, True));
  s := 'ab';
  v := s; r := v + 'cd'; Show('''ab''+''cd''', r);
  Show('1e20', 1e20);
  Show('0.1+0.2', 0.1 + 0.2);
  Show('1/3', 1 / 3);
  Show('-2.5e-10', -2.5e-10);
  Show('1234567890123456.0', 1234567890123456.0);
  Show('100.0', 100.0);
  v := 0.5; w := '0.25'; Show('0.5+''0.25''', v + w);
end.
