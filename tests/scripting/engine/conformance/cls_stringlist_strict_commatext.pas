program StringListStrictCommaText;
{$IFDEF FPC}{$MODE DELPHI}{$H+} uses SysUtils, Classes;{$ENDIF}
// CommaText written to a list with StrictDelimiter splits at commas only: blanks stay in the items. Read back,
// CommaText quotes items with blanks whatever the list's setting.
var
  L: TStringList;

procedure Show(const text: string);
var i: Integer; line: string;
begin
  L.CommaText := text;
  line := IntToStr(L.Count) + ':';
  for i := 0 to L.Count - 1 do
    line := line + ' [' + L[i] + ']';
  WriteLn(line + ' ' + L.CommaText);
end;

begin
  L := TStringList.Create;
  L.StrictDelimiter := True;
  Show('  ');
  Show('a, b');
  Show(' a ,"b c", ');
  Show('');
  Show(',');
  L.StrictDelimiter := False;
  Show('  ');
  Show('a, b');
  Show(' a ,"b c" ,x');
  L.Free;
end.
