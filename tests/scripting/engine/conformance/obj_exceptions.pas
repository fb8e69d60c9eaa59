program ObjExceptions;
// Exception classes: handlers chosen by class, the exception object, objects raised by the script, errors of
// the engine and of native code as exceptions, stale objects.
var
  c: TCounter;
  b: TBag;
  log: string;
  kept: Exception;

procedure Try1(n: Integer);
var z: Integer;
begin
  try
    case n of
      0: raise EConvertError.Create('conv');
      1: b[9] := '';
      2: begin z := 0; z := 5 div z; end;
      3: c.Inc(1);
      4: raise Exception.Create('plain');
    end;
    log := log + 'none ';
  except
    on E: EConvertError do log := log + 'C(' + E.Message + ') ';
    on E: EListError do log := log + 'L(' + E.ClassName + ') ';
    on E: EDivByZero do log := log + 'D(' + E.Message + ') ';
    on E: EAccessViolation do log := log + 'A ';
  else
    log := log + 'else(' + ExceptionParam + ') ';
  end;
end;

begin
  b := TBag.Create;
  c := TCounter.Create;
  c.Free;
  Try1(0); Try1(1); Try1(2); Try1(3); Try1(4); Try1(5);
  WriteLn(log);
  // the handler's object may be kept beyond the handler
  try
    raise EAbort.Create('kept');
  except
    on E: EAbort do kept := E;
  end;
  WriteLn(kept.ClassName + ' ' + kept.Message);
  // a handler that does not match lets the exception go on; finally blocks run
  log := '';
  try
    try
      try
        raise ERangeError.Create('range');
      except
        on EConvertError do log := log + 'wrong ';
      end;
    finally
      log := log + 'finally ';
    end;
  except
    on E: Exception do log := log + E.ClassName + ':' + E.Message;
  end;
  WriteLn(log);
  b.Free;
  raise EAbort.Create('uncaught');
end.
