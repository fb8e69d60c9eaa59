// The community add-ons' installer: when the package is installed it puts the script editor's templates
// into the template folder; run by the configuration wizard (and from the plugin menu) it says what the
// add-ons are and where to find them.

const
  // Template file in the package, and its name in the template folder (the editor offers the part after
  // the first dot as the extension of a new script).
  Templates = 'Plugin.tpl=Plugin.hxp.pas|Export.tpl=Export.hxe.pas|FormPlugin.tpl=Form plugin.hxp.pas';

function PluginCaption: string;
begin
  Result := _('Community add-ons');
end;

function PluginHint: string;
begin
  Result := _('What the community add-ons bring and where to find them');
end;

function PluginFlags: string;
begin
  Result := 'nowork,notrans';
end;

// Copies each template that the folder does not hold yet; a template the user changed stays as it is.
// The result names the templates that could not be copied (empty: all there).
function INSTALLWORK: string;
var
  rest, pair, source, target: string;
  p: Integer;
begin
  Result := '';
  source := Harlix_ScriptDir + '\Community\Templates\';
  target := Harlix_DataDir + '\script_template\';
  if not ForceDirectories(target) then
  begin
    Result := Format(_('Cannot create the folder %s'), [target]);
    Exit;
  end;
  rest := Templates;
  while rest <> '' do
  begin
    p := Pos('|', rest);
    if p = 0 then
      p := Length(rest) + 1;
    pair := Copy(rest, 1, p - 1);
    Delete(rest, 1, p);
    p := Pos('=', pair);
    if FileExists(target + Copy(pair, p + 1, Length(pair))) then
      Continue;
    if not CopyFile(source + Copy(pair, 1, p - 1), target + Copy(pair, p + 1, Length(pair))) then
    begin
      if Result <> '' then
        Result := Result + ', ';
      Result := Result + Format(_('cannot copy the template %s'), [Copy(pair, p + 1, Length(pair))]);
    end;
  end;
end;

procedure PluginStart;
begin
  ShowMessage(_('The community add-ons are installed.') + #13#10#13#10 +
    _('Export formats for GPS receivers and other programs: GPX with caches, waypoints and logs, LOC, CSV ' +
    'and a plain text list. Choose them with Export (Ctrl+E) for the caches of the list.') + #13#10#13#10 +
    _('Templates for your own scripts: a plugin, an export script and a plugin with a form, offered by New ' +
    'in the Script Editor.') + #13#10#13#10 +
    _('The Plugin Manager shows, updates and removes the installed packages.'));
end;

begin
end.
