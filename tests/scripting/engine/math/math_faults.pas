program math_faults;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Math;{$ENDIF}
{ The mathematics routines raise where the processor reports a fault, as Delphi's and Free Pascal's Math do:
  a division by zero (EZeroDivide), an invalid operation (EInvalidOp) or an overflow (EOverflow), all three
  caught as EMathError. Built with Free Pascal (fpc math_faults.pas) it prints math_faults.out. }
var
  x: Extended;

procedure T(const name: string; k: Integer);
var
  r: Extended;
begin
  try
    case k of
      0: r := Log10(x);
      1: r := Power(x, -1);
      2: r := Log2(x);
      3: r := LogN(10, x);
      4: r := IntPower(x, -1);
      5: r := ArcSin(x + 2);
      6: r := Power(x + 10, 5000);
      7: r := Sinh(x + 20000);
      8: r := LogN(x, 5);
      9: r := Power(x + 2, 10) + Log10(x + 1000) + LogN(2, x + 8) + IntPower(x + 2, -2) + ArcSin(x + 1);
    end;
    WriteLn(name + ' = ' + FloatToStr(r));
  except
    on E: EMathError do WriteLn(name + ' raises ' + E.ClassName + ', an EMathError');
    on E: Exception do WriteLn(name + ' raises ' + E.ClassName);
  end;
end;

begin
  x := 0;
  T('Log10(0)', 0);
  T('Power(0, -1)', 1);
  T('Log2(0)', 2);
  T('LogN(10, 0)', 3);
  T('IntPower(0, -1)', 4);
  T('ArcSin(2)', 5);
  T('Power(10, 5000)', 6);
  T('Sinh(20000)', 7);
  T('LogN(0, 5)', 8);
  T('the sum of good ones', 9);
end.
