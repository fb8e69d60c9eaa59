program Exceptions;
var
  i, zero: Integer;
  log: string;
  arr: array of Integer;

procedure Risky(n: Integer);
begin
  if n > 2 then RaiseException(erCustomError, 'too big: ' + IntToStr(n));
  log := log + 'ok' + IntToStr(n) + ' ';
end;

function Guarded(n: Integer): string;
begin
  Result := 'start';
  try
    Risky(n);
    Result := 'fine';
  except
    Result := 'caught ' + ExceptionParam;
  end;
end;

function WithFinally(n: Integer): Integer;
begin
  Result := 0;
  try
    Result := 1;
    if n = 0 then Exit;
    Result := 2;
  finally
    log := log + 'finally' + IntToStr(Result) + ' ';
  end;
  Result := 3;
end;

procedure Nested;
begin
  try
    try
      RaiseException(erCustomError, 'inner');
    finally
      log := log + 'cleanup ';
    end;
  except
    log := log + 'outer caught ' + ExceptionParam + ' ';
  end;
end;

procedure Reraise;
begin
  try
    try
      zero := 0;
      i := 10 div zero;
    except
      log := log + 'first ';
      raise;
    end;
  except
    log := log + 'second:' + ExceptionToString(ExceptionType, ExceptionParam) + ' ';
  end;
end;

begin
  WriteLn(Guarded(1));
  WriteLn(Guarded(5));
  WriteLn(log);
  log := '';
  WriteLn(IntToStr(WithFinally(0)) + ' ' + IntToStr(WithFinally(1)));
  WriteLn(log);
  log := '';
  Nested;
  WriteLn(log);
  log := '';
  Reraise;
  WriteLn(log);
  log := '';
  for i := 1 to 5 do
  begin
    try
      if i = 2 then Continue;
      if i = 4 then Break;
      log := log + IntToStr(i);
    finally
      log := log + 'f';
    end;
  end;
  WriteLn(log);
  try
    SetLength(arr, 3);
    arr[3] := 1;
  except
    WriteLn('range: ' + ExceptionToString(ExceptionType, ExceptionParam));
  end;
  try
    raise Exception.Create('custom message');
  except
    WriteLn('exception: ' + ExceptionParam);
  end;
  try
    i := StrToInt('abc');
  except
    WriteLn('convert: ' + ExceptionParam);
  end;
  WriteLn('done');
end.
