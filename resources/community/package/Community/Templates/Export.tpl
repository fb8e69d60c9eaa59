// An export script. Save it below the script folder with a name ending in ".hxe.pas"; Export (Ctrl+E) then
// offers it. Each function returns text that is written to the file as it stands: write the line breaks
// yourself.

// The file's extension; empty exports into a temporary file that ExportAfter gets.
function ExportExtension: string;
begin
  Result := 'txt';
end;

// The line in the export chooser; a script without one is not offered.
function ExportDescription: string;
begin
  Result := 'My export';
end;

// Shown under the chooser's list; HTML.
function ExportHint: string;
begin
  Result := 'Code and name of each cache, <b>one a line</b>.';
end;

// Before the file is made. GeoAbort here ends the export.
procedure ExportStart;
begin
end;

// The file's name as chosen; the result is the name written.
function ExportBefore(FileName: string): string;
begin
  Result := FileName;
end;

function ExportHeader: string;
begin
  Result := 'Code;Name' + #13#10;
end;

// Once per cache of the list: GC is the cache.
function ExportPoint: string;
begin
  Result := GC.ID + ';' + GC.Name + #13#10;
end;

function ExportFooter: string;
begin
  Result := '';
end;

// After the file is written; a text returned here is shown to the user.
function ExportAfter(FileName: string): string;
begin
  Result := '';
end;

procedure ExportStop;
begin
end;

begin
end.
