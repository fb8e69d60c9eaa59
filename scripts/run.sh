#!/usr/bin/env bash
# Builds harlix (installing missing packages first) and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/install-deps.sh"
"$here/build.sh" main harlix
exec "$here/../build/app/harlix" "$@"
