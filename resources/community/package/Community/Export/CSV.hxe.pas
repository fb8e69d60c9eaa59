// CSV export for spreadsheets: one row per cache, comma-separated, every field in double quotes (a quote
// inside doubled), rows ended by CR LF, UTF-8.

function ExportExtension: string;
begin
  Result := 'csv';
end;

function ExportDescription: string;
begin
  Result := _('CSV table for spreadsheets');
end;

function ExportHint: string;
begin
  Result := _('<b>CSV</b> table, one row per cache: code, name, position in degrees, type, size, grades, ' +
    'owner, hidden and found dates, status, country and state. Spreadsheets and databases read it.');
end;

function Field(const value: string): string;
begin
  Result := '"' + ReplaceString(value, '"', '""') + '"';
end;

function DateText(value: TDateTime): string;
begin
  if value = 0 then
    Result := ''
  else
    Result := FormatDateTime('yyyy"-"mm"-"dd', value);
end;

function Row(const fields: array of string): string;
var
  i: Integer;
begin
  Result := '';
  for i := 0 to High(fields) do
  begin
    if i > 0 then
      Result := Result + ',';
    Result := Result + Field(fields[i]);
  end;
  Result := Result + #13#10;
end;

function ExportHeader: string;
begin
  Result := Row(['Code', 'Name', 'Latitude', 'Longitude', 'Type', 'Size', 'Difficulty', 'Terrain', 'Owner',
    'Hidden', 'Found', 'Status', 'Country', 'State']);
end;

function ExportPoint: string;
begin
  Result := Row([GC.ID, GC.Name, GC.Lat, GC.Lon, GC.CacheType, GC.Size, GC.Difficulty, GC.Terrain, GC.Author,
    DateText(GC.Hidden), DateText(GC.Found), GC.StatusName, GC.Country, GC.State]);
end;

begin
end.
