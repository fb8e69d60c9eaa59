program ClsStringList;
var
  L, M: TStringList;
  i: Integer;
  changes: Integer;

procedure Show(const title: string; S: TStrings);
var
  k: Integer;
  line: string;
begin
  line := title + ' [' + IntToStr(S.Count) + ']';
  for k := 0 to S.Count - 1 do
    line := line + ' <' + S[k] + '>';
  WriteLn(line);
end;

procedure ListChanged(Sender: TObject);
begin
  changes := changes + 1;
end;

begin
  L := TStringList.Create;
  try
    { unsorted editing, the default property and Strings[] }
    L.Add('pear');
    i := L.Add('apple');
    WriteLn('Add returns ' + IntToStr(i));
    L.Insert(0, 'fig');
    L.Append('kiwi');
    Show('insert', L);
    L[1] := 'PEAR';
    L.Strings[3] := 'Kiwi';
    L.Delete(2);
    Show('edit', L);
    WriteLn('IndexOf pear: ' + IntToStr(L.IndexOf('pear')) + ', plum: ' + IntToStr(L.IndexOf('plum')));
    L.Exchange(0, 2);
    L.Move(2, 0);
    Show('exchange/move', L);
    L.Sort;
    Show('sort', L);

    { sorted lists and duplicates }
    L.Clear;
    L.Sorted := True;
    L.Add('b'); L.Add('a'); L.Add('c'); L.Add('A');
    Show('sorted ignore', L);
    L.Duplicates := dupAccept;
    L.Add('a');
    Show('sorted accept', L);
    if L.Find('B', i) then WriteLn('Find B at ' + IntToStr(i));
    if not L.Find('bb', i) then WriteLn('bb would go to ' + IntToStr(i));
    L.Duplicates := dupError;
    try
      L.Add('c');
    except
      on E: EStringListError do WriteLn('caught ' + E.ClassName + ': ' + E.Message);
    end;
    try
      L.Insert(0, 'z');
    except
      on E: Exception do WriteLn('caught: ' + E.Message);
    end;
    L.Sorted := False;
    L.CaseSensitive := True;
    WriteLn('IndexOf A: ' + IntToStr(L.IndexOf('A')) + ', B: ' + IntToStr(L.IndexOf('B')));

    { out of bounds, caught by the script }
    try
      WriteLn(L[L.Count]);
    except
      on E: EStringListError do WriteLn('caught: ' + E.Message);
    end;
    try
      L.Delete(-1);
    except
      on E: EListError do WriteLn('caught as EListError: ' + E.Message);
    end;

    { text forms }
    L.Text := 'one'#13#10'two'#10'three'#13'four';
    Show('text', L);
    WriteLn('text out: ' + StringReplace(L.Text, #13#10, '|', [rfReplaceAll]));
    L.CommaText := 'a,"b c","say ""hi""",,d e';
    Show('commatext', L);
    WriteLn('commatext out: ' + L.CommaText);
    L.Delimiter := ';';
    L.QuoteChar := '''';
    L.StrictDelimiter := True;
    L.DelimitedText := ' x y ;''p;q'';z';
    Show('delimited', L);
    WriteLn('delimited out: ' + L.DelimitedText);

    { names and values, compared without regard to case again }
    L.Clear;
    L.CaseSensitive := False;
    L.Add('Name=Harlix');
    L.Add('Lang=Pascal');
    L.Add('plain');
    L.Values['lang'] := 'Object Pascal';
    L.Values['New'] := 'yes';
    L.Values['name'] := '';
    Show('values', L);
    WriteLn('Names[0]=' + L.Names[0] + ' Values[LANG]=' + L.Values['LANG'] + ' ValueFromIndex[2]=' +
      L.ValueFromIndex[2] + ' IndexOfName(new)=' + IntToStr(L.IndexOfName('new')));
    L.NameValueSeparator := ':';
    L.Values['k'] := 'v';
    WriteLn('separator: ' + L[L.Count - 1]);

    { objects beside strings }
    M := TStringList.Create;
    try
      L.Clear;
      L.AddObject('list', M);
      L.AddObject('none', nil);
      WriteLn('Objects[0] is the list: ' + BoolToStr(L.Objects[0] = M, True));
      WriteLn('Objects[1] assigned: ' + BoolToStr(Assigned(L.Objects[1]), True));
      WriteLn('Objects[0] class: ' + L.Objects[0].ClassName);
      WriteLn('IndexOfObject: ' + IntToStr(L.IndexOfObject(M)));
      L.Objects[1] := L;
      WriteLn('IndexOfObject self: ' + IntToStr(L.IndexOfObject(L)));
      TStringList(L.Objects[0]).Add('inner');
      WriteLn('inner count: ' + IntToStr(M.Count));

      { copies }
      M.Assign(L);
      M.AddStrings(L);
      Show('assign+addstrings', M);
      WriteLn('Equals: ' + BoolToStr(M.Equals(L), True));
    finally
      M.Free;
    end;

    { change events, once per update block }
    changes := 0;
    L.OnChange := @ListChanged;
    L.Add('x');
    L.BeginUpdate;
    L.Add('y');
    L.Add('z');
    L.EndUpdate;
    WriteLn('changes: ' + IntToStr(changes));
  finally
    L.Free;
  end;
  WriteLn('done');
end.
