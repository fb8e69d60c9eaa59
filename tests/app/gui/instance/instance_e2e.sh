#!/usr/bin/env bash
# The real harlix offscreen: a cache link written to the clipboard by a start-up script lands in the list
# while the clipboard monitor is on and not when it is off; a start-up script that ends the program on a
# first start leaves the wizard out, another first start shows it and a later one does not; and
# GeoReloadPlugins in a second instance makes a running first one reload its plugins.
set -u
exe=$1
source "$(dirname "$0")/../../../support/e2e.sh"
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
fixtures=$(dirname "$0")/../../../fixtures/gpsbabel

cat >"$tmp/clip.pas" <<'PAS'
program clip;
function StartupRun: Boolean;
var d: string;
begin
  d := Harlix_DataDir + '/';
  GeoImportPQ;
  GeoListClear;
  ClipboardWriteText('https://www.geocaching.com/seek/cache_details.aspx?wp=gc7fa4&title=x');
  GeoListSave(d + 'clip.hxt');
  if ClipboardHasText then StringToFile(ClipboardReadText, d + 'clip.txt');
  Result := True;
end;
begin
end.
PAS
for mode in on off; do
  data=$tmp/$mode
  mkdir -p "$data/pq"
  cp "$fixtures/GC7FA4.gpx" "$fixtures/GCGCA8.gpx" "$data/pq/"
  [ $mode = off ] && printf '[harlix]\r\nclipboardmonitor=0\r\n' >"$data/harlix.ini"
  timeout 90 "$exe" "-d=$data" "-s=$tmp/clip.pas" >"$tmp/$mode.log" 2>&1 || { fail "$mode: exit code $?"; cat "$tmp/$mode.log"; }
  list=$(tr -d '\r\n' <"$data/clip.hxt" 2>/dev/null)
  if [ $mode = on ]; then
    [ "$list" = GC7FA4 ] || fail "monitor on: list holds '$list'"
    grep -q 'cache_details.aspx?wp=gc7fa4' "$data/clip.txt" || fail "ClipboardReadText: $(cat "$data/clip.txt")"
    # A first start whose start-up script ended the program: no wizard waits for anyone.
    grep -q 'Configuration Wizard' "$tmp/on.log" && fail "the wizard ran on the way out"
  else
    [ -z "$list" ] || fail "monitor off: list holds '$list'"
  fi
done

# A first start on an empty data folder: harlix.ini is there when the wizard comes (unattended, it only says
# so); a later start on the same folder shows no wizard. The folder must stay empty, so the version check of
# these runs, which go on past their start, asks a local address (nothing listens there) named beside the
# program.
data=$tmp/first
mkdir -p "$data"
private_program
printf '[web]\nUrl=http://127.0.0.1:9\n' >"$(dirname "$exe")/harlixboot.ini"
printf 'program mark;\nfunction StartupRun: Boolean;\nbegin\n  StringToFile(%s, Harlix_DataDir + %s);\n  Result := False;\nend;\nbegin\nend.\n' \
  "'ran'" "'/ran.txt'" >"$tmp/mark.pas"
for start in first later; do
  rm -f "$data/ran.txt"
  "$exe" "-d=$data" "-s=$tmp/mark.pas" >"$tmp/$start.log" 2>&1 &
  pid=$!
  pids+=("$pid")
  for _ in $(seq 1 300); do [ -f "$data/ran.txt" ] && break; sleep 0.1; done
  [ -f "$data/ran.txt" ] || fail "$start start: the start-up script did not run"
  if [ $start = first ]; then
    for _ in $(seq 1 100); do grep -q 'Configuration Wizard' "$tmp/first.log" && break; sleep 0.1; done
    grep -q 'Configuration Wizard' "$tmp/first.log" || fail "no wizard on the first start"
    [ -f "$data/harlix.ini" ] || fail "no harlix.ini when the wizard came"
  else
    sleep 2  # the after-start steps after the script
    grep -q 'Configuration Wizard' "$tmp/later.log" && fail "the wizard came again on a later start"
  fi
  kill -TERM "$pid"
  wait "$pid"
done

# Two instances on one data folder.
data=$tmp/two
mkdir -p "$data"
printf '[harlix]\r\ndebug=1\r\nautoupdate=0\r\n' >"$data/harlix.ini"
printf 'program idle;\nfunction StartupRun: Boolean;\nbegin\n  Result := False;\nend;\nbegin\nend.\n' >"$tmp/idle.pas"
printf 'program reload;\nfunction StartupRun: Boolean;\nbegin\n  GeoReloadPlugins;\n  Result := True;\nend;\nbegin\nend.\n' >"$tmp/reload.pas"
"$exe" "-d=$data" "-s=$tmp/idle.pas" >"$tmp/first.log" 2>&1 &
first=$!
pids+=("$first")
for _ in $(seq 1 300); do [ -S "$XDG_RUNTIME_DIR/harlix/harlix-$first" ] && break; sleep 0.1; done
[ -S "$XDG_RUNTIME_DIR/harlix/harlix-$first" ] || fail "the first instance does not listen"
sleep 1  # its after-start steps
timeout 90 "$exe" "-d=$data" "-s=$tmp/reload.pas" >"$tmp/second.log" 2>&1 || fail "second: exit code $?"
second_pid=$(grep -ao 'ReloadPluginsBroadcast reached=[0-9]*' "$data/debug.log" | tail -1)
[ "$second_pid" = "ReloadPluginsBroadcast reached=1" ] || fail "the second instance reached: '$second_pid'"
for _ in $(seq 1 100); do grep -aq 'ReloadPlugins from' "$data/debug.log" && break; sleep 0.1; done
grep -aq 'ReloadPlugins from' "$data/debug.log" || { fail "the first instance did not reload"; cat "$data/debug.log"; }
kill -TERM "$first"
wait "$first"
[ "$failures" = 0 ] || exit 1
echo "instance e2e: all passed"
