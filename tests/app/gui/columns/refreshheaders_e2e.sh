#!/usr/bin/env bash
# The real harlix offscreen with a start-up script that changes the main column set and asks the window to
# refresh its headers: the set lands in the data folder's Default.hcl, read back as an INI file.
set -u
exe=$1
source "$(dirname "$0")/../../../support/e2e.sh"

data=$tmp/data
mkdir -p "$data" "$HOME"
cat >"$tmp/cols.pas" <<'PAS'
program cols;
function StartupRun: Boolean;
begin
  Harlix_Columns.Delete(0);
  Harlix_Columns.Items[0].caption := 'First now';
  GeoRefreshHeaders;
  Result := True;
end;
begin
end.
PAS
timeout 90 "$exe" "-d=$data/" "-s=$tmp/cols.pas" >"$tmp/run.log" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "exit code $rc"; cat "$tmp/run.log"; }
hcl=$data/Default.hcl
[ -f "$hcl" ] || fail "no Default.hcl"
# Seven columns are left: sections column_0 to column_6, the first one the former second (Info, id 2).
[ "$(grep -c '^\[column_' "$hcl" 2>/dev/null)" = 7 ] || fail "sections: $(grep '^\[' "$hcl" 2>/dev/null | tr '\n' ' ')"
first=$(sed -n '/^\[column_0\]/,/^\[/p' "$hcl" 2>/dev/null)
echo "$first" | grep -q '^id=2' || fail "column_0: $first"
echo "$first" | grep -q '^caption=First now' || fail "column_0: $first"
[ "$failures" = 0 ] && echo "ok"
exit "$failures"
