#!/usr/bin/env bash
# Pictures of what a user reaches from a point, under Xvfb with a real window manager (openbox): the main
# window with an imported pocket query, the list's pop-up menu, a cache's listing with the program's own
# pictures, the map editor on a tile server of our own on 127.0.0.1 (never the public one), first on a map
# profile whose server does not answer (with its notice) and then switched to the working one in its layer
# chooser; then a new data folder as on a user's first day: the configuration wizard's last page, the export
# chooser, the script editor and the form designer. Not a test: the pictures are kept so that the next change
# can be compared.
#   scripts/screenshot_points.sh [build/app/harlix] [bench/screenshots]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exe=${1:-$root/build/app/harlix}
out=${2:-$root/bench/screenshots}
for tool in Xvfb openbox xdotool import compare python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/packages.txt)" >&2; exit 2; }
done

tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.5
  rm -rf "$tmp" 2>/dev/null || true
}
trap cleanup EXIT
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/config XDG_DATA_HOME=$tmp/home/share XDG_STATE_HOME=$tmp/home/state
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu"
data=$tmp/data
mkdir -p "$HOME" "$data/pq" "$data/mapdef" "$out"

# The tile server: every tile is one drawn square with a grid, so the map is visibly there.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$tmp/tiles.py" <<'PY'
import http.server, struct, sys, zlib
def png(size=256):
    rows = b"".join(b"\x00" + b"".join(
        (b"\x90\xb0\x90" if x % 64 == 0 or y % 64 == 0 else b"\xe8\xf0\xe0") for x in range(size))
        for y in range(size))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
TILE = png()
class Tiles(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(TILE)))
        self.end_headers()
        self.wfile.write(TILE)
    def log_message(self, *args):
        pass
http.server.HTTPServer(("127.0.0.1", int(sys.argv[1])), Tiles).serve_forever()
PY
python3 "$tmp/tiles.py" "$port" &
pids+=($!)

cat >"$data/mapdef/loop.ini" <<INI
[mapdef]
name=Loopback tiles
url=http://127.0.0.1:$port/{z}/{x}/{y}.png
subdomains=
copyright=Test tiles
maxzoom=19
INI
# A profile whose server refuses every tile (a port nobody listens on): the editor opens on it.
dead=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$data/mapdef/dead.ini" <<INI
[mapdef]
name=Unreachable tiles
url=http://127.0.0.1:$dead/{z}/{x}/{y}.png
subdomains=
copyright=Nobody
maxzoom=19
INI
cat >"$data/harlix.ini" <<'INI'
[harlix]
autoupdate=0
[map1]
maptype=loop
[map2]
maptype=loop
[mapedit]
maptypeid=dead
INI
cp "$root/tests/fixtures/gpsbabel/GC7FA4.gpx" "$data/pq/"
cat >"$tmp/start.pas" <<'PAS'
program start;
function StartupRun: Boolean;
var g: TGeo;
begin
  GeoImportPQ;
  GeoListLoad;
  g := TGeo.create;
  g.LoadByGC('GC7FA4');
  g.ShowListing;
  g.Free;
  Result := False;
end;
begin
end.
PAS

