program RecordFieldOperand;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
type
  TPt = record X, Y: Integer; end;
  TR = record X, Y: Integer; D: Double; end;
var
  pts: array[0..3] of TPt;
  a: array of TR;
  i, x: Integer;
begin
  for i := 0 to 3 do begin pts[i].X := i; pts[i].Y := i * 10; end;
  i := 2;
  WriteLn(IntToStr(pts[i].X * 10 + pts[i].Y));
  SetLength(a, 3);
  a[1].X := 7; a[1].Y := 20; a[1].D := 1.5;
  i := 1; x := 4;
  WriteLn(IntToStr(a[i].X + x));
  WriteLn(IntToStr(a[1].X + a[1].Y));
  WriteLn(IntToStr((x and 5) + a[i].X));
  a[i].D := a[i].D + x * 0.5;
  WriteLn(Format('%.2f', [a[i].D]));
end.
