#!/usr/bin/env bash
# Formats every C++ file of the project by .clang-format: scripts/format.sh rewrites them in place;
# scripts/format.sh --check changes nothing and fails on the first file that differs (CI's check).
# One clang-format version for everyone (scripts/packages.txt pins it): another version formats some
# constructs differently, and the check would fail on a tree that the developer's own run left clean.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=clang-format-14
command -v "$format" >/dev/null || { echo "$format is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
mode=(-i)
case "${1:-}" in
  --check) mode=(--dry-run -Werror) ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
cd "$root"
# Build folders and third-party code are not ours to format.
find . \( -path './build*' -o -path './.git' -o -name third_party \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.cc' -o -name '*.c' \) -print0 |
  sort -z | xargs -0 -n 50 -P "${HX_JOBS:-$(nproc)}" "$format" --style=file "${mode[@]}"
