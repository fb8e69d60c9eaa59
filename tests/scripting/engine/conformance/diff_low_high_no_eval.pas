program LowHighNoEval;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// Length, Low and High that the argument's type decides never run the argument: no call, no bounds error.
type
  TA = array[2..5] of Integer;
  TD = array of Integer;
var
  n: Integer;
  sa: array[0..2] of TA;
  da: array[0..2] of TD;
  s: string;
  c: array[0..1] of Char;
function F(k: Integer): Integer;
begin
  n := n + 1;
  Result := k;
end;
function Empty(const p: array of Double): Integer;
begin
  Result := 7 mod Length(p);
end;
begin
  n := 0;
  SetLength(da[1], 3);
  s := 'abc';
  WriteLn(IntToStr(Low(sa[F(1)])) + ' ' + IntToStr(High(sa[F(1)])) + ' ' + IntToStr(Length(sa[F(1)])) + ' calls ' + IntToStr(n));
  WriteLn(IntToStr(Low(da[F(1)])) + ' calls ' + IntToStr(n));
  WriteLn(IntToStr(High(da[F(1)])) + ' ' + IntToStr(Length(da[F(1)])) + ' calls ' + IntToStr(n));
  WriteLn(IntToStr(Low(sa[F(1)][F(2)])) + ' ' + IntToStr(Low(s + IntToStr(F(1)))) + ' ' + IntToStr(Length(c[F(0)])) + ' calls ' + IntToStr(n));
  WriteLn(IntToStr(Low(sa[F(7)])) + ' ' + IntToStr(High(sa[Empty([])])) + ' calls ' + IntToStr(n));
  try
    WriteLn(IntToStr(High(da[Empty([])])));
  except
    WriteLn('caught');
  end;
end.
