program VariantFloatToInteger;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Variants;{$ENDIF}
var
  v: Variant;
  i: Int64;
  j: Integer;
begin
  v := 2.5;
  i := v;
  WriteLn(IntToStr(i));
  v := -3.5;
  j := v;
  WriteLn(IntToStr(j));
  v := 1e30;
  try
    i := v;
    WriteLn(IntToStr(i));
  except
    WriteLn('too large');
  end;
  v := -1e19;
  try
    i := v;
    WriteLn(IntToStr(i));
  except
    WriteLn('too small');
  end;
end.
