#!/usr/bin/env bash
# Runs the real harlix offscreen with start-up scripts that call the routines that once answered nothing and
# write each answer into an INI file: window messages to the main window (Harlix_HWND is its handle) and to
# no window, drive letters, a registry key file saved, loaded and unloaded, an SVG metafile, and the HTML
# viewer of a form file. A second script posts WM_CLOSE to the main window and lets the program run on: the
# program ends by that message.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
mkdir -p "$HOME" "$tmp/data"
cp "$(dirname "$0")/fixtures/Reader.hfm" "$tmp/Reader.hfm"
cat >"$tmp/data/pic.svg" <<'SVG'
<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><title>E2E</title><rect width="40" height="20" fill="#ff0000"/></svg>
SVG

cat >"$tmp/api.pas" <<'PAS'
uses Reader;

function StartupRun: Boolean;
var
  Ini: TIniFile;
  R: TRegistry;
  M: TMetafile;
  Obj: TObject;
  P: TPoint;
begin
  Ini := TIniFile.Create('api.ini');
  Ini.WriteBool('Window', 'Handle', Harlix_HWND <> 0);
  Ini.WriteInteger('Window', 'UpdateNotice', SendMessage(Harlix_HWND, 1033, 0, 0));
  Ini.WriteBool('Window', 'PostToMain', PostMessage(Harlix_HWND, 4711, 0, 0));
  Ini.WriteBool('Window', 'PostToNone', PostMessage(12345, 16, 0, 0));
  Ini.WriteInteger('Window', 'SendToForm', SendMessage(Reader.Handle, 4711, 0, 0));

  Ini.WriteBool('Drives', 'C', DiskInDrive('C'));
  Ini.WriteString('Drives', 'A', GetDriveTypeStr('A'));

  R := TRegistry.Create;
  R.OpenKey('Software\E2E', True);
  R.WriteString('V', 'kept');
  R.CloseKey;
  Ini.WriteBool('Registry', 'Saved', R.SaveKey('Software\E2E', 'e2e.hiv'));
  R.RootKey := $80000003;
  Ini.WriteBool('Registry', 'Loaded', R.LoadKey('E2E', 'e2e.hiv'));
  R.OpenKey('E2E', False);
  Ini.WriteString('Registry', 'Value', R.ReadString('V'));
  R.CloseKey;
  Ini.WriteBool('Registry', 'Unloaded', R.UnLoadKey('E2E'));
  Ini.WriteBool('Registry', 'Connect', R.RegistryConnect('\\host'));
  R.Free;

  M := TMetafile.Create;
  M.LoadFromFile('pic.svg');
  Ini.WriteString('Metafile', 'Read', IntToStr(M.Width) + 'x' + IntToStr(M.Height) + ' ' + M.CreatedBy);
  M.Free;

  Reader_Html.LoadFromString('<p>e2e <a href="x.html">x</a></p>', '', HTMLType);
  Ini.WriteBool('Viewer', 'PtInObject', Reader_Html.PtInObject(5, 5, Obj));
  Ini.WriteInteger('Viewer', 'Pages', Reader_Html.NumPrinterPages3);
  P := Reader_Html.PrintedSize;
  Ini.WriteBool('Viewer', 'PrintedSize', (P.X > 0) and (P.Y > 0));
  M := Reader_Html.MakeMetaFile(0, 200, 200, 100);
  Ini.WriteString('Viewer', 'MakeMetaFile', IntToStr(M.Width) + 'x' + IntToStr(M.Height));
  M.Free;
  Reader_Html.OpenPrint;
  Reader_Html.ClosePrint;
  Ini.Free;
  Result := True;
end;

begin
end.
PAS

run_startup "start-up script" "$tmp/api.pas" "$tmp/run.log"
ini=$tmp/data/api.ini
for line in 'Handle=1' 'UpdateNotice=0' 'PostToMain=1' 'PostToNone=0' 'SendToForm=0' 'C=1' \
            'A=Unknown drive type' 'Saved=1' 'Loaded=1' 'Value=kept' 'Unloaded=1' 'Connect=0' 'Read=40x20 E2E' \
            'PtInObject=0' 'Pages=1' 'PrintedSize=1' 'MakeMetaFile=200x100'; do
  expect_ini_line "$ini" "$line" "$tmp/run.log"
done
grep -q '^\[HIVE\]' "$tmp/data/e2e.hiv" || fail "the key file: $(cat "$tmp/data/e2e.hiv" 2>/dev/null)"

# The posted WM_CLOSE closes the main window once the start-up script returned: the program ends.
cat >"$tmp/close.pas" <<'PAS'
function StartupRun: Boolean;
var
  Ini: TIniFile;
begin
  Ini := TIniFile.Create('close.ini');
  Ini.WriteBool('Window', 'Posted', PostMessage(Harlix_HWND, 16, 0, 0));
  Ini.Free;
  Result := False;  // the program runs on until the message closes its window
end;

begin
end.
PAS
run_startup "closed by a message" "$tmp/close.pas" "$tmp/close.log"
expect_ini_line "$tmp/data/close.ini" 'Posted=1' "$tmp/close.log"

[ "$failures" = 0 ] || exit 1
echo "start-up scripts calling the script API's last routines passed"
