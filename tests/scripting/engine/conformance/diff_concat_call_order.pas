program ConcatCallOrder;
{$IFDEF FPC}{$MODE DELPHI}{$H+}{$R+} uses SysUtils;{$ENDIF}
var g: string; n: Integer;

function F: string;
begin
  g := g + 'f';
  Result := 'F';
end;

function G2: Integer;
begin
  g := g + 'g';
  Result := 1;
end;

procedure Test;
var s: string;
  function L: string;
  begin
    s := s + 'l';
    Result := 'L';
  end;
begin
  g := 'a'; g := g + 'x' + F; WriteLn(g);
  g := 'a'; g := g + F + 'x'; WriteLn(g);
  g := 'a'; g := g + IntToStr(G2); WriteLn(g);
  g := 'a'; g := g + F + F; WriteLn(g);
  g := 'a'; g := g + (F + 'y'); WriteLn(g);
  g := 'a'; g := g + Copy(F, 1, 1); WriteLn(g);
  s := 'a'; s := s + L; WriteLn(s);
  s := 'a'; s := s + 'x' + L; WriteLn(s);
  s := 'a'; s := s + L + L; WriteLn(s);
end;

begin
  Test;
  g := 'a'; g := g + F; WriteLn(g);
  g := 'a'; g := g + 'x' + F; WriteLn(g);
end.
