program ClsStreams;
var
  M, C: TMemoryStream;
  S: TStringStream;
  L: TStringList;
  buf: AnsiString;
  n: Integer;
begin
  M := TMemoryStream.Create;
  try
    buf := 'hello world';
    WriteLn('Write: ' + IntToStr(M.Write(buf, 11)));
    WriteLn('Size ' + IntToStr(M.Size) + ', Position ' + IntToStr(M.Position));
    WriteLn('Seek from beginning: ' + IntToStr(M.Seek(6, soFromBeginning)));
    n := M.Read(buf, 100);
    WriteLn('Read ' + IntToStr(n) + ': ' + buf);
    WriteLn('Seek from end: ' + IntToStr(M.Seek(-5, soFromEnd)));
    WriteLn('Seek from current: ' + IntToStr(M.Seek(-1, soFromCurrent)));
    M.Position := 0;
    M.ReadBuffer(buf, 5);
    WriteLn('ReadBuffer: ' + buf);
    try
      M.Position := 8;
      M.ReadBuffer(buf, 5);
    except
      on E: Exception do WriteLn('caught ' + E.ClassName + ': ' + E.Message);
    end;
    M.Position := 13;
    M.WriteBuffer('!', 1);
    WriteLn('Size after a write past the end: ' + IntToStr(M.Size));
    M.Size := 5;
    WriteLn('Size ' + IntToStr(M.Size) + ', Position ' + IntToStr(M.Position));

    C := TMemoryStream.Create;
    try
      M.Position := 1;
      WriteLn('CopyFrom: ' + IntToStr(C.CopyFrom(M, 3)));
      WriteLn('CopyFrom all: ' + IntToStr(C.CopyFrom(M, 0)));
      C.Position := 0;
      C.ReadBuffer(buf, C.Size);
      WriteLn('copied: ' + buf);
      C.Clear;
      WriteLn('cleared: ' + IntToStr(C.Size));
    finally
      C.Free;
    end;
  finally
    M.Free;
  end;

  S := TStringStream.Create('line one'#13#10'line two');
  L := TStringList.Create;
  try
    WriteLn('DataString size: ' + IntToStr(S.Size));
    L.LoadFromStream(S);
    WriteLn('loaded ' + IntToStr(L.Count) + ': ' + L[1]);
    L.Add('line three');
    S.Size := 0;
    L.SaveToStream(S);
    WriteLn('saved: ' + StringReplace(S.DataString, #13#10, '|', [rfReplaceAll]));
    S.Position := 5;
    WriteLn('ReadString: ' + S.ReadString(3));
    S.Position := 5;
    S.WriteString('ONE');
    WriteLn('after WriteString: ' + Copy(S.DataString, 1, 8));
  finally
    L.Free;
    S.Free;
  end;
  WriteLn('done');
end.
