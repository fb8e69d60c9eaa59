#!/usr/bin/env bash
# One shard of the conformance check against fpc: conformance_shard.sh PYTHON DIFFTEST FOLDER SHARD COUNT.
# The shard's folder holds every program and include (a program may include another's file) but only the
# expected outputs of every COUNT-th program from SHARD on, so difftest.py checks just those.
set -euo pipefail
python=$1 difftest=$2 folder=$3 shard=$4 count=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$folder"/*; do
  case "$f" in
    *.out) ;;
    *) ln -s "$f" "$work/" ;;
  esac
done
i=0
for out in "$folder"/*.out; do
  [ $((i % count)) = "$shard" ] && ln -s "$out" "$work/"
  i=$((i + 1))
done
"$python" "$difftest" conformance "$work"