n=90
while [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.2; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

# Unattended: the import's result window does not wait for a click.
HARLIX_UNATTENDED=1 QT_QPA_PLATFORM=xcb "$exe" -d="$data" -s="$tmp/start.pas" >>"$tmp/harlix.log" 2>&1 &
hpid=$!
pids+=($hpid)
window() {  # the first visible window whose name matches
  local w=
  for _ in $(seq 150); do
    w=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [ -n "$w" ] && break
    sleep 0.2
  done
  if [ -z "$w" ]; then
    echo "no window named $1; shown:" >&2
    for v in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do xdotool getwindowname "$v" >&2; done
    exit 1
  fi
  echo "$w"
}
shot() {  # window, file
  sleep 2
  import -window "$1" +repage "$out/$2"
  echo "saved $out/$2"
}

main=$(window ' - Harlix$')
# The point window: the other window that shows (captioned with the cache's name).
listing=
for _ in $(seq 150); do
  for v in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    [ "$v" != "$main" ] && [ -n "$(xdotool getwindowname "$v")" ] && listing=$v
  done
  [ -n "$listing" ] && break
  sleep 0.2
done
[ -n "$listing" ] || { echo "the point window did not show" >&2; exit 1; }
shot "$listing" listing.png
xdotool windowactivate --sync "$main"
shot "$main" mainwindow-list.png
# The pop-up menu of the first line, under the mouse.
eval "$(xdotool getwindowgeometry --shell "$main")"
row=$(xdotool search --onlyvisible --name ' - Harlix$' | head -1)
xdotool windowactivate --sync "$row"
xdotool mousemove $((X + 60)) $((Y + 120)) click 1
sleep 0.5
xdotool mousedown 3
sleep 0.3
xdotool mouseup 3
sleep 2
import -window root -crop "700x700+$X+$Y" +repage "$out/popup.png"
echo "saved $out/popup.png"
xdotool key Escape
sleep 0.5
kill "$hpid" 2>/dev/null || true
wait "$hpid" 2>/dev/null || true

# The map editor is a window of the program's own, which an unattended run does not show: the same data
# folder again, as a user starts it, its list loaded by the start script (the import is done).
cat >"$tmp/list.pas" <<'PAS'
program list;
function StartupRun: Boolean;
begin
  GeoListLoad;
  Result := False;
end;
begin
end.
PAS
QT_QPA_PLATFORM=xcb "$exe" -d="$data" -s="$tmp/list.pas" >>"$tmp/harlix.log" 2>&1 &
hpid=$!
pids+=($hpid)
main=$(window ' - Harlix$')
xdotool windowactivate --sync "$main"
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove $((X + 60)) $((Y + 120)) click 1
sleep 0.5
# The map editor of the focused cache (Points > Show Map), on the profile whose tiles fail: its notice.
xdotool key --clearmodifiers ctrl+alt+m
sleep 6
editor=$(xdotool getactivewindow)
[ "$editor" != "$main" ] || { echo "the map editor did not open" >&2; cat "$tmp/harlix.log" >&2; exit 1; }
shot "$editor" mapeditor-notice.png
# The layer chooser at the map's top right corner, opened by the mouse, and the working map chosen in it:
# the notice leaves it in reach. Its lines follow the profiles' order: the loopback one is the second.
eval "$(xdotool getwindowgeometry --shell "$editor")"
xdotool mousemove $((X + WIDTH - 30)) $((Y + 30))
sleep 1
xdotool mousemove $((X + WIDTH - 60)) $((Y + 58)) click 1
sleep 4
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
shot "$editor" mapeditor.png
xdotool key --clearmodifiers Escape
sleep 1
kill "$hpid" 2>/dev/null || true
wait "$hpid" 2>/dev/null || true

# ---- A new data folder, as on a user's first day: nothing is unattended here, the windows show as a user
# sees them. Only the version check is off (it would ask the maker's site).
first=$tmp/first
mkdir -p "$first"
printf '[harlix]\nautoupdate=0\n' >"$first/harlix.ini"
QT_QPA_PLATFORM=xcb "$exe" -d="$first" >>"$tmp/harlix.log" 2>&1 &
hpid=$!
pids+=($hpid)
main=$(window ' - Harlix$')
sleep 2
press() {  # window, key: the window gets the focus first (activating alone may leave it elsewhere)
  xdotool windowactivate --sync "$1"
  xdotool windowfocus --sync "$1"
  xdotool key "$2" 2>/dev/null || true  # a window that closes on the key goes before the key is up
}
menuitem() {  # the menu's mnemonic, the item's place in it (0 the first)
  press "$main" "alt+$1"
  sleep 0.7
  for _ in $(seq "$2"); do
    xdotool key Down
    sleep 0.1
  done
  xdotool key Return
}
newwindow() {  # the active window once it is another than the main window
  local w=
  for _ in $(seq 50); do
    w=$(xdotool getactivewindow 2>/dev/null || true)
    [ -n "$w" ] && [ "$w" != "$main" ] && break
    sleep 0.2
  done
  [ -n "$w" ] && [ "$w" != "$main" ] || { echo "no window opened: $1" >&2; cat "$tmp/harlix.log" >&2; exit 1; }
  echo "$w"
}
# Tools > Configuration Wizard, paged with Next (which has the focus) to its last page, where OK takes the
# place of Next.
menuitem t 1
wizard=$(window '^Configuration Wizard$')
eval "$(xdotool getwindowgeometry --shell "$wizard")"
nextButton() { import -window "$wizard" -crop "70x20+$((WIDTH - 172))+$((HEIGHT - 33))" +repage "$1"; }
nextButton "$tmp/next.png"
for _ in $(seq 12); do
  xdotool key --window "$wizard" space
  sleep 0.7
  nextButton "$tmp/now.png"
  [ "$(compare -metric AE "$tmp/next.png" "$tmp/now.png" null: 2>&1)" = 0 ] || break
done
shot "$wizard" wizard-last.png
press "$wizard" Escape
sleep 1
# List > Export (Ctrl+E): the chooser of a data folder that has no export script yet.
press "$main" ctrl+e
chooser=$(window '^Export$')
shot "$chooser" export-chooser.png
press "$chooser" Escape
sleep 1
# Plugins > Script Editor, with a few lines typed.
menuitem g 1
editor=$(newwindow "Script Editor")
xdotool windowactivate --sync "$editor"
# The editor indents a new line as the one above: "end." first goes back by that indentation.
xdotool type --delay 15 'program first;'
xdotool key Return
xdotool type --delay 15 'begin'
xdotool key Return
xdotool type --delay 15 '  ShowMessage(IntToStr(GeoCount));'
xdotool key Return BackSpace BackSpace
xdotool type --delay 15 'end.'
shot "$editor" script-editor.png
# Tools > Form Designer.
menuitem t 6
designer=$(newwindow "Form Designer")
shot "$designer" form-designer.png
