#!/usr/bin/env bash
# Runs the real harlix offscreen against a loopback HTTPS fake of the maker's site (Python's ssl server with a
# throw-away CA made by the openssl tool, both named in harlixboot.ini beside a linked copy of the program): a
# start-up script installs a package from a file (its dependency fetched from the fake), reloads the plugins,
# finds the package's group, runs its plugin and uninstalls it; then "harlix FILE.hip" installs in install mode.
set -u
exe=$1
source "$(dirname "$0")/../../support/e2e.sh"
data=$tmp/data
mkdir -p "$HOME" "$data/script" "$tmp/site"
export HARLIX_UNATTENDED_ANSWER=yes

# The program beside its own harlixboot.ini (the same file system, so a hard link will do).
prog=$(mktemp -d -p "$(dirname "$exe")" e2e-prog.XXXXXX)
pids_dir=$prog
trap 'e2e_cleanup; rm -rf "$pids_dir"' EXIT
ln "$exe" "$prog/harlix" 2>/dev/null || cp "$exe" "$prog/harlix"
for f in "$(dirname "$exe")"/*.so; do [ -e "$f" ] && ln -s "$f" "$prog/"; done
for d in sysimg mapdef; do [ -e "$(dirname "$exe")/$d" ] && ln -s "$(dirname "$exe")/$d" "$prog/$d"; done

cd "$tmp" || exit 1
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=e2e-ca 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >san.ext
openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 -extfile san.ext \
  2>/dev/null || { echo "FAIL: openssl"; exit 1; }

zipup() {  # zipup ARCHIVE NAME CONTENT [NAME CONTENT]...
  python3 - "$@" <<'PY'
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w')
a = sys.argv[2:]
for i in range(0, len(a), 2):
    z.writestr(a[i], a[i + 1])
z.close()
PY
}
zipup "$tmp/site/lib.hip" lib.meta.ini $'[info]\r\nversion=2.0\r\n' Lib/lib.txt 'library'
zipup "$data/app.hip" app.meta.ini $'[info]\r\nversion=1.0\r\ndescription=E2E app\r\nDefaultPluginGroup=E2E Group\r\n[dependency]\r\nlib|2.0=\r\n[uninstall]\r\nApp=\r\n' \
  App/App.hxp.pas "function PluginCaption: string; begin Result := 'App'; end;
function PluginFlags: string; begin Result := 'nowork'; end;
procedure PluginStart; begin StringToFile('ran', Harlix_DataDir + '/app-ran.txt'); end;
begin end."
zipup "$data/mode.hip" mode.meta.ini $'[info]\r\nversion=3\r\n' Mode/mode.txt 'installed by install mode'

python3 - "$tmp" <<'PY' &
import http.server, ssl, sys, os
tmp = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with open(os.path.join(tmp, 'asked.txt'), 'a') as f:
            f.write(self.path + '\n')
        if self.path == '/doku.php/user:skript:lib?download':
            body = open(os.path.join(tmp, 'site', 'lib.hip'), 'rb').read()
            self.send_response(200)
            self.send_header('Content-Disposition', 'attachment; filename="lib.hip"')
        else:
            body = b''
            self.send_response(404)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(os.path.join(tmp, 'srv.pem'), os.path.join(tmp, 'srv.key'))
s.socket = ctx.wrap_socket(s.socket, server_side=True)
open(os.path.join(tmp, 'port.tmp'), 'w').write(str(s.server_address[1]))
os.rename(os.path.join(tmp, 'port.tmp'), os.path.join(tmp, 'port'))
s.serve_forever()
PY
pids+=($!)
for _ in $(seq 100); do [ -s "$tmp/port" ] && break; sleep 0.1; done
port=$(cat "$tmp/port" 2>/dev/null) || { echo "FAIL: fake site did not start"; exit 1; }
printf '[web]\nUrl=https://127.0.0.1:%s\n[net]\nCAFile=%s\n' "$port" "$tmp/ca.pem" >"$prog/harlixboot.ini"
exe=$prog/harlix

cat >"$tmp/start.pas" <<'PAS'
function StartupRun: Boolean;
begin
  StringToFile('[' + GeoInstallScriptFile(Harlix_DataDir + '/app.hip') + ']', Harlix_DataDir + '/install.log');
  GeoReloadPlugins;
  StringToFile(GeoListPluginGroups, Harlix_DataDir + '/groups.txt');
  StringToFile(HarlixPluginGroup(Harlix_ScriptDir + '/App/App.hxp.pas'), Harlix_DataDir + '/group.txt');
  GeoCallHXP('App.hxp.pas');
  if GeoUninstallPackage(Harlix_ScriptDir + '/app.meta.ini') then
    StringToFile('removed', Harlix_DataDir + '/uninstall.txt');
  Result := True;
end;
begin end.
PAS
run_startup "package script" "$tmp/start.pas" "$tmp/run.log"

[ "$(cat "$data/install.log" 2>/dev/null)" = "[]" ] || fail "install log: $(cat "$data/install.log" 2>/dev/null)"
grep -qx '/doku.php/user:skript:lib?download' "$tmp/asked.txt" 2>/dev/null || fail "dependency not fetched"
[ -f "$data/script/lib.meta.ini" ] && [ -f "$data/script/Lib/lib.txt" ] || fail "dependency not installed"
grep -q 'E2E Group' "$data/groups.txt" 2>/dev/null || fail "groups: $(cat "$data/groups.txt" 2>/dev/null)"
[ "$(cat "$data/group.txt" 2>/dev/null)" = "E2E Group" ] || fail "group: $(cat "$data/group.txt" 2>/dev/null)"
[ "$(cat "$data/app-ran.txt" 2>/dev/null)" = ran ] || fail "the package's plugin did not run"
[ "$(cat "$data/uninstall.txt" 2>/dev/null)" = removed ] || fail "uninstall did not report success"
[ ! -e "$data/script/App" ] && [ ! -e "$data/script/app.meta.ini" ] || fail "package files left after uninstall"
grep -q '^lib=2.0' "$data/plver.txt" || fail "plver.txt: $(cat "$data/plver.txt")"
grep -q '^app=' "$data/plver.txt" && fail "app left in plver.txt"
grep -q 'Would you like to install package' "$tmp/run.log" || fail "no confirmation asked"

# Install mode: the package is installed and the program ends.
timeout 60 "$exe" "$data/mode.hip" "-d=$data/" >"$tmp/mode.log" 2>&1
rc=$?
[ "$rc" = 0 ] || { fail "install mode exit code $rc"; cat "$tmp/mode.log"; }
[ "$(cat "$data/script/Mode/mode.txt" 2>/dev/null)" = "installed by install mode" ] || {
  fail "install mode did not install"
  cat "$tmp/mode.log"
}
grep -q 'was installed successfully' "$tmp/mode.log" || fail "no result box in install mode"

[ "$failures" = 0 ] || { cat "$tmp/run.log"; exit 1; }
echo "packages end to end: ok"
