#!/usr/bin/env bash
# Checks the layers, then builds and runs every test (installing missing packages first): the main build with all tests, then the
# non-GUI tests again under AddressSanitizer and UBSan, then the fuzz harnesses for a bounded time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/env.sh"
"$here/install-deps.sh"
# The layers first: an include or a link from a lower library into a higher one fails the run.
python3 "$here/check_layers.py"

"$here/build.sh" main
(cd "$root/build" && ctest --output-on-failure -j "$jobs" --timeout 600)

"$here/build.sh" asan
(cd "$root/build-asan" && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" -L nongui --timeout 900)

if [ -x "$here/fuzz.sh" ]; then
  "$here/fuzz.sh"
fi
