program RtInclude;
{$I rt_include.inc}
begin
  WriteLn('calling');
  Boom(3);
end.
