program real_overflow_shapes;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$MINFPCONSTPREC 64} uses SysUtils, Math;{$ENDIF}
{ Double arithmetic in the shapes the engine computes in one step (a product and a sum, two products), with
  decimal constants that no Double holds: a result too large for the Double it is stored in raises, one that is
  infinite because an operand is passes. Built with Free Pascal (fpc real_overflow_shapes.pas) it prints
  real_overflow_shapes.out; the class of the error is left out, since Free Pascal names an overflow of its SSE
  arithmetic differently. }
// The two libraries spell NaN and the infinities differently.
function Show(v: Extended): string;
begin
  Result := UpperCase(FloatToStr(v));
  if Result = 'NAN' then
    Result := 'NaN'
  else if IsInfinite(v) then
  begin
    if v > 0 then
      Result := 'Inf'
    else
      Result := '-Inf';
  end
  else
    Result := FloatToStr(v);
end;

procedure T(k: Integer; a, b: Double);
var
  d: Double;
  e: Extended;
begin
  d := 1;
  e := 0;
  try
    case k of
      1: d := a * 1.5 + 0.01;
      2: d := a * 0.3 + b * 0.7;
      3: d := a * 1.3 - b * 0.7;
      4: d := d + a * b;
      5: d := a * b + d;
      6: d := a + b * 0.5;
      7: d := a * 0.5 + 0.25;
      8: begin e := a * 0.3 + b * 0.7; d := e; end;
      9: begin e := a * 1.3 - b * 0.7; d := e; end;
      10: d := a * 1e4000 + 0.1;
      11: begin e := a * 1e4000; d := 2; end;
    end;
    WriteLn(IntToStr(k) + ' ' + Show(d) + ' ' + Show(e));
  except
    WriteLn(IntToStr(k) + ' raises, ' + Show(d) + ' kept');
  end;
end;

var
  k: Integer;
begin
  for k := 1 to 11 do
  begin
    T(k, 0.1, 0.2);
    T(k, 1.7e308, -1.7e308);
    T(k, 1.7e308, 1.7e308);
    T(k, Infinity, 2);
    T(k, 2, NegInfinity);
    T(k, NaN, 0.5);
  end;
end.
