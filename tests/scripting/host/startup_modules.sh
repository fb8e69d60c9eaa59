#!/usr/bin/env bash
# Runs the real harlix offscreen twice with a start-up script that uses INI files, the registry, mathematics
# and an XML document: both runs end with exit code 0, and the second run reads what the first one stored.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
mkdir -p "$HOME" "$tmp/data"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cat >"$tmp/modules.pas" <<'PAS'
uses SimpleXML;

function StartupRun: Boolean;
var
  Reg: TRegistry;
  Ini: TIniFile;
  X: TJclSimpleXML;
  Runs: Integer;
begin
  Reg := TRegistry.Create;
  Reg.RootKey := $80000001;
  Reg.OpenKey('Software\Harlix\StartupModules', True);
  if Reg.ValueExists('Runs') then
    Runs := Reg.ReadInteger('Runs') + 1
  else
    Runs := 1;
  Reg.WriteInteger('Runs', Runs);
  Reg.WriteFloat('Pi', Pi);
  Reg.Free;

  Ini := TIniFile.Create('modules.ini');
  Ini.WriteInteger('Run', 'Count', Runs);
  Ini.WriteFloat('Math', 'Degrees', RadToDeg(Pi));
  Ini.WriteInteger('Math', 'Floor', Floor(-2.5));
  Ini.Free;

  X := TJclSimpleXML.Create;
  X.Root.Name := 'modules';
  X.Root.Properties.Add3('runs', Runs);
  X.Root.Items.Add11('note', 'INI & registry <ok>');
  X.Root.Items.Add12('hypot', Round(Hypot(3, 4)));
  X.SaveToFile('modules.xml', seUTF8, 0);
  X.Free;
  Result := True;
end;

begin
end.
PAS

for run in 1 2; do
  timeout 60 "$exe" "-d=$tmp/data/" "-s=$tmp/modules.pas" >"$tmp/run$run.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] || { fail "run $run: exit code $rc"; cat "$tmp/run$run.log"; }
done

store=$XDG_STATE_HOME/Harlix/registry.ini
grep -q '^Runs=dword:00000002' "$store" 2>/dev/null || fail "registry after two runs: $(cat "$store" 2>/dev/null)"
ini=$tmp/data/modules.ini
grep -q $'^Count=2\r$' "$ini" 2>/dev/null || fail "modules.ini: $(cat -A "$ini" 2>/dev/null)"
grep -q $'^Degrees=180\r$' "$ini" 2>/dev/null || fail "modules.ini has no Degrees=180"
grep -q $'^Floor=-3\r$' "$ini" 2>/dev/null || fail "modules.ini has no Floor=-3"
xml=$tmp/data/modules.xml
if command -v python3 >/dev/null; then
  got=$(python3 -c 'import sys, xml.etree.ElementTree as E
r = E.parse(sys.argv[1]).getroot()
print(r.tag, r.get("runs"), r.find("note").text, r.find("hypot").text)' "$xml" 2>&1)
  [ "$got" = "modules 2 INI & registry <ok> 5" ] || fail "modules.xml read by python: $got"
else
  grep -q 'INI &amp; registry &lt;ok&gt;' "$xml" || fail "modules.xml: $(cat "$xml" 2>/dev/null)"
fi

[ "$failures" = 0 ] || exit 1
echo "start-up script with INI, registry, mathematics and XML passed"
