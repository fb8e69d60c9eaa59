#!/usr/bin/env bash
# Whole harlix runs (offscreen, unattended) with a start-up script: the start-up cost of listing 300 plugins
# from the metadata cache against compiling them all, and the export of a 20 000-cache list through a
# one-line CSV export script. Usage: plugins_process.sh BUILD_DIR
set -eu
build=${1:-build}
exe=$build/app/harlix
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export QT_QPA_PLATFORM=offscreen HARLIX_UNATTENDED=1
export HOME=$tmp/home XDG_DATA_HOME=$tmp/home/share XDG_STATE_HOME=$tmp/home/state XDG_CONFIG_HOME=$tmp/home/config
data=$tmp/data
mkdir -p "$HOME" "$data"
printf 'function StartupRun: Boolean;\nbegin\n  Result := True;\nend;\nbegin end.\n' >"$tmp/quit.pas"

# CPU time (user + system) of one run in milliseconds: on a shared machine wall time mostly measures the
# other builds.
run_ms() {
  local TIMEFORMAT='%3U %3S' t
  t=$({ time "$exe" "-d=$data" "-s=$1" >/dev/null 2>&1; } 2>&1)
  awk '{ printf "%d\n", ($1 + $2) * 1000 }' <<<"$t"
}
median3() { printf '%s\n' "$@" | sort -n | sed -n 2p; }
times3() { median3 "$(run_ms "$1")" "$(run_ms "$1")" "$(run_ms "$1")"; }

run_ms "$tmp/quit.pas" >/dev/null  # the data folder's first start
base=$(times3 "$tmp/quit.pas")

mkdir -p "$data/script/bench"
for i in $(seq 1 300); do
  cat >"$data/script/bench/p$i.hxp.pas" <<PAS
function PluginCaption: string; begin Result := 'Plugin $i'; end;
function PluginHint: string; begin Result := 'Does thing $i'; end;
function PluginFlags: string; begin Result := 'list'; end;
procedure PluginWork; var s: string; begin s := GC.ID + GC.Name; end;
begin end.
PAS
done
compiled=()
for r in 1 2 3; do
  rm -f "$data/hxp.cache"
  compiled+=("$(run_ms "$tmp/quit.pas")")
done
compiled=$(median3 "${compiled[@]}")
cached=$(times3 "$tmp/quit.pas")
rm -rf "$data/script/bench" "$data/hxp.cache"

# 20 000 caches in the database and in a list file.
sqlite3 "$data/harlix.db3" "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 20000)
  INSERT INTO geocache (id, name) SELECT 'GC' || printf('%05d', i), 'Cache ' || i FROM c;"
sqlite3 "$data/harlix.db3" "SELECT id FROM geocache" >"$tmp/list.hxt"
cat >"$data/script/csv.hxe.pas" <<'PAS'
function ExportPoint: string; begin Result := GC.ID + ';' + GC.Name + #13#10; end;
begin end.
PAS
cat >"$tmp/export.pas" <<PAS
function StartupRun: Boolean;
var t: LongWord;
begin
  GeoListFileAdd('$tmp/list.hxt');
  t := GetTick;
  GeoExport(Harlix_ScriptDir + '/csv.hxe.pas', '$tmp/out.csv');
  StringToFile(IntToStr(GetTick - t), '$tmp/export.ms');
  Result := True;
end;
begin end.
PAS
whole=$(run_ms "$tmp/export.pas")
ms=$(cat "$tmp/export.ms")
lines=$(wc -l <"$tmp/out.csv")

echo "CPU time of whole runs, median of 3"
echo "start-up without plugins:          ${base} ms"
echo "300 plugins compiled (no cache):   ${compiled} ms, +$((compiled - base)) ms"
echo "300 plugins from the cache:        ${cached} ms, +$((cached - base)) ms"
echo "export of ${lines} caches:         ${ms} ms in the run ($((lines * 1000 / (ms > 0 ? ms : 1))) caches/s), whole run ${whole} ms CPU"
