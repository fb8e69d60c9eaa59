program ClsComponents;
var
  Owner, A, B, Child: TComponent;
begin
  Owner := TComponent.Create(nil);
  A := TComponent.Create(Owner);
  A.Name := 'First';
  B := TComponent.Create(Owner);
  B.Name := 'Second';
  B.Tag := 42;
  Child := TComponent.Create(A);
  WriteLn('count ' + IntToStr(Owner.ComponentCount) + ', index of B ' + IntToStr(B.ComponentIndex));
  WriteLn('Components[1]: ' + Owner.Components[1].Name + ' tag ' + IntToStr(Owner.Components[1].Tag));
  WriteLn('find first: ' + BoolToStr(Owner.FindComponent('FIRST') = A, True));
  WriteLn('find none: ' + BoolToStr(Owner.FindComponent('Third') = nil, True));
  WriteLn('owner of child is A: ' + BoolToStr(Child.Owner = A, True));
  try
    A.Name := 'second';
  except
    on E: Exception do WriteLn('caught ' + E.ClassName + ': ' + E.Message);
  end;
  try
    A.Name := 'no good';
  except
    on E: Exception do WriteLn('caught: ' + E.Message);
  end;
  B.Free;
  WriteLn('after freeing B: ' + IntToStr(Owner.ComponentCount));
  Owner.Free;
  { the owner freed A and A freed Child: a reference to either is stale now }
  try
    WriteLn(Child.Name);
  except
    on E: Exception do WriteLn('stale child: ' + E.Message);
  end;
  WriteLn('done');
end.
