program StringListCaseOrder;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Classes;{$ENDIF}
// A string list without regard to case orders as AnsiCompareText does (the marks between the upper and the
// lower letters before the letters); Sort on a list that is sorted already changes nothing and tells nobody.
var
  L: TStringList;
  i, changes: Integer;
  line: string;

procedure Changed(Sender: TObject);
begin
  changes := changes + 1;
end;

{$IFDEF FPC}
type
  TWatch = class
    procedure Hit(Sender: TObject);
  end;

procedure TWatch.Hit(Sender: TObject);
begin
  Changed(Sender);
end;
{$ENDIF}

begin
  L := TStringList.Create;
  L.Sorted := True;
  L.Add('az'); L.Add('a_'); L.Add('a1'); L.Add('a['); L.Add('A^'); L.Add('ab'); L.Add('a`');
  line := '';
  for i := 0 to L.Count - 1 do
    line := line + L[i] + ' ';
  WriteLn(line);
  for i := 0 to L.Count - 1 do begin
    L.Find(L[i], changes);
    Write(IntToStr(changes) + ' ');
  end;
  WriteLn('');
  WriteLn(IntToStr(L.IndexOf('A_')) + ' ' + IntToStr(L.IndexOf('AZ')));
  changes := 0;
  {$IFDEF FPC} L.OnChange := TWatch.Create.Hit; {$ELSE} L.OnChange := @Changed; {$ENDIF}
  L.Sort;
  WriteLn('changes after Sort of a sorted list: ' + IntToStr(changes));
  L.Sorted := False;
  L.Add('a@');
  L.Sort;
  WriteLn('changes after Sort of an unsorted list: ' + IntToStr(changes) + ' first ' + L[0]);
  L.Free;
end.
