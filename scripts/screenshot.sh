#!/usr/bin/env bash
# A picture of the main window as a user meets it: harlix under Xvfb with a real window manager (openbox), the
# window at the size and place its settings file holds, the status bar whole, and the tool tip of a tool-bar
# button shown. Not a test: the picture is kept so that the next change to the window can be compared.
#   scripts/screenshot.sh [build/app/harlix] [bench/screenshots/mainwindow.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/app/harlix}
out=${2:-$root/bench/screenshots/mainwindow.png}
for tool in Xvfb openbox xdotool import; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/packages.txt)" >&2; exit 2; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/share XDG_STATE_HOME=$tmp/home/state
mkdir -p "$HOME" "$tmp/data"

# A free display number.
n=90
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# The saved window: size 900 x 600 with its frame at +40+30; no wizard, no update check.
cat >"$tmp/data/harlix.ini" <<'INI'
[harlix]
autoupdate=0
[mainform]
width=900
height=600
left=40
top=30
state=0
INI
# Starts harlix and waits for its main window; sets hpid and win.
start_harlix() {
  QT_QPA_PLATFORM=xcb "$exe" -d="$tmp/data" >>"$tmp/harlix.log" 2>&1 &
  hpid=$!
  pids+=($hpid)
  win=
  for _ in $(seq 150); do
    win=$(xdotool search --onlyvisible --name ' - Harlix$' 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.2
  done
  [ -n "$win" ] || { echo "the main window did not show" >&2; cat "$tmp/harlix.log" >&2; exit 1; }
  sleep 2
}
# Closes the window as a user does (the window manager's close key), so that harlix writes its settings.
close_harlix() {
  xdotool windowactivate --sync "$win" key --clearmodifiers alt+F4
  for _ in $(seq 100); do kill -0 "$hpid" 2>/dev/null || return 0; sleep 0.1; done
  echo "harlix did not end after its window was closed" >&2
  exit 1
}
saved_place() { grep -E '^(left|top)=' "$tmp/data/harlix.ini" | tr '\n' ' '; }

start_harlix
eval "$(xdotool getwindowgeometry --shell "$win")"  # X, Y, WIDTH, HEIGHT of the client area
first="${WIDTH}x${HEIGHT}+$X+$Y"
echo "client $first"
# Rest the mouse on the first tool-bar button (just below the menu bar) until its tool tip shows.
xdotool mousemove $((X + 20)) $((Y + 12))
sleep 0.3
xdotool mousemove $((X + 22)) $((Y + 14))
sleep 2.5
mkdir -p "$(dirname "$out")"
import -window root -crop "$((WIDTH + 120))x$((HEIGHT + 120))+0+0" +repage "$out"
echo "saved $out"

# The place survives restarts: two more runs, each closed by the user, bring the window back where it was.
for run in 2 3; do
  close_harlix
  echo "saved after run $((run - 1)): $(saved_place)"
  start_harlix
  eval "$(xdotool getwindowgeometry --shell "$win")"
  now="${WIDTH}x${HEIGHT}+$X+$Y"
  echo "client $now (run $run)"
  [ "$now" = "$first" ] || { echo "the window moved between runs: $first, then $now" >&2; exit 1; }
done
close_harlix
