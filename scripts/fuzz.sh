#!/usr/bin/env bash
# Builds the whole tree with clang in build-fuzz (the libFuzzer harnesses among it) and runs every harness for
# a bounded time; a crash, a leak, a hang or a slow input fails the run.
#   scripts/fuzz.sh            all harnesses within FUZZ_BUDGET seconds of wall time (default 240), HX_JOBS at once
#   scripts/fuzz.sh --long     each harness for an hour (FUZZ_SECONDS overrides the time per harness)
#   scripts/fuzz.sh NAME...    only those harnesses
# The corpus each harness grows is kept in build-fuzz/corpus/NAME; seeds and regression inputs (every input
# that once crashed or leaked) live in tests/fixtures/fuzz/NAME (without "fuzz_") and are run first each time. A failing input
# is copied to build-fuzz/artifacts/.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/env.sh"

long=0
names=()
for a in "$@"; do
  case "$a" in
    --long) long=1 ;;
    *) names+=("$a") ;;
  esac
done

# The harnesses: name, folder in build-fuzz, longest input, libFuzzer options ("-" for none), seed folders
# besides tests/fixtures/fuzz/NAME. The format's tokens in tests/fixtures/fuzz/NAME.dict (without "fuzz_")
# are the harness's dictionary. Adding a harness is one line here (and its hx_add_fuzzer in the
# CMakeLists.txt beside its source). The engine's runs reach so many edges that the entropic schedule's
# bookkeeping took two thirds of its time: the plain schedule runs three times the inputs.
harnesses=(
  "fuzz_script_engine scripting/engine 4096 -entropic=0 tests/scripting/engine/conformance"
  "fuzz_import services/import/fuzz 65536 - tests/fixtures/gpsbabel"
  "fuzz_archive core/env/fuzz 16384 -"
  "fuzz_formfile scripting/forms/fuzz 4096 -"
  "fuzz_inifile core/util/fuzz 4096 -"
  "fuzz_simplexml scripting/engine/xml/fuzz 8192 - tests/scripting/engine/xml tests/fixtures/gpsbabel"
  "fuzz_jsonpath core/util/fuzz 4096 -"
  "fuzz_jpeg_exif presentation/fuzz 65536 - tests/fixtures/jpeg"
  "fuzz_server_request presentation/fuzz 16384 - tests/fixtures/http"
  "fuzz_listing_html presentation/fuzz 16384 -"
  "fuzz_gclive_json services/gclive/fuzz 16384 -"
  "fuzz_fieldnotes services/import/fuzz 8192 -"
  "fuzz_mail services/download/fuzz 16384 -"
  "fuzz_shapefile scripting/host/fuzz 8192 -"
)

selected=()
for h in "${harnesses[@]}"; do
  set -- $h
  if [ ${#names[@]} = 0 ] || [[ " ${names[*]} " == *" $1 "* ]]; then selected+=("$h"); fi
done
[ ${#selected[@]} -gt 0 ] || { echo "no such harness: ${names[*]}" >&2; exit 2; }

# The whole tree, so that a construct clang refuses fails here and not on someone's machine later.
"$here/build.sh" fuzz

if [ "$long" = 1 ]; then
  seconds=${FUZZ_SECONDS:-3600}
else
  # The budget is shared: more harnesses get less time each, and CI's total stays put.
  budget=${FUZZ_BUDGET:-240}
  seconds=${FUZZ_SECONDS:-$(( budget * jobs / ${#selected[@]} ))}
  [ "$seconds" -ge 10 ] || seconds=10
fi

out=$root/build-fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The harnesses' temporary folders go below the work folder and vanish with it.
export TMPDIR=$work
mkdir -p "$out/corpus" "$out/artifacts"

fuzz_one() {
  local name=$1 dir=$2 maxlen=$3 options=()
  [ "$4" = - ] || IFS=, read -ra options <<<"$4"
  shift 4
  local dict=$root/tests/fixtures/fuzz/${name#fuzz_}.dict
  [ -f "$dict" ] && options+=("-dict=$dict")
  local seeds=() s
  for s in "tests/fixtures/fuzz/${name#fuzz_}" "$@"; do
    [ -d "$root/$s" ] && seeds+=("$root/$s")
  done
  mkdir -p "$out/corpus/$name" "$work/$name"
  # -timeout: one input that runs for seconds is a hang; -rss_limit_mb: one that takes memory without bound.
  "$out/$dir/$name" "$out/corpus/$name" "${seeds[@]}" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$maxlen" -print_final_stats=1 \
    -artifact_prefix="$work/$name/" ${options[@]+"${options[@]}"} >"$work/$name.log" 2>&1
}

# Runs up to $jobs harnesses at once; each one's result lands in $work/NAME.rc.
running=0
for h in "${selected[@]}"; do
  set -- $h
  echo "fuzzing $1 for ${seconds}s"
  ( rc=0; fuzz_one "$@" || rc=$?; echo "$rc" >"$work/$1.rc" ) &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-20s %12s %8s %8s  %s\n' harness executions exec/s seconds result | tee "$work/summary"
for h in "${selected[@]}"; do
  set -- $h
  name=$1
  rc=$(cat "$work/$name.rc" 2>/dev/null || echo 1)
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$name.log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$work/$name.log" | tail -1)
  result=ok
  if [ "$rc" != 0 ]; then
    result="FAILED (exit $rc)"
    failed=1
  fi
  printf '%-20s %12s %8s %8s  %s\n' "$name" "${runs:-?}" "${rate:-?}" "$seconds" "$result" | tee -a "$work/summary"
done
cp "$work/summary" "$out/fuzz-summary.txt"

if [ "$failed" = 1 ]; then
  for h in "${selected[@]}"; do
    set -- $h
    [ "$(cat "$work/$1.rc" 2>/dev/null || echo 1)" = 0 ] && continue
    echo "===== $1"
    grep -v '^#\|^INFO: \|^\s*$' "$work/$1.log" | tail -n 60
    for a in "$work/$1/"*; do
      [ -e "$a" ] || continue
      cp "$a" "$out/artifacts/$1-$(basename "$a")"
      echo "input kept: $out/artifacts/$1-$(basename "$a")" \
        "(once mended, add it to tests/fixtures/fuzz/${1#fuzz_}/ as a regression input)"
    done
  done >&2
  exit 1
fi
