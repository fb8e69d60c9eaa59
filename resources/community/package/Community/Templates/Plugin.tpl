// A plugin of the main window. Save it below the script folder with a name ending in ".hxp.pas"; it then
// appears in the plugin menu under its caption.

var
  Done: Integer;

// The menu entry; a plugin without a caption is not listed.
function PluginCaption: string;
begin
  Result := 'My plugin';
end;

function PluginHint: string;
begin
  Result := 'Shows the names of the selected caches';
end;

// Which caches PluginWork gets: none of the words below for the selected lines, "list" for every cache of
// the list, "general" for every cache of the database, "nowork" for no PluginWork at all. "notrans" runs
// the plugin without a transaction around it.
function PluginFlags: string;
begin
  Result := '';
end;

// Once before the first cache.
procedure PluginStart;
begin
  Done := 0;
  GeoBusyCaption('My plugin');
end;

// Once per cache: GC is the cache.
procedure PluginWork;
begin
  Done := Done + 1;
  GeoBusyKind(GC.ID + ' ' + GC.Name);
  // The user may cancel; stop asking for more caches then.
  if GeoBusyTest then
    GeoAbort;
end;

// Once after the last cache.
procedure PluginStop;
begin
  ShowMessage(IntToStr(Done) + ' caches');
end;

begin
end.
