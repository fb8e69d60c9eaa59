program ClsRtBounds;
var
  L: TStringList;
begin
  L := TStringList.Create;
  L.Add('only');
  WriteLn('before: ' + L[0]);
  WriteLn(L.Names[1]);
  WriteLn('not reached');
end.
