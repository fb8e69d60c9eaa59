#!/usr/bin/env bash
# Ten times larger: the list fill, the whole-database filter pass, a new pocket query imported into the
# database and the map server's answer for the whole area, each on the imported 100 000-cache database and on
# the 1 000 000-cache one (run_imported_bench.sh --large: fifty pocket queries, each imported by a run of its
# own), one after the other, and each large figure against ten times its small one. Both databases are built
# once and kept where run_imported_bench.sh keeps them.
#
#   bench/imported/run_tenfold.sh [-x HARLIX] [-n RUNS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    -x | -n) args+=("$1" "$2"); shift 2 ;;
    -h | --help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
out=$(mktemp -d /tmp/hxtenfold.XXXXXX)
trap 'rm -rf "$out"' EXIT
measurements=(list filter intodb server)
"$here/run_imported_bench.sh" "${args[@]}" "${measurements[@]}" | tee "$out/small.txt"
"$here/run_imported_bench.sh" "${args[@]}" --large "${measurements[@]}" | tee "$out/large.txt"

# figure FILE SED: the number the sed expression prints from the run's output.
figure() { sed -n "$2" "$1" | head -1; }
compare() {
  local what=$1 unit=$2 expr=$3 small large
  small=$(figure "$out/small.txt" "$expr")
  large=$(figure "$out/large.txt" "$expr")
  awk -v w="$what" -v u="$unit" -v s="$small" -v l="$large" 'BEGIN {
    r = l / s
    printf "  %-42s %10.3f %s against %8.3f %s: %5.2fx (%s)\n", w, l, u, s, u, r, r <= 10 ? "within 10x" : "over 10x"
  }'
}
echo "ten times larger (1 000 000 caches against 100 000):"
compare "list fill, default filter set" s 's/^  the fill: wall \([0-9.]*\) s.*/\1/p'
compare "whole-database filter pass" s 's/^  the pass: wall \([0-9.]*\) s.*/\1/p'
compare "a new pocket query into the database" s 's/^  into the imported database: .* -> \([0-9.]*\); CPU.*/\1/p'
compare "map server, the whole area" ms 's/^  whole database: median \([0-9.]*\) ms.*/\1/p'
compare "  sqlite3 reading its heat rows" ms 's/^  sqlite3 reading the whole area.s heat rows: \([0-9.]*\) ms.*/\1/p'
echo "  own memory at the peak with the filled list: $(figure "$out/large.txt" 's/.*with the filled list \([0-9.]*\) MB.*/\1/p') MB against $(figure "$out/small.txt" 's/.*with the filled list \([0-9.]*\) MB.*/\1/p') MB"
