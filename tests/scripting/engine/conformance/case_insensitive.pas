PROGRAM CaseInsensitive; {$IFDEF FPC}{$MODE DELPHI}{$H+}{$I fpc_prelude.inc}{$ENDIF}
TYPE
  tcolour = (RED, green);
VAR
  MyValue: INTEGER;
  Colour: TColour;

FUNCTION twice(X: integer): Integer;
BEGIN
  RESULT := x * 2;
END;

begin
  myvalue := TWICE(21);
  COLOUR := Green;
  IF colour = GREEN THEN writeln('green: ' + inttostr(MYVALUE));
  WriteLn(UPPERCASE('done'));
END.
