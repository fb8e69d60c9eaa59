#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang (build-fuzz) and runs each for a bounded time; a crash, a leak or a
# hang fails the run. FUZZ_SECONDS overrides the time per harness (default 60).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/env.sh"
"$here/build.sh" fuzz fuzz_script_engine fuzz_jpeg_exif fuzz_server_request
seconds=${FUZZ_SECONDS:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  local name=$1 seeds=$2 dir=$3
  mkdir -p "$work/$name"
  echo "fuzzing $name for ${seconds}s"
  "$root/build-fuzz/$dir/$name" "$work/$name" "$seeds" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$work/$name-" >"$work/$name.log" 2>&1 || {
    tail -n 60 "$work/$name.log"
    echo "fuzzer $name failed; artifacts:" "$work/$name-"* >&2
    mkdir -p "$root/build-fuzz/artifacts" && cp "$work/$name-"* "$root/build-fuzz/artifacts/" 2>/dev/null || true
    exit 1
  }
  tail -n 12 "$work/$name.log"
}

# The conformance programs are the seeds.
run fuzz_script_engine "$root/tests/scripting/engine/conformance" scripting/engine
run fuzz_jpeg_exif "$root/tests/fixtures/jpeg" presentation/fuzz
run fuzz_server_request "$root/tests/fixtures/http" presentation/fuzz
