program RecordResultAsArgument;
{$IFDEF FPC}{$MODE OBJFPC}{$H+}{$R+} uses SysUtils;{$ENDIF}
// A function's record result with a string in it, passed straight on to another call: the outer call's
// locals must not overwrite the inner result before its references are released.
type
  TName = record Text: string; Value: Currency; end;
  TItem = record Name: TName; Count: SmallInt; end;
var
  items: array of TItem;
  spare: TName;
  k: Integer;

function Make(item: TItem; prev: TName): TName;
var
  a, b, c, d, e, f, g, h, i, j: Integer;
begin
  a := 1; b := 2; c := 3; d := 4; e := 5; f := 6; g := 7; h := 8; i := 9; j := Length(items);
  Result.Text := prev.Text + '<' + item.Name.Text + IntToStr(j) + '>';
  Result.Value := prev.Value + a + b + c + d + e + f + g + h + i;
  item := items[0 mod j];
end;

begin
  SetLength(items, 2);
  items[1].Name.Text := 'b';
  spare.Text := 's';
  for k := 1 to 3 do
  begin
    items[0].Name := Make(items[Abs(k mod 2)], Make(items[0], spare));
    WriteLn(items[0].Name.Text + ' ' + IntToStr(Round(items[0].Name.Value)));
  end;
end.
