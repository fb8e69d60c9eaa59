// A plain text list to read or print: one line per cache with its code, position in the display format,
// type, size and grades, and name; a count at the end.

var
  Count: Integer;

function ExportExtension: string;
begin
  Result := 'txt';
end;

function ExportDescription: string;
begin
  Result := _('Plain text list');
end;

function ExportHint: string;
begin
  Result := _('<b>Text</b> list to read or print: code, position, type, size, grades and name of each ' +
    'cache on one line.');
end;

procedure ExportStart;
begin
  Count := 0;
end;

function ExportPoint: string;
begin
  Count := Count + 1;
  Result := GC.ID + #9 + FormatCoordNum(GC.LatNum, GC.LonNum) + #9 + GC.CacheType + ', ' + GC.Size + ', D' +
    GC.Difficulty + '/T' + GC.Terrain + #9 + GC.Name + #13#10;
end;

function ExportFooter: string;
begin
  Result := #13#10 + Format(_('%d caches'), [Count]) + #13#10;
end;

begin
end.
