#!/usr/bin/env bash
# Starts the real harlix offscreen on temporary data folders (HOME and XDG under a temporary folder) and checks
# what a start leaves behind. HARLIX_UNATTENDED keeps every message box from waiting for a click.
set -u
exe=$1
# One case by name (ctest runs each as a test of its own, with its own time-out), or every case in turn.
only=${2:-}
source "$(dirname "$0")/../support/e2e.sh"

# One environment per case: its own HOME, XDG folders and (default) data folder.
case_env() {
  local home=$tmp/$1
  mkdir -p "$home"
  export HOME=$home XDG_DATA_HOME=$home/share XDG_STATE_HOME=$home/state XDG_CONFIG_HOME=$home/config
  data=$XDG_DATA_HOME/Harlix
}

# Waits up to 15 s for a file.
wait_for() {
  for _ in $(seq 150); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# 1. A new data folder: level.ini at level 7, the default database with the current schema, still running.
#    Runs that go on past their start have the version check off (no_version_check): it would ask the maker's
#    site.
case_new() {
  case_env new
  no_version_check "$data"
  "$exe" >"$tmp/new.log" 2>&1 &
  pids+=($!)
  if wait_for "$data/harlix.db3" && wait_for "$data/level.ini"; then
    sleep 1
    kill -0 "${pids[-1]}" 2>/dev/null || { fail "harlix ended early"; cat "$tmp/new.log"; }
    grep -q $'^datadirlevel=7\r$' "$data/level.ini" || fail "level.ini: $(cat -A "$data/level.ini")"
    head -1 "$data/level.ini" | grep -q '^;Do not delete or modify this file!' || fail "level.ini lost its comment"
    if command -v sqlite3 >/dev/null; then
      v=$(sqlite3 "$data/harlix.db3" 'PRAGMA user_version')
      [ "$v" = 3 ] || fail "harlix.db3 schema level $v"
      sqlite3 "$data/harlix.db3" 'SELECT count(*) FROM geocache' >/dev/null || fail "harlix.db3 has no geocache table"
    fi
    # The temporary folders come later in the start than the database; a loaded machine needs the wait.
    wait_for "$data/temp" && wait_for "$data/script_download" || fail "temp folders missing"
  else
    fail "no harlix.db3 / level.ini in a new data folder"; cat "$tmp/new.log"
  fi
}

# 2. -b=name opens (creates) that database instead of the default one; -d names the data folder.
case_switchb() {
  case_env switchb
  no_version_check "$tmp/switchb-data"
  "$exe" -b=trip "-d=$tmp/switchb-data/" >"$tmp/b.log" 2>&1 &
  pids+=($!)
  if wait_for "$tmp/switchb-data/trip.db3"; then
    sleep 0.5
    [ -e "$tmp/switchb-data/harlix.db3" ] && fail "-b=trip also created harlix.db3"
    [ -e "$data/harlix.db3" ] && fail "-d was not taken as the data folder"
  else
    fail "-b=trip did not open trip.db3"; cat "$tmp/b.log"
  fi
}

# 3. A package as first argument takes the install branch: no database, no harlix.ini, the program ends.
case_hip() {
  case_env hip
  echo pk >"$tmp/tool.HIP"
  timeout 30 "$exe" "$tmp/tool.HIP" >"$tmp/hip.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] || { fail "install mode exit code $rc"; cat "$tmp/hip.log"; }
  [ -e "$data/harlix.ini" ] && fail "install mode wrote harlix.ini"
  ls "$data"/*.db3 >/dev/null 2>&1 && fail "install mode opened a database"
}

# 4. Two instances starting together on one new data folder both start (neither sees the other's write probe).
case_twin() {
  case_env twin
  no_version_check "$data"
  "$exe" >"$tmp/twin1.log" 2>&1 &
  pids+=($!); t1=$!
  "$exe" >"$tmp/twin2.log" 2>&1 &
  pids+=($!); t2=$!
  wait_for "$data/harlix.db3" || fail "twins: no database"
  sleep 2
  for p in $t1 $t2; do
    kill -0 "$p" 2>/dev/null || { wait "$p"; fail "a twin instance ended with code $?"; cat "$tmp"/twin*.log; }
  done
}

# 5. A data folder the process cannot write: "Datadir not writeable!" and exit code 3. Root writes anywhere,
#    so this runs as an unprivileged user.
case_readonly() {
  if [ "$(id -u)" = 0 ] && command -v runuser >/dev/null && id nobody >/dev/null 2>&1; then
    ro=$tmp/readonly-data
    mkdir -p "$ro" "$tmp/nobody-home"
    chmod 755 "$ro" "$tmp"
    chmod 777 "$tmp/nobody-home"
    if runuser -u nobody -- test -x "$exe"; then
      runuser -u nobody -- env HOME="$tmp/nobody-home" XDG_DATA_HOME="$tmp/nobody-home/share" \
        XDG_STATE_HOME="$tmp/nobody-home/state" QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1 \
        timeout 30 "$exe" "-d=$ro" >"$tmp/ro.log" 2>&1
      rc=$?
      [ "$rc" = 3 ] || { fail "unwritable data folder: exit code $rc"; cat "$tmp/ro.log"; }
      grep -q 'Datadir not writeable!' "$tmp/ro.log" || fail "no 'Datadir not writeable!' message"
    else
      echo "SKIP: user nobody cannot run $exe (its folders are not open to other users)"
    fi
  else
    echo "SKIP: the unwritable-folder case needs root and runuser"
  fi
}

# 6. A start-up script whose StartupRun imports the pocket-query folder and returns true: the caches are in the
#    database, the files moved to "archive", and the program ends with exit code 0.
case_startscript() {
  case_env startscript
  mkdir -p "$tmp/ss-data/pq"
  cp "$(dirname "$0")/../fixtures/gpsbabel/GC7FA4.gpx" "$tmp/ss-data/pq/"
  printf 'program importpq;\nfunction StartupRun: Boolean;\nbegin\n  GeoImportPQ;\n  Result := True;\nend;\nbegin\nend.\n' \
    >"$tmp/importpq.pas"
  timeout 60 "$exe" "-d=$tmp/ss-data/" "-s=$tmp/importpq.pas" >"$tmp/ss.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] || { fail "start-up script run: exit code $rc"; cat "$tmp/ss.log"; }
  [ -e "$tmp/ss-data/pq/archive/GC7FA4.gpx" ] || fail "the pocket query was not moved to archive"
  if command -v sqlite3 >/dev/null; then
    n=$(sqlite3 "$tmp/ss-data/harlix.db3" "SELECT count(*) FROM geocache WHERE id='GC7FA4'")
    [ "$n" = 1 ] || fail "the start-up script's import stored $n caches"
  fi
}

# 6b. Under a locale whose decimal separator is a comma, a start-up script still reads its literal 3.75 as 3.75
#     (the application object takes the user's locale; the C library must keep reading numbers the C way).
case_commalocale() {
  if command -v localedef >/dev/null && [ -e /usr/share/i18n/locales/de_DE ] &&
      mkdir -p "$tmp/loc" && localedef -i de_DE -f UTF-8 "$tmp/loc/de_DE.UTF-8" >/dev/null 2>&1; then
    case_env commalocale
    mkdir -p "$tmp/cl-data"
    printf 'program lit;\nfunction StartupRun: Boolean;\nbegin\n  Result := Trunc(3.75 * 4) = 15;\nend;\nbegin\nend.\n' \
      >"$tmp/literal.pas"
    LOCPATH=$tmp/loc LC_ALL=de_DE.UTF-8 timeout 30 "$exe" "-d=$tmp/cl-data/" "-s=$tmp/literal.pas" >"$tmp/cl.log" 2>&1
    rc=$?
    [ "$rc" = 0 ] || { fail "start-up script under a comma locale: exit code $rc (124: StartupRun said false)"; cat "$tmp/cl.log"; }
  else
    echo "SKIP: no de_DE locale source for localedef"
  fi
}

# 7. SIGTERM (a desktop logout, kill) and SIGINT close the main window the normal way: the close steps write
#    harlix.ini and the program ends with code 0. The signal goes once the handler is in place.
case_signals() {
  catches_term() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null)
    [ -n "$mask" ] && (( (16#$mask >> 14) & 1 ))
  }
  for sig in TERM INT; do
    case_env "sig$sig"
    no_version_check "$data"
    "$exe" >"$tmp/sig$sig.log" 2>&1 &
    pids+=($!); p=$!
    for _ in $(seq 150); do catches_term $p && break; sleep 0.1; done
    if catches_term $p; then
      kill -$sig $p
      for _ in $(seq 150); do kill -0 $p 2>/dev/null || break; sleep 0.1; done
      if kill -0 $p 2>/dev/null; then
        fail "SIG$sig did not end harlix"
      else
        wait $p; rc=$?
        [ "$rc" = 0 ] || { fail "SIG$sig: exit code $rc"; cat "$tmp/sig$sig.log"; }
        grep -q $'^lastDB=harlix\r$' "$data/harlix.ini" 2>/dev/null || fail "SIG$sig: harlix.ini was not written"
      fi
    else
      fail "harlix never caught SIGTERM"; cat "$tmp/sig$sig.log"
    fi
  done
}

# 8. The compile test (-c, report by -r) knows the script GUI classes, which are registered while the program
#    starts: a script using them compiles (code 0, "OK!"), one with an unknown name does not (code 1).
case_compile() {
  case_env compile
  printf 'program gui;\nvar f: TForm; b: TBitmap;\nbegin\nend.\n' >"$tmp/gui.pas"
  printf 'program bad;\nbegin\n  x := 1;\nend.\n' >"$tmp/bad.pas"
  timeout 30 "$exe" "-c=$tmp/gui.pas" "-r=$tmp/gui.txt" >"$tmp/c.log" 2>&1
  rc=$?
  [ "$rc" = 0 ] || { fail "compile test of a GUI script: exit code $rc"; cat "$tmp/c.log" "$tmp/gui.txt"; }
  grep -q '^OK!' "$tmp/gui.txt" 2>/dev/null || fail "compile test report: $(cat "$tmp/gui.txt" 2>/dev/null)"
  timeout 30 "$exe" "-c=$tmp/bad.pas" "-r=$tmp/bad.txt" >"$tmp/c.log" 2>&1
  rc=$?
  [ "$rc" = 1 ] || fail "compile test of a wrong script: exit code $rc"
  grep -q "Unknown identifier 'x'" "$tmp/bad.txt" 2>/dev/null || fail "compile test report: $(cat "$tmp/bad.txt" 2>/dev/null)"
}

cases=(new switchb hip twin readonly startscript commalocale signals compile)
if [ -n "$only" ]; then
  [[ " ${cases[*]} " == *" $only "* ]] || { echo "no such case: $only" >&2; exit 2; }
  cases=("$only")
fi
for c in "${cases[@]}"; do
  "case_$c"
done

[ "$failures" = 0 ] || exit 1
echo "harlix start-up cases passed: ${cases[*]}"
