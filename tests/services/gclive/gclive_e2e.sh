#!/usr/bin/env bash
# The real program against a fake of the service named in harlixboot.ini: a start-up script logs in through
# the login window, downloads, checks codes; a second run logs in no more.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"

# harlixboot.ini lives beside the program: a private folder holds hard links of it and its library.
prog=$tmp/prog
mkdir -p "$prog" "$tmp/data" "$HOME"
ln "$exe" "$prog/harlix" 2>/dev/null || cp "$exe" "$prog/harlix"
for f in "$(dirname "$exe")"/*.so; do ln "$f" "$prog/" 2>/dev/null || cp "$f" "$prog/"; done
exe=$prog/harlix
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 "$(dirname "$0")/fake_gclive.py" "$port" 2>"$tmp/fake.log" &
pids+=($!)
sleep 1
cat >"$prog/harlixboot.ini" <<INI
[gclive]
ApiUrl=http://127.0.0.1:$port
OAuthUrl=http://127.0.0.1:$port/oauth/authorize.aspx
TokenUrl=http://127.0.0.1:$port/token
[keys]
GcClientId=E2E-ID
GcClientSecret=E2E-SECRET
INI
cat >"$tmp/s.pas" <<'PAS'
program gce2e;
function StartupRun: Boolean;
var r: string; n: integer;
begin
  n := GCliveRest('GET', 'v1/users/me', '', '', r);
  GcLiveUpdateListing2('GC100' + #13#10 + 'GC200', 1);
  StringToFile(IntToStr(n) + ' ' + Trim(GCLiveExistsGC('GC100')), Harlix_DataDir + '/result.txt');
  Result := True;
end;
begin
end.
PAS
export QTWEBENGINE_DISABLE_SANDBOX=1
for run in 1 2; do
  rm -f "$tmp/data/result.txt"
  : >"$tmp/fake.log"
  run_startup "run $run" "$tmp/s.pas" "$tmp/run$run.log"
  [ "$(cat "$tmp/data/result.txt" 2>/dev/null)" = "200 GC100" ] || fail "run $run: $(cat "$tmp/data/result.txt" 2>/dev/null)"
  logins=$(grep -c "authorize.aspx" "$tmp/fake.log")
  want=$([ $run = 1 ] && echo 1 || echo 0)
  [ "$logins" = "$want" ] || fail "run $run: $logins logins"
done
got=$(sqlite3 "$tmp/data/harlix.db3" "SELECT id || ':' || name FROM geocache ORDER BY id" | paste -sd' ')
[ "$got" = "GC100:Cache GC100 GC200:Cache GC200" ] || fail "caches: $got"
exit $((failures > 0))
