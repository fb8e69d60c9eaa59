#!/usr/bin/env bash
# Checks the layers, then builds and runs every test (installing missing packages first): the main build with all tests, then the
# whole non-GUI tree with clang under AddressSanitizer and UBSan, whose non-GUI tests run again there, then the fuzz
# harnesses of that same build for a bounded time. scripts/test.sh STAGE... runs only those stages (deps layers main asan asangui tsan fuzz); each stage's wall and CPU time
# is printed when it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/env.sh"
# Unity builds: from an empty cache, a batch of sources compiled as one file costs far less CPU than each alone.
export HX_UNITY=${HX_UNITY:-ON}
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(deps layers main asan fuzz)

stage_deps() { "$here/install-deps.sh"; }
# The layers first: an include or a link from a lower library into a higher one fails the run, and so does an include
# of a header whose library is not on the including library's link line; then the format check.
stage_layers() {
  python3 "$here/check_layers.py"
  "$here/format.sh" --check
}
stage_main() {
  "$here/build.sh" main
  (cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600)
}
# One instrumented build serves the sanitizers and the fuzzing: the clang build of the whole non-GUI tree
# (build-fuzz, ASan/UBSan) with its tests, which run here; the fuzz stage then only runs its harnesses. The tests
# labelled oracle check expected outputs against another program (fpc) and run nothing of ours: the main build's
# run of them is enough.
stage_asan() {
  "$here/build.sh" fuzz
  (cd "$root/build-fuzz" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -L nongui -LE oracle --timeout 900)
}
# The programs that start threads of their own (label threads), built and run again under ThreadSanitizer. Not one
# of the default stages: its build and runs cost far more than the ~6 minutes on 2 cores CI can spare for it
# (2026-12-16: the 1 022 tests alone took 1 013 s of CPU, 13.9 min wall at -j 2 on a loaded machine; the build of
# the non-GUI tree file by file 2 170 s of CPU). scripts/test.sh tsan runs it.
stage_tsan() {
  "$here/build.sh" tsan hx_thread_tests
  (cd "$root/build-tsan" && TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    ctest --output-on-failure -j "$jobs" -L threads -LE oracle --timeout 900)
}
# The GUI tests and the end-to-end scripts of the real program (label gui) under ASan/UBSan: the GCC build of the
# whole tree, build-asangui. Not one of the default stages (its cost is in CONTRIBUTING.md). Every ASan report of
# every process (the test programs, the harlix programs the scripts start, a child whose exit code a test expects)
# goes to a file under sanitizer-logs, and any such file fails the stage; an UBSan report ends its process with
# code 66, which no test expects. Qt and its web engine are not instrumented, and their faults are not ours:
#  - the web engine deletes one of its own objects through a pointer of another size (new-delete-type-mismatch,
#    every frame inside libQt6WebEngineCore) as soon as a view is hidden, and ASan offers no narrower way out;
#  - every program ends with leaks allocated inside fontconfig and the web engine, whose stacks (no frame
#    pointers there) stop inside them, so that suppressing them by library would hide a leak of ours made
#    through them as well.
# The web engine's helper process (QtWebEngineProcess) is not instrumented and needs nothing more than the tests
# already give it (no sandbox).
stage_asangui() {
  "$here/build.sh" asangui
  local logs="$root/build-asangui/sanitizer-logs"
  rm -rf "$logs" && mkdir -p "$logs"
  local rc=0
  (cd "$root/build-asangui" &&
    ASAN_OPTIONS="log_path=$logs/asan:new_delete_type_mismatch=0:detect_leaks=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:exitcode=66" \
    ctest --output-on-failure -j "$jobs" -L '^gui$' --timeout 900) || rc=$?
  if compgen -G "$logs/*" >/dev/null; then
    echo "sanitizer reports:" && cat "$logs"/* && rc=1
  fi
  return $rc
}
stage_fuzz() { "$here/fuzz.sh"; }

for s in "${stages[@]}"; do
  declare -F "stage_$s" >/dev/null || { echo "unknown stage $s (deps layers main asan asangui tsan fuzz)" >&2; exit 2; }
  echo "=== stage $s"
  TIMEFORMAT="stage $s: %R s wall, %U s user + %S s system CPU"
  time "stage_$s"
done
