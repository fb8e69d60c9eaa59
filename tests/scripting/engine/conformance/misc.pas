program Misc;
type
  TPair = record
    Key: string;
    Value: Integer;
  end;
  TPairs = array of TPair;
  TFlags = set of (fA, fB, fC);
var
  a, a2: AnsiString;
  s: string;
  p: PChar;
  bb: ByteBool;
  lb: LongBool;
  c: Char;
  pairs: TPairs;
  i: Integer;
  f: TFlags;
  m: array[Boolean] of string;

function MakePair(const k: string; v: Integer): TPair;
begin
  Result.Key := k;
  Result.Value := v;
end;

function Find(const ps: TPairs; const k: string): Integer;
var i: Integer;
begin
  Result := -1;
  for i := 0 to Length(ps) - 1 do
    if ps[i].Key = k then
    begin
      Result := ps[i].Value;
      Exit;
    end;
end;

function Describe(c: Char): string;
begin
  case c of
    'a'..'z': Result := 'lower';
    'A'..'Z': Result := 'upper';
    '0'..'9', '_': Result := 'digit or underscore';
  else
    Result := 'other';
  end;
end;

begin
  // Bytes that are not UTF-8 survive the trip through string.
  a := AnsiChar(255);
  a := a + 'x';
  s := a;
  WriteLn(IntToStr(Length(s)) + ' ' + IntToHex(Ord(s[1]), 4));
  a2 := s;
  WriteLn(IntToStr(Length(a2)) + ' ' + IntToStr(Ord(a2[1])));
  if a2 = a then WriteLn('round trip');
  p := 'pchar text';
  s := p;
  WriteLn(s);
  bb := True;
  lb := bb;
  if lb and bb then WriteLn('boolean kinds');
  s := '';
  for c := 'a' to 'e' do s := s + c;
  WriteLn(s + ' ' + Describe('q') + ' ' + Describe('Q') + ' ' + Describe('_') + ' ' + Describe('#'));
  SetLength(pairs, 3);
  for i := 0 to 2 do pairs[i] := MakePair('k' + IntToStr(i), i * 100);
  WriteLn(IntToStr(Find(pairs, 'k2')) + ' ' + IntToStr(Find(pairs, 'zz')));
  f := [fA, fC];
  if (fC in f) and not (fB in f) then WriteLn('anonymous enum set');
  m[False] := 'no';
  m[True] := 'yes';
  WriteLn(m[1 > 0] + m[1 < 0]);
  if 'b' > 'abc' then WriteLn('string order');
  WriteLn(IntToStr(Length(IntToStr(High(Integer)))));
  i := 0;
  repeat
    Inc(i);
    if i = 3 then Break;
  until False;
  WriteLn(IntToStr(i));
  Exit;
  WriteLn('not reached');
end.
