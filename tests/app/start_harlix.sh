#!/usr/bin/env bash
# Starts harlix offscreen under a temporary HOME, checks it is still running after a moment, then stops it.
set -u
exe=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp XDG_DATA_HOME=$tmp/share XDG_STATE_HOME=$tmp/state QT_QPA_PLATFORM=offscreen
"$exe" >"$tmp/out.log" 2>&1 &
pid=$!
sleep 3
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid"; rc=$?
  echo "harlix ended early with exit code $rc:"; cat "$tmp/out.log"
  exit 1
fi
kill "$pid"; wait "$pid" 2>/dev/null
echo "harlix started and ran"
exit 0
