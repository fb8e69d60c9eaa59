program Objects;
// Host classes in the language: constructors, methods, properties (indexed, default, read-only), is/as,
// typecasts, nil, Assigned, with, class-typed parameters, records and arrays, events, Free.
type
  THolder = record
    Name: string;
    Counter: TCounter;
  end;
var
  c, c2: TCounter;
  o: TObject;
  s: TShape;
  b: TBag;
  h: THolder;
  arr: array of TCounter;
  i: Integer;
  t: TTicker;
  log: string;

procedure Bump(x: TCounter; n: Integer);
begin
  x.Inc(n);
end;

function Make(n: Integer): TCounter;
begin
  Result := TCounter.CreateAt(n);
end;

procedure OnTicked(Sender: TObject);
begin
  log := log + 'tick:' + Sender.ClassName + ' ';
end;

begin
  c := TCounter.Create;
  c.Inc(5);
  c.Count := c.Count + 1;
  Bump(c, 10);
  WriteLn(IntToStr(c.Value) + ' ' + IntToStr(c.Double) + ' ' + IntToStr(c.Count));
  c2 := Make(3);
  WriteLn(IntToStr(c2.Value));
  o := c;
  if o is TCounter then WriteLn('o is TCounter');
  if not (o is TShape) then WriteLn('o is not TShape');
  WriteLn(IntToStr((o as TCounter).Value) + ' ' + IntToStr(TCounter(o).Count));
  if c = o then WriteLn('same object');
  if c <> c2 then WriteLn('different objects');
  // virtual and abstract members dispatch through the object's class
  s := TSquare.Create;
  TSquare(s).Side := 3;
  WriteLn(FloatToStr(s.Area) + ' ' + s.Describe + ' ' + s.ClassName);
  s.Free;
  s := TCircle.Create;
  WriteLn(FloatToStr(s.Area) + ' ' + s.Describe + ' ' + IntToStr(TCircle(s).Describe));
  s.Free;
  // default property
  b := TBag.Create;
  b.Add('a');
  b.Add('b');
  b[1] := b[1] + '!';
  b.Items[0] := 'A';
  for i := 0 to b.Count - 1 do WriteLn(b[i] + '=' + b.Items[i]);
  b.Owner := c2;
  WriteLn(IntToStr(b.Owner.Value));
  try
    WriteLn(b[5]);
  except
    on E: EListError do WriteLn(E.ClassName + ': ' + E.Message);
  end;
  // with, records, arrays
  with c2 do
  begin
    Inc(1);
    Count := Count * 10;
  end;
  h.Name := 'holder';
  h.Counter := c2;
  h.Counter.Inc(2);
  SetLength(arr, 2);
  arr[0] := c;
  arr[1] := h.Counter;
  for i := 0 to High(arr) do WriteLn(h.Name + IntToStr(i) + ' ' + IntToStr(arr[i].Value));
  // nil
  o := nil;
  if not Assigned(o) then WriteLn('o is nil');
  if o = nil then WriteLn('o = nil');
  o.Free;
  // events fired by host code
  t := TTicker.Create;
  t.OnTick := @OnTicked;
  // constants of the library
  WriteLn(IntToStr(CounterLimit) + ' ' + CounterName + ' ' + FloatToStr(CounterRatio));
  WriteLn(MakeOrphan.Tag);
  c.Free;
  b.Free;
  c2.Destroy;
  t.Free;
  WriteLn('done ' + log);
end.
