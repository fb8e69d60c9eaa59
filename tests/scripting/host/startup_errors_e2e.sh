#!/usr/bin/env bash
# The real harlix with start-up scripts that go wrong, as a user meets them:
#  1. a waypoint or log kept past its cache's end (replaced, or the cache freed) is a run-time error with a
#     message naming the routine and line, and the unattended program then ends cleanly with exit code 4 (run
#     it under AddressSanitizer or valgrind: HX_E2E_WRAPPER="valgrind --error-exitcode=99 -q" puts a wrapper
#     before the program);
#  2. an unattended run whose start-up script does not compile ends with exit code 4, the messages on stderr;
#  3. relative -d= and -s= are the caller's, and {$I /absolute/path} is read as it stands;
#  4. SIGTERM while a start-up script's message box is open ends the program the normal way.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
mkdir -p "$HOME" "$tmp/data"
wrap=(${HX_E2E_WRAPPER:-})

# Waits up to $2 tenths of a second for a file to hold a text. Usage: wait_text FILE TEXT TENTHS
wait_text() {
  for _ in $(seq "$3"); do grep -qF "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  return 1
}

# 1. Stale references.
cat >"$tmp/stale.pas" <<'PAS'
var Report: TStringList;

procedure Probe(const what: string; g: TGeo; w: TWpt; l: TGeoLog);
var s: string;
begin
  try
    if w <> nil then s := w.Name else s := l.text;
    Report.Add(what + ': read "' + s + '"');
  except
    Report.Add(what + ': error');
  end;
end;

procedure Uncaught(w: TWpt);
begin
  Report.Add('uncaught: ' + w.Name);
end;

function StartupRun: Boolean;
var g: TGeo; w, n: TWpt; l: TGeoLog;
begin
  Report := TStringList.Create;
  g := TGeo.create; g.ID := 'GC1AAA'; g.SetDefault; g.Lat := '50.1'; g.Lon := '14.1'; g.Save; g.Free;
  w := TWpt.create; w.ParentID := 'GC1AAA'; w.SetDefault; w.PrefixID := 'S1'; w.Name := 'Stage';
  w.Lat := '50.5'; w.Lon := '14.5'; w.Save; w.Free;
  g := TGeo.create; g.LoadByGC('GC1AAA');
  l := g.AddLog; l.SetDefault; l.finder := 'Finder'; l.logtype := 'Found it'; l.text := 'Log text';
  l.LogID := 'GL1'; l.Save; g.Free;

  g := TGeo.create; g.LoadByGC('GC1AAA');
  w := g.Waypoints[0];
  n := TWpt.create; n.Name := 'new';
  g.Waypoints[0] := n;
  Probe('waypoint replaced', g, w, nil);
  w := g.Waypoints[0];
  g.Free;
  Probe('waypoint of a freed cache', nil, w, nil);
  g := TGeo.create; g.LoadByGC('GC1AAA');
  l := g.Logs[0];
  g.LoadByGC('GC1AAA');
  Probe('log reloaded', nil, nil, l);
  l := g.Logs[0];
  g.Free;
  Probe('log of a freed cache', nil, nil, l);
  Report.SaveToFile('stale.txt');
  Uncaught(w);
  Result := True;
end;

begin
end.
PAS
"${wrap[@]}" "$exe" "-d=$tmp/data/" "-s=$tmp/stale.pas" >"$tmp/stale.log" 2>&1 &
pid=$!
pids+=($pid)
if wait_text "$tmp/stale.log" "[Script Runtime Error]" 1800; then
  # Unattended, a run-time error ends the program with exit code 4 once its message is out.
  wait "$pid"
  rc=$?
  [ "$rc" = 4 ] || fail "stale references: exit code $rc after the run-time error"
  for what in "waypoint replaced" "waypoint of a freed cache" "log reloaded" "log of a freed cache"; do
    tr -d '\r' <"$tmp/data/stale.txt" | grep -qxF "$what: error" || fail "stale references: $what: $(cat "$tmp/data/stale.txt")"
  done
  grep -q "Access violation" "$tmp/stale.log" || fail "stale references: no access violation in the message"
  grep -q "in Uncaught, line 16" "$tmp/stale.log" || fail "stale references: routine and line not named"
  grep -E "ERROR: AddressSanitizer|Invalid read|Invalid write" "$tmp/stale.log" && fail "stale references: memory error"
else
  fail "stale references: no run-time error message"
  cat "$tmp/stale.log"
fi

# 2. A start-up script that does not compile ends an unattended run with exit code 4.
printf 'function StartupRun: Boolean;\nbegin\n  Result := ;\nend;\n\nbegin\nend.\n' >"$tmp/bad.pas"
timeout 120 "$exe" "-d=$tmp/data/" "-s=$tmp/bad.pas" >"$tmp/bad.out" 2>"$tmp/bad.err"
rc=$?
[ "$rc" = 4 ] || fail "compile failure: exit code $rc"
grep -q "bad.pas" "$tmp/bad.err" && grep -q "\[Error\]" "$tmp/bad.err" || fail "compile failure: stderr: $(cat "$tmp/bad.err")"

# 3. Relative -d= and -s= from the caller's folder; an absolute include.
mkdir -p "$tmp/caller" "$tmp/incl"
printf "const FromInclude = 'included';\n" >"$tmp/incl/abs.inc"
cat >"$tmp/caller/rel.pas" <<PAS
{\$I $tmp/incl/abs.inc}
function StartupRun: Boolean;
var s: TStringList;
begin
  s := TStringList.Create;
  s.Add(FromInclude);
  s.SaveToFile('rel.txt');
  s.Free;
  Result := True;
end;

begin
end.
PAS
(cd "$tmp/caller" && timeout 120 "$exe" -d=data -s=rel.pas >"$tmp/rel.log" 2>&1)
rc=$?
[ "$rc" = 0 ] || { fail "relative paths: exit code $rc"; cat "$tmp/rel.log"; }
grep -q "included" "$tmp/caller/data/rel.txt" 2>/dev/null || { fail "relative paths: no rel.txt in the caller's data"; cat "$tmp/rel.log"; }

# 4. SIGTERM with a message box open (attended: the box waits for a click).
cat >"$tmp/box.pas" <<'PAS'
function StartupRun: Boolean;
var s: TStringList;
begin
  s := TStringList.Create;
  s.Add('box');
  s.SaveToFile('box.txt');
  s.Free;
  ShowMessage('Waiting for a click');
  Result := False;
end;

begin
end.
PAS
rm -f "$tmp/data/box.txt"
# An attended start asks the web site for a new version once the script is done: nothing here may leave the
# machine.
if grep -q '^\[harlix\]' "$tmp/data/harlix.ini" 2>/dev/null; then
  sed -i -e '/^autoupdate=/d' -e '/^\[harlix\]/a autoupdate=0' "$tmp/data/harlix.ini"
else
  printf '[harlix]\r\nautoupdate=0\r\n' >>"$tmp/data/harlix.ini"
fi
HARLIX_UNATTENDED= "$exe" "-d=$tmp/data/" "-s=$tmp/box.pas" >"$tmp/box.log" 2>&1 &
pid=$!
pids+=($pid)
if wait_text "$tmp/data/box.txt" "box" 600; then
  sleep 1
  kill -TERM "$pid"
  for _ in $(seq 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    fail "SIGTERM: still running 15 s after it"
  else
    wait "$pid"
    rc=$?
    [ "$rc" = 0 ] || fail "SIGTERM: exit code $rc"
  fi
else
  fail "SIGTERM: the script did not reach its box"
  cat "$tmp/box.log"
fi

exit $((failures > 0))
