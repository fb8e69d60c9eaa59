# Sourced by the end-to-end scripts: a temporary home and data area removed on exit, the program offscreen and
# unattended, and a failure counter (fail "text").
tmp=$(mktemp -d)
# Programs a test starts in the background go into pids: they are stopped before the folder goes. KEEP=1 keeps it.
pids=()
e2e_cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "${KEEP:-}" ] || rm -rf "$tmp"
}
trap e2e_cleanup EXIT
export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/share XDG_STATE_HOME=$tmp/home/state XDG_CONFIG_HOME=$tmp/home/config
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A run that goes on past its start-up script checks for new versions on the maker's site: a data folder made
# for such a run turns the check off in its harlix.ini (made when missing). Usage: no_version_check DIR
no_version_check() {
  mkdir -p "$1"
  if grep -q '^\[harlix\]' "$1/harlix.ini" 2>/dev/null; then
    sed -i -e '/^autoupdate=/d' -e '/^\[harlix\]/a autoupdate=0' "$1/harlix.ini"
  else
    printf '[harlix]\r\nautoupdate=0\r\n' >>"$1/harlix.ini"
  fi
}

# A folder of the program's own, for a harlixboot.ini beside it: hard links (else copies) of the program and
# its libraries, links to its data folders. exe then names the program there. Usage: private_program
private_program() {
  local prog=$tmp/prog f d
  mkdir -p "$prog"
  ln "$exe" "$prog/harlix" 2>/dev/null || cp "$exe" "$prog/harlix"
  for f in "$(dirname "$exe")"/*.so; do [ -e "$f" ] && { ln "$f" "$prog/" 2>/dev/null || cp "$f" "$prog/"; }; done
  for d in sysimg mapdef; do [ -e "$(dirname "$exe")/$d" ] && ln -s "$(dirname "$exe")/$d" "$prog/$d"; done
  exe=$prog/harlix
}

# Waits until a server the test started accepts connections on 127.0.0.1:PORT (up to 30 s: on a loaded machine
# a fixed pause was too short, and the program then met no server); ends the test when none does.
# Usage: wait_listening PORT
wait_listening() {
  local _
  for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "FAIL: nothing listens on port $1"
  exit 1
}

# Runs $exe on the data folder $tmp/data with a start-up script; an exit code other than 0 ends the test with the
# program's output. Usage: run_startup LABEL SCRIPT LOG
run_startup() {
  timeout 60 "$exe" "-d=$tmp/data/" "-s=$2" >"$3" 2>&1
  local rc=$?
  if [ "$rc" != 0 ]; then
    echo "FAIL: $1: exit code $rc"
    cat "$3"
    exit 1
  fi
}

# Ends the test unless the INI file the script wrote holds LINE (the program writes CR LF line ends).
# Usage: expect_ini_line FILE LINE LOG
expect_ini_line() {
  grep -qxF "$2"$'\r' "$1" 2>/dev/null || {
    echo "FAIL: $(basename "$1"): $(cat -A "$1" 2>/dev/null)"
    cat "$3"
    exit 1
  }
}
